// What the user's terminal can do, as the environment tells it.
#ifndef GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_
#define GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_

#include <string>

namespace grpsift::terminal {

struct TerminalTraits {
  // It can place the cursor and set colours. Without, the screen goes out
  // as plain lines.
  bool addressable = true;
  // The character set of the locale (its LC_CTYPE), named as
  // nl_langinfo(CODESET) names it.
  std::string codeset = "UTF-8";
};

// From the environment: a terminal whose TERM is "dumb", empty or unset
// cannot place the cursor; the character set is the locale's (LC_ALL,
// LC_CTYPE, LANG). A locale that the system does not have counts as UTF-8
// when its name says so, else as ASCII. The program's own locale stays as
// it is.
TerminalTraits terminalTraitsFromEnvironment();

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_
