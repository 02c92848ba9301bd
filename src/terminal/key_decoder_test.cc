/*
 * Checks decodeKey against tables of rows, each giving raw terminal bytes, the `final` flag, and
 * the byte count and key expected back. Each TEST sets up one GlyphTable and sends its rows
 * through expectDecodes, one decodeKey call a row, so no row depends on another. The first table
 * covers UTF-8 characters, control bytes and escape sequences, whole, unknown or cut short; the
 * second repeats a few cases with one byte a character.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/glyph_table.h"

namespace grpsift::terminal {
namespace {

// Built from a character list, as a string made from a literal would end at the leading 0 byte.
// Codes above 127, such as 133 for F11, keep their byte value through the cast.
std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

struct Case {
  const char* name;
  std::string bytes;
  bool final;
  std::size_t used;  // 0: more bytes needed
  // Empty with `used` above 0: those bytes are consumed without giving a key.
  std::string key;
};

void expectDecodes(const Case& c, const GlyphTable& glyphs) {
  const DecodedKey decoded = decodeKey(c.bytes, glyphs, c.final);
  EXPECT_EQ(decoded.used, c.used) << c.name;
  EXPECT_EQ(decoded.key, c.key) << c.name;
}

TEST(KeyDecoderTest, KeysOfAUtf8Terminal) {
  // Rows with the same bytes differ in `final`: ESC [1;5 takes 0 bytes while more may come, and
  // all 5, without a key, once none will. A control byte inside a sequence makes only the ESC
  // count, leaving the other three bytes for later calls.
  const Case cases[] = {
      {"letter", "a", false, 1, "a"},
      {"only the first key", "ab", false, 1, "a"},
      {"Enter", "\r", false, 1, "\r"},
      {"Backspace as DOS gives it", "\x7f", false, 1, "\b"},
      {"Ctrl-@ as DOS gives it", std::string(1, '\0'), false, 1, scan(3)},
      {"e acute is byte 0x82", "\xc3\xa9", false, 2, "\x82"},
      {"a sign the screen lacks", "\xe2\x82\xac", false, 3, "?"},
      {"half a character", "\xe2\x82", false, 0, ""},
      {"half a character, no more coming", "\xe2\x82", true, 2, "?"},
      {"a stray continuation byte", "\x82", false, 1, "?"},
      {"Up", "\x1b[A", false, 3, scan(72)},
      {"Down", "\x1b[B", false, 3, scan(80)},
      {"Right", "\x1b[C", false, 3, scan(77)},
      {"Left", "\x1b[D", false, 3, scan(75)},
      {"Home", "\x1b[H", false, 3, scan(71)},
      {"End", "\x1b[F", false, 3, scan(79)},
      {"Up in application mode", "\x1bOA", false, 3, scan(72)},
      {"F1 in application mode", "\x1bOP", false, 3, scan(59)},
      {"F4 in application mode", "\x1bOS", false, 3, scan(62)},
      {"Home by number", "\x1b[1~", false, 4, scan(71)},
      {"Insert", "\x1b[2~", false, 4, scan(82)},
      {"Delete", "\x1b[3~", false, 4, scan(83)},
      {"End by number", "\x1b[4~", false, 4, scan(79)},
      {"Page Up", "\x1b[5~", false, 4, scan(73)},
      {"Page Down", "\x1b[6~", false, 4, scan(81)},
      {"F5", "\x1b[15~", false, 5, scan(63)},
      {"F10", "\x1b[21~", false, 5, scan(68)},
      {"F11", "\x1b[23~", false, 5, scan(133)},
      {"F12", "\x1b[24~", false, 5, scan(134)},
      {"Ctrl-Right", "\x1b[1;5C", false, 6, scan(77)},
      {"F1 of the Linux console", "\x1b[[A", false, 4, scan(59)},
      {"F5 of the Linux console", "\x1b[[E", false, 4, scan(63)},
      {"an unknown sequence is dropped", "\x1b[99~q", false, 5, ""},
      {"an unknown SS3 key is dropped", "\x1bOz", false, 3, ""},
      {"Escape, more may come", "\x1b", false, 0, ""},
      {"Escape alone", "\x1b", true, 1, "\x1b"},
      {"Escape before an ordinary key", "\x1bz", false, 1, "\x1b"},
      {"Escape before O, cut short", "\x1bO", true, 1, "\x1b"},
      {"a sequence not yet ended", "\x1b[1;5", false, 0, ""},
      {"a sequence cut short is dropped", "\x1b[1;5", true, 5, ""},
      {"CSI alone, cut short", "\x1b[", true, 2, ""},
      {"Linux F key, cut short", "\x1b[[", true, 3, ""},
      {"a control byte inside a sequence", "\x1b[1\x01", false, 1, "\x1b"},
  };
  const GlyphTable utf8;
  for (const Case& c : cases) expectDecodes(c, utf8);
}

TEST(KeyDecoderTest, KeysOfATerminalWithOneByteACharacter) {
  // The first 0xe9 is a whole character here, so one byte is used although another follows; in
  // UTF-8 it would open a three-byte character.
  const Case cases[] = {
      {"letter", "a", false, 1, "a"},
      {"e acute is byte 0x82", "\xe9\xe9", false, 1, "\x82"},
      {"a sign the screen lacks", "\xae", false, 1, "?"},
      {"Up", "\x1b[A", false, 3, scan(72)},
  };
  const GlyphTable latin = GlyphTable::forCodeset("ISO-8859-1");
  for (const Case& c : cases) expectDecodes(c, latin);
}

}  // namespace
}  // namespace grpsift::terminal
