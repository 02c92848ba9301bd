// Code page 437, the character set of the screen: every byte the program
// prints is a glyph of this set. Only the terminal renderer turns bytes into
// UTF-8, so the rest of the program stays byte-exact.
#ifndef GRPSIFT_TERMINAL_CP437_H_
#define GRPSIFT_TERMINAL_CP437_H_

#include <string_view>

namespace grpsift::terminal {

// The UTF-8 form (1 to 3 bytes) of the glyph that `byte` shows on the screen.
// Control bytes show their pictures (0x01 is a smiling face, 0x7F a house);
// 0x00 shows as a blank. The views point into a constant table, so this may be
// used in a signal handler.
std::string_view cp437Glyph(unsigned char byte);

// The Unicode code point of the glyph that `byte` shows (0x20 for 0x00).
char32_t cp437CodePoint(unsigned char byte);

// The byte whose glyph is the Unicode code point `codePoint`, or -1 when the
// code page has none. ASCII maps to itself, a blank to 0x20.
int cp437FromCodePoint(char32_t codePoint);

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_CP437_H_
