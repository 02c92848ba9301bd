/*
 * Checks the code page 437 mapping in both directions: fixed pairs of byte and glyph, distinct
 * glyphs over the byte range, and code points turned back into bytes. The cases call the mapping
 * functions directly and share no state, so they can run in any order.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace grpsift::terminal {
namespace {

TEST(Cp437Test, GlyphsOfTheBytesTheScreensUse) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x20, " "},      {'A', "A"},       {0x7E, "~"},
      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x03, "\u2665"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x7F, "\u2302"},
      {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xDA, "\u250C"}, {0xBF, "\u2510"},
      {0xC0, "\u2514"}, {0xD9, "\u2518"}, {0xC2, "\u252C"}, {0xC1, "\u2534"},
      {0xC3, "\u251C"}, {0xB4, "\u2524"}, {0x80, "\u00C7"}, {0x82, "\u00E9"},
      {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xE3, "\u03C0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    // Cast to int so that a failure prints the byte's number, not a raw character.
    EXPECT_EQ(std::string(cp437Glyph(c.byte)), c.utf8) << int(c.byte);
  }
}

TEST(Cp437Test, EveryByteButTheBlanksHasItsOwnGlyph) {
  // Starts at 1 because 0x00 and 0x20 both show as a blank and would collide; 0xFF stays in, as
  // its no-break space is a different UTF-8 string.
  for (int a = 1; a < 256; ++a) {
    std::string glyph(cp437Glyph(static_cast<unsigned char>(a)));
    ASSERT_GE(glyph.size(), 1u);
    ASSERT_LE(glyph.size(), 3u);
    for (int b = a + 1; b < 256; ++b) {
      EXPECT_NE(glyph, cp437Glyph(static_cast<unsigned char>(b)))
          << a << " " << b;
    }
  }
}

TEST(Cp437Test, CodePointsMapBackToTheirBytes) {
  EXPECT_EQ(cp437FromCodePoint(U'a'), 'a');
  EXPECT_EQ(cp437FromCodePoint(U' '), 0x20);
  EXPECT_EQ(cp437FromCodePoint(U'\u00E9'), 0x82);
  EXPECT_EQ(cp437FromCodePoint(U'\u2502'), 0xB3);
  EXPECT_EQ(cp437FromCodePoint(U'\u263A'), 0x01);
  EXPECT_EQ(cp437FromCodePoint(U'\u20AC'), -1);  // the euro sign is not there
}

}  // namespace
}  // namespace grpsift::terminal
