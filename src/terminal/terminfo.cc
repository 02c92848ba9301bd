#include "terminal/terminfo.h"

#include <unistd.h>

// Last: it defines a macro for every capability's long name.
#include <term.h>

namespace grpsift::terminal {

TerminfoEntry lookUpTerminfo(const char* type) {
  TerminfoEntry entry;
  // With a place for the error, setupterm neither prints nor exits when the
  // type or the database is missing; it only looks the type up (the
  // terminal's modes stay as they are). It gives 0 (curses' OK) and sets
  // the error to 1 when it found the type.
  int found = 0;
  if (setupterm(type, STDOUT_FILENO, &found) != 0 || found != 1) return entry;
  entry.known = true;
  char colourCount[] = "colors";
  char cursorPlace[] = "cup";
  entry.colours = tigetnum(colourCount);
  const char* place = tigetstr(cursorPlace);
  entry.addressable =
      place != nullptr && place != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return entry;
}

}  // namespace grpsift::terminal
