#include "mail/line_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace grpsift {
namespace {

struct ShapeCase {
  std::string line;
  std::size_t leading;
  std::size_t trailing;
  bool header;  // of the text, the line without its blanks at both ends
  bool cc;
  bool dot;
};

// Every field of a shape, so that a failure shows the whole of it.
std::string described(const LineShape& shape) {
  return "length " + std::to_string(shape.length) + ", leading " +
         std::to_string(shape.leading) + ", trailing " +
         std::to_string(shape.trailing) + (shape.header ? ", header" : "") +
         (shape.cc ? ", Cc:" : "") + (shape.dot ? ", dot" : "");
}

std::string expected(const ShapeCase& c) {
  LineShape shape;
  shape.length = c.line.size();
  shape.leading = c.leading;
  shape.trailing = c.trailing;
  shape.header = c.header;
  shape.cc = c.cc;
  shape.dot = c.dot;
  return described(shape);
}

// The line fed to a LineShaper cut at `first` and `second`.
LineShape inPieces(std::string_view line, std::size_t first,
                   std::size_t second) {
  LineShaper shaper;
  shaper.feed(line.substr(0, first));
  shaper.feed(line.substr(first, second - first));
  shaper.feed(line.substr(second));
  return shaper.shape();
}

const ShapeCase kCases[] = {
    {"", 0, 0, false, false, false},
    {"   ", 3, 3, false, false, false},
    {"Subject: hi", 0, 0, true, false, false},
    {"  Subject: hi  ", 2, 2, true, false, false},
    {"x:  ", 0, 2, true, false, false},
    {"a:b c", 0, 0, true, false, false},
    {"a b: c", 0, 0, false, false, false},
    {"word :", 0, 0, false, false, false},
    {"no colon", 0, 0, false, false, false},
    {"\tTo: x", 0, 0, true, false, false},
    {std::string("a\0:", 3), 0, 0, true, false, false},
    {"+OK", 0, 0, true, false, false},
    {"+OK 12 octets  ", 0, 2, true, false, false},
    {"+O", 0, 0, false, false, false},
    {"+ok x", 0, 0, false, false, false},
    {"Cc:", 0, 0, true, true, false},
    {"Cc: bob ", 0, 1, true, true, false},
    {"   Cc: bob", 3, 0, true, true, false},
    {"CC: bob", 0, 0, true, false, false},
    {"Cc", 0, 0, false, false, false},
    {".", 0, 0, false, false, true},
    {".  ", 0, 2, false, false, true},
    {" .", 1, 0, false, false, false},
    {"..", 0, 0, false, false, false},
    {". x", 0, 0, false, false, false},
};

TEST(LineShapeTest, ShapesOfLinesWholeAndInPieces) {
  for (const ShapeCase& c : kCases) {
    const std::string want = expected(c);
    const std::string_view line = c.line;
    EXPECT_EQ(described(shapeOf(line)), want) << '"' << c.line << '"';
    // Bytes readable past the line, as in a read buffer, are not the
    // line's: a ":" there makes no header line.
    const std::string readable = c.line + ":x:";
    EXPECT_EQ(described(shapeOf(line, readable)), want)
        << '"' << c.line << "\" with bytes behind it";
    for (std::size_t first = 0; first <= line.size(); ++first) {
      for (std::size_t second = first; second <= line.size(); ++second) {
        EXPECT_EQ(described(inPieces(line, first, second)), want)
            << '"' << c.line << "\" cut at " << first << " and " << second;
      }
    }
  }
}

TEST(LineShapeTest, TextLiesBetweenTheBlanks) {
  const LineShape shape = shapeOf("  Cc: a  ");
  EXPECT_EQ(shape.textBegin(), 2u);
  EXPECT_EQ(shape.textEnd(), 7u);
  EXPECT_EQ(shape.end(), 7u);
  const LineShape blanks = shapeOf("   ");
  EXPECT_EQ(blanks.textBegin(), blanks.textEnd());
  EXPECT_EQ(blanks.end(), 0u);
}

// Runs of plain lines end before the first line that needs its shape, and
// before a last line whose CR LF has nothing behind it.
TEST(LineShapeTest, PlainLinesRunUpToTheFirstLineThatNeedsAShape) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"plain lines, then more input", "ab\r\ncd\r\nx", 8},
      {"an empty line is plain", "\r\n\r\nx", 4},
      {"a colon", "ab\r\nc:d\r\nx", 4},
      {"a + at the start", "ab\r\n+OK\r\nx", 4},
      {"a + inside is plain", "a+b\r\nx", 5},
      {"a blank before the line end", "ab\r\ncd \r\nx", 4},
      {"a blank elsewhere is plain", " a b\r\nx", 6},
      {"a CR without its LF", "ab\r\ncd\rx\r\nx", 4},
      {"nothing behind the last CR LF", "ab\r\ncd\r\n", 4},
      {"no line end", "abc", 0},
      {"nothing", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainLinesLength(c.bytes), c.length) << c.what;
  }
}

}  // namespace
}  // namespace grpsift
