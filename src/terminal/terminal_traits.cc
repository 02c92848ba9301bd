#include "terminal/terminal_traits.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "terminal/terminfo.h"

namespace grpsift::terminal {

namespace {

// The panel's palette is the eight colours and their bright forms.
constexpr int kFewestColours = 8;

bool namesUtf8(const char* name) {
  std::string upper;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '-' || *c == '_') continue;
    upper += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  }
  return upper.find("UTF8") != std::string::npos;
}

}  // namespace

TerminalTraits terminalTraitsFromEnvironment() {
  TerminalTraits traits;
  const char* term = std::getenv("TERM");
  traits.addressable =
      term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  if (traits.addressable) {
    const TerminfoEntry entry = lookUpTerminfo(term);
    if (entry.known) {
      traits.addressable = entry.addressable;
      traits.colours = entry.colours >= kFewestColours;
    }
  }
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') traits.colours = false;
  // The locale is asked for on the side: the program's own locale stays
  // "C", so that nothing else in it changes with the user's.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (locale != locale_t{}) {
    traits.codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return traits;
  }
  const char* name = "";
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  traits.codeset = namesUtf8(name) ? "UTF-8" : "ANSI_X3.4-1968";
  return traits;
}

}  // namespace grpsift::terminal
