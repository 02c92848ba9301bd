/*
 * Checks the glyph table for UTF-8, ASCII, Latin-1 and an unknown set: what each byte shows, and
 * which screen byte a typed byte gives back. The Latin-1 results rest on the system's iconv
 * conversion. shown() joins the glyphs of a byte string so that whole lines can be compared.
 */
#include "terminal/glyph_table.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/cp437.h"

namespace grpsift::terminal {
namespace {

std::string shown(const GlyphTable& table, std::string_view bytes) {
  std::string text;
  for (char byte : bytes) text += table.glyph(static_cast<unsigned char>(byte));
  return text;
}

TEST(GlyphTableTest, Utf8ShowsEveryGlyphAsItself) {
  // Spellings differ in case and separators, which the name check ignores.
  for (const char* name : {"UTF-8", "utf8", "Utf_8"}) {
    const GlyphTable table = GlyphTable::forCodeset(name);
    EXPECT_TRUE(table.utf8()) << name;
    for (int byte = 0; byte < 256; ++byte) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_EQ(table.glyph(b), cp437Glyph(b)) << name << " " << byte;
    }
  }
}

// The box of the panels and other glyphs, in a set that has none of them,
// in one that has the letters, and in one the system does not know.
TEST(GlyphTableTest, SetsWithoutTheGlyphsGetOneColumnStandIns) {
  const std::string box = "\xDA\xC4\xC2\xBF\xB3\xC3\xC1\xB4\xC0\xD9";
  // Latin-1 holds 0x82, 0x81, 0x80 and 0x9C as the single bytes E9, FC, C7 and A3; 0xB0, 0xDB and
  // 0x01 have no place there and fall back to "#", "#" and "o".
  const std::string text = "Ab \x82\x81\x80\xB0\xDB\x01\x9C";
  struct Case {
    const char* codeset;
    std::string box;
    std::string text;
  } cases[] = {
      {"ANSI_X3.4-1968", "+-++|+++++", "Ab euC##oL"},
      {"ISO-8859-1", "+-++|+++++", "Ab \xE9\xFC\xC7##o\xA3"},
      {"NO-SUCH-SET", "+-++|+++++", "Ab euC##oL"},
  };
  for (const Case& c : cases) {
    const GlyphTable table = GlyphTable::forCodeset(c.codeset);
    EXPECT_FALSE(table.utf8()) << c.codeset;
    EXPECT_EQ(shown(table, box), c.box) << c.codeset;
    EXPECT_EQ(shown(table, text), c.text) << c.codeset;
    EXPECT_EQ(table.glyph(0), " ") << c.codeset;
    for (int byte = 0; byte < 256; ++byte) {
      EXPECT_EQ(table.glyph(static_cast<unsigned char>(byte)).size(), 1u)
          << c.codeset << " " << byte;
    }
  }
}

TEST(GlyphTableTest, TypedBytesOfTheSetMapBackToTheScreensBytes) {
  const GlyphTable latin = GlyphTable::forCodeset("ISO-8859-1");
  EXPECT_EQ(latin.cp437FromByte('a'), 'a');
  EXPECT_EQ(latin.cp437FromByte(0xE9), 0x82);  // é
  EXPECT_EQ(latin.cp437FromByte(0xAE), -1);    // ® is not on the screen
  const GlyphTable ascii = GlyphTable::forCodeset("ANSI_X3.4-1968");
  EXPECT_EQ(ascii.cp437FromByte('+'), '+');
  EXPECT_EQ(ascii.cp437FromByte(0xE9), -1);
}

}  // namespace
}  // namespace grpsift::terminal
