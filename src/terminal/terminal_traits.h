// What the user's terminal can do, as the environment tells it.
#ifndef GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_
#define GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_

#include <string>

namespace grpsift::terminal {

struct TerminalTraits {
  // It can place the cursor. Without, the screen goes out as plain lines.
  bool addressable = true;
  // The panel's colours are sent (SGR foreground codes). Without, every
  // glyph shows in the terminal's own colour; nothing else changes.
  bool colours = true;
  // The character set of the locale (its LC_CTYPE), named as
  // nl_langinfo(CODESET) names it.
  std::string codeset = "UTF-8";
};

// From the environment:
// - TERM: empty or unset, or "dumb", cannot place the cursor. Any other type
//   is looked up in the terminfo database: a type it knows without cursor
//   placement cannot place the cursor, and one without colours (fewer than
//   8, as vt100 and vt220) gets none. A type the database does not know can
//   place the cursor and gets colours, as every terminal did before the
//   database was asked.
// - NO_COLOR set to anything but the empty text: no colours.
// - The character set is the locale's (LC_ALL, LC_CTYPE, LANG). A locale
//   that the system does not have counts as UTF-8 when its name says so,
//   else as ASCII. The program's own locale stays as it is.
TerminalTraits terminalTraitsFromEnvironment();

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TERMINAL_TRAITS_H_
