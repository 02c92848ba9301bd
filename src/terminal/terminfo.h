// What the terminfo database says of a terminal type, asked with its
// low-level calls only (setupterm, tigetnum, tigetstr): the cells are drawn
// by our own renderer either way.
#ifndef GRPSIFT_TERMINAL_TERMINFO_H_
#define GRPSIFT_TERMINAL_TERMINFO_H_

namespace grpsift::terminal {

struct TerminfoEntry {
  // The database holds the type; without, the rest says nothing.
  bool known = false;
  // It can place the cursor (cup).
  bool addressable = false;
  // Its number of colours (colors), -1 when it names none.
  int colours = -1;
};

// The entry of `type` (a TERM value, not empty). A type the database does not
// know, or no database at all, gives an entry that is not known; nothing is
// printed and the program goes on.
TerminfoEntry lookUpTerminfo(const char* type);

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TERMINFO_H_
