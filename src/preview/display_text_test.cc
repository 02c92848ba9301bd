#include "preview/display_text.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"

namespace grpsift {
namespace {

TEST(DisplayTextTest, ShownKeepsControlBytesAndLengthOffTheTerminal) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Lunch on Thursday?", 18, "Lunch on Thursday?"},
           {"Lunch on Thursday?", 17, "Lunch on Thurs..."},
           // An escape sequence in a subject must not reach the terminal.
           {"a\x1b[2Jb\tc\x7f", 20, "a?[2Jb?c?"},
           // UTF-8 counts by characters and is never cut inside one.
           {"Gr\xc3\xbc\xc3\x9f"
            "e",
            5,
            "Gr\xc3\xbc\xc3\x9f"
            "e"},
           {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
            7, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4..."},
       }) {
    EXPECT_EQ(shown(c.text, c.columns), c.shown) << c.text;
  }
}

// The bytes are replaced and counted in blocks, the last one over bytes
// already done, and a short text in two words that overlap: every length
// and every place in a block must come out as byte by byte, the text
// before it must stay as it was, and the room behind it, which holds what
// was there before (here continuation bytes), must not be counted.
TEST(DisplayTextTest, AppendSafeReplacesAndCountsAtEveryLengthAndPlace) {
  for (std::size_t before = 0; before < 20; before += 3) {
    ShownText out(1);
    out.append(std::string(2000, '\x80'));
    out.clear();
    const std::string lead(before, 'a');
    out.append(lead);
    std::string expected = lead;
    std::size_t total = 0;
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string text;
      std::size_t columns = 0;
      for (std::size_t i = 0; i < length; ++i) {
        // A control byte, a continuation byte, the bytes around them.
        static constexpr char kBytes[] = {'\x1b', '\x80', 'x', '\x7f', '\xbf',
                                          '\xc0', '\x1f', ' ', '\x00', '\x7e'};
        const char byte = kBytes[(i * 7 + length) % sizeof kBytes];
        text += byte;
        const auto value = static_cast<unsigned char>(byte);
        expected += value < 0x20 || value == 0x7f ? '?' : byte;
        if (value < 0x80 || value > 0xbf) ++columns;
      }
      EXPECT_EQ(out.appendSafe(text), columns) << length;
      total += text.size();
    }
    EXPECT_EQ(out.view(), expected) << before;
    EXPECT_EQ(out.size(), before + total);
  }
}

TEST(DisplayTextTest, NumbersAreRightAligned) {
  struct Case {
    std::int64_t value;
    std::size_t columns;
    std::string text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, 6, "     0"},
           {999999, 6, "999999"},
           {1000000, 6, "1000000"},
           {42, 0, "42"},
           {5, 8, "       5"},
           {12345678, 8, "12345678"},
           {100000000, 8, "100000000"},
           {9223372036854775807, 6, "9223372036854775807"},
           {-5, 3, " -5"},
           {7, 20, std::string(19, ' ') + "7"},
           {7, 25, std::string(24, ' ') + "7"},
       }) {
    ShownText out(1);
    out.append("|");
    out.appendNumber(c.value, c.columns);
    EXPECT_EQ(out.view(), "|" + c.text) << c.value << " " << c.columns;
  }
}

TEST(DisplayTextTest, ShownAroundKeepsThePatternInView) {
  const std::string line =
      "Received: from mx1.example.net by pop.example.com with ESMTPS for "
      "<ann@example.com>; Thu, 4 Jan 2024";
  struct Case {
    std::string pattern;
    std::size_t columns;
    std::string shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           // Near the start: cut at the end only, while the pattern fits.
           {"mx1", 21, "Received: from mx1..."},
           {"mx1", 20, "...om mx1.example..."},
           // Near the end: cut in front only.
           {"2024", 20, "...; Thu, 4 Jan 2024"},
           // In the middle: cut at both ends, a little text before it.
           {"ESMTPS", 20, "...th ESMTPS for ..."},
       }) {
    const std::size_t at = line.find(c.pattern);
    const std::string got = shownAround(line, at, c.pattern.size(), c.columns);
    EXPECT_EQ(got, c.shown) << c.pattern;
    EXPECT_NE(got.find(c.pattern), std::string::npos) << c.pattern;
    EXPECT_LE(columnsOf(got), c.columns) << c.pattern;
  }
}

TEST(DisplayTextTest, TsvFieldHoldsNoTabAndNoLineEnd) {
  EXPECT_EQ(tsvField("From: Ann"), "From: Ann");
  EXPECT_EQ(tsvField("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e");
}

// No byte of a field can start a terminal control sequence: every control
// byte is written as \xHH; bytes from 0x80 up (UTF-8, CP437) stay.
TEST(DisplayTextTest, TsvFieldWritesControlBytesInHex) {
  struct Case {
    std::string text;
    std::string field;
  };
  for (const Case& c : std::initializer_list<Case>{
           {std::string("x\0y", 3), "x\\x00y"},
           {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
           {"del\x7f", "del\\x7F"},
           {"\x01\x1f \x7e", "\\x01\\x1F ~"},
           {"Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f"},
           // A backslash before "x" stays readable as itself.
           {"\\x41", "\\\\x41"},
       }) {
    EXPECT_EQ(tsvField(c.text), c.field) << c.field;
  }
}

}  // namespace
}  // namespace grpsift
