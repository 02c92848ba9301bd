/*
 * Checks the header verdict and the "Cc:" rewrite, first on whole lines and then on lines cut up.
 * The table of the first test states each expected answer outright, so it is what pins down the
 * rule. The second test takes the whole-line functions as its reference and shows only that the
 * pieces agree with them; a mistake shared by both forms would have to be caught by the table.
 */
#include "mail/header_line.h"

#include <gtest/gtest.h>

#include <string>

namespace grpsift {
namespace {

struct HeaderCase {
  std::string line;
  bool header;
  std::string after;  // the caller's variable after the test
};

TEST(IsHeaderLineTest, JudgesAndRewritesEachCase) {
  // In "Date x: a:b" the blank at 4 comes before the colon at 6, so it is no header line. The case
  // with a zero byte gives its length, 5, because a string built from the bare literal would end
  // at that byte.
  const HeaderCase cases[] = {
      {"", false, ""},
      {"+O", false, "+O"},
      {"+OK", true, "+OK"},
      {"+OK 1234 octets follow", true, "+OK 1234 octets follow"},
      {"+OKAY no colon", true, "+OKAY no colon"},
      {"+ok message follows", false, "+ok message follows"},
      {"+ok:x", true, "+ok:x"},
      {":", true, ":"},
      {":leading colon", true, ":leading colon"},
      {"Subject: hello", true, "Subject: hello"},
      {"X Mailer: y", false, "X Mailer: y"},
      {"Date x: a:b", false, "Date x: a:b"},
      {" Subject: indented", false, " Subject: indented"},
      {"no colon at all", false, "no colon at all"},
      {"\tTo:x", true, "\tTo:x"},
      {"\tTo :x", false, "\tTo :x"},
      {"a\tb: tab is no blank", true, "a\tb: tab is no blank"},
      {"http://example.org/ a", true, "http://example.org/ a"},
      {"Phone:555-1234", true, "Phone:555-1234"},
      {"Cc: bob", true, "CC: bob"},
      {"Cc:", true, "CC:"},
      {"Cc", false, "Cc"},
      {"CC: bob", true, "CC: bob"},
      {"cc: bob", true, "cc: bob"},
      {"cC: bob", true, "cC: bob"},
      {"Cc : bob", false, "Cc : bob"},
      {std::string("a\0b:c", 5), true, std::string("a\0b:c", 5)},
      {"word:", true, "word:"},
      {"two words:", false, "two words:"},
      {".", false, "."},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(isHeaderLine(c.line), c.header) << '"' << c.line << '"';
    // Must outlive the comparison below, as the view returned for a "Cc:" line points into it.
    std::string own;
    EXPECT_EQ(rewrittenLine(c.line, own), c.after) << '"' << c.line << '"';
    EXPECT_EQ(needsCcRewrite(c.line), c.after != c.line)
        << '"' << c.line << '"';
    // The rewritten line is judged the same.
    EXPECT_EQ(isHeaderLine(c.after), c.header) << '"' << c.line << '"';
    // With bytes readable past the line that would change the verdict if
    // they were taken for the line's.
    const std::string readable = c.line + " :";
    // For "+O" the added blank stands at 2, which is the line's size, so it counts as no mark.
    EXPECT_EQ(isHeaderLine(c.line, readable), c.header) << '"' << c.line << '"';
  }
}

// A line too long to be held is judged in pieces: the same verdict wherever
// the line is cut, also where a prefix or the deciding byte is split.
TEST(IsHeaderLineTest, InPiecesGivesTheWholeLinesVerdictAtEveryCut) {
  const std::string lines[] = {
      "",    "+",           "+O",          "+OK",         "+OKAY",
      "Cc:", "Cc",          "Cc: bob",     "CC: bob",     "x:",
      ":",   "X Mailer: y", "Date x: a:b", "\tTo:x",      "no colon",
      "a b", "Subject: hi", "+ok:x",       "+ok message", "word:  ",
  };
  for (const std::string& line : lines) {
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
      // Starting at `cut` makes the middle piece empty at times, and an empty piece must change
      // nothing. "+OK" cut at 1 and 2 arrives one byte per call.
      for (std::size_t second = cut; second <= line.size(); ++second) {
        HeaderTestInPieces pieces;
        pieces.feed(std::string_view(line).substr(0, cut));
        pieces.feed(std::string_view(line).substr(cut, second - cut));
        pieces.feed(std::string_view(line).substr(second));
        const std::string where = '"' + line + "\" cut at " +
                                  std::to_string(cut) + " and " +
                                  std::to_string(second);
        EXPECT_EQ(pieces.isHeaderLine(), isHeaderLine(line)) << where;
        EXPECT_EQ(pieces.needsCcRewrite(), needsCcRewrite(line)) << where;
        EXPECT_EQ(pieces.head(), std::string_view(line).substr(0, 3)) << where;
      }
    }
  }
}

}  // namespace
}  // namespace grpsift
