// How the terminal shows the code page 437 glyphs of the screen: in UTF-8, or
// in the character set of a locale that is not UTF-8. There each glyph is
// the same character where the set has it as one byte, and an ASCII
// stand-in where it has not ("+", "-" and "|" for the box lines), so that
// every glyph still takes one column and the screens keep their layout.
#ifndef GRPSIFT_TERMINAL_GLYPH_TABLE_H_
#define GRPSIFT_TERMINAL_GLYPH_TABLE_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace grpsift::terminal {

class GlyphTable {
 public:
  // UTF-8.
  GlyphTable() = default;
  // For the character set as the locale names it ("UTF-8", "ANSI_X3.4-1968",
  // "ISO-8859-1", ...; see nl_langinfo(CODESET)). A set the system cannot
  // convert to is taken as ASCII.
  static GlyphTable forCodeset(std::string_view codeset);

  bool utf8() const { return utf8_; }
  // The bytes that show `byte` on the terminal; they live as long as the
  // table. A table lookup, so it may be used in a signal handler.
  std::string_view glyph(unsigned char byte) const;
  // The code page 437 byte of a key that arrives as this one byte of a set
  // that is not UTF-8, or -1 when no glyph is that character.
  int cp437FromByte(unsigned char byte) const { return fromByte_[byte]; }

 private:
  bool utf8_ = true;
  std::array<char, 256> bytes_{};
  std::array<std::int16_t, 256> fromByte_{};
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_GLYPH_TABLE_H_
