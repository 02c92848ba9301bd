#include "mail/decided_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace grpsift {
namespace {

// What the sorting pass wrote for the rest of a decided message when it
// handled it line by line: each line (every CR ends one, the LF behind it
// belongs to the line end) with a leading "Cc:" made "CC:", and CR LF,
// up to and including the "." line. Also how many input bytes that took.
std::string lineByLine(std::string_view input, std::size_t& used) {
  std::string out;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t cr = input.find('\r', at);
    std::string line(input.substr(
        at, cr == std::string_view::npos ? std::string_view::npos : cr - at));
    at = cr == std::string_view::npos ? input.size() : cr + 1;
    if (at < input.size() && cr != std::string_view::npos &&
        input[at] == '\n') {
      ++at;
    }
    if (line.starts_with("Cc:")) line[1] = 'C';
    out += line + "\r\n";
    if (line == ".") break;
  }
  used = at;
  return out;
}

// The unit driven as the pass drives it over a reader that gets `block`
// bytes per read and keeps what was not taken: the bytes written and how
// many input bytes were taken.
std::string inSpans(std::string_view input, std::size_t block,
                    std::size_t& used, bool& ended) {
  DecidedSpan span;
  std::string out;
  std::size_t taken = 0;
  std::size_t read = 0;
  bool exhausted = false;
  ended = false;
  for (int guard = 0; guard < 100000; ++guard) {
    const std::string_view window = input.substr(taken, read - taken);
    const DecidedSpan::Step step = span.next(window, exhausted);
    EXPECT_LE(step.unchanged + step.skipped, window.size());
    out.append(window.substr(0, step.unchanged));
    out.append(step.insert);
    taken += step.unchanged + step.skipped;
    if (step.messageEnded) {
      ended = true;
      break;
    }
    if (exhausted && taken == read) break;
    if (step.needMore || taken == read) {
      const std::size_t more = std::min(block, input.size() - read);
      if (more == 0) exhausted = true;
      read += more;
    }
  }
  used = taken;
  return out;
}

// The bytes of a literal that holds NULs, all but its terminating one.
template <std::size_t N>
std::string bytesOf(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Lines of every length up to past two blocks of sixteen bytes, beginning
// with what begins a "Cc:" or a ".", or not, some ended by a CR alone:
// each line start comes at every place of a block.
std::string manyLines() {
  const char* const starts[] = {"C", "Cc:", "Ch", ".x", "CC:", "b", "Cc"};
  std::string lines;
  for (std::size_t i = 0; i < 60; ++i) {
    lines += starts[i % 7];
    lines += std::string(i % 37, 'x');
    lines += i % 5 == 4 ? "\r" : "\r\n";
  }
  return lines + ".\r\n";
}

TEST(DecidedSpanTest, WritesWhatTheLinesWouldWhereverTheReadsEnd) {
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"plain lines up to the dot", "body\r\nmore\r\n.\r\n+OK next\r\n"},
      {"Cc: at line starts only", "Cc: a\r\nx Cc: b\r\nCc:\r\nCc\r\n.\r\n"},
      {"a CR without its LF", "one\rtwo\r\n\r\r.\r\n"},
      {"a dot line ended by a lone CR", "a\r\n.\rnext\r\n"},
      {"dots that end nothing", " .\r\n.x\r\n..\r\n. \r\n.\r\n"},
      {"lone LFs stay in lines", "a\nb\r\n\n.\r\n.\r\n"},
      {"0 and 0x1A bytes are data", bytesOf("a\0b\x1a\r\n\x1a.\r\n.\r\n")},
      {"a long line", std::string(50, 'x') + "\r\n.\r\n"},
      {"the input ends without its dot", "a\r\nb"},
      {"the input ends after a lone CR", "a\r\nb\r"},
      {"the input ends in a dot line without its line end", "a\r\n."},
      {"the input ends in Cc:", "a\r\nCc:"},
      {"the input ends at a line start", "a\r\n"},
      {"nothing left", ""},
      {"many lines, some beginning as a Cc: or a dot", manyLines()},
  };
  for (const auto& c : cases) {
    std::size_t expectedUse = 0;
    const std::string expected = lineByLine(c.input, expectedUse);
    for (std::size_t block : {1, 2, 3, 4, 5, 7, 64, 4096}) {
      std::size_t used = 0;
      bool ended = false;
      EXPECT_EQ(inSpans(c.input, block, used, ended), expected)
          << c.what << ", reads of " << block;
      EXPECT_EQ(used, expectedUse) << c.what << ", reads of " << block;
      EXPECT_EQ(ended, expected.ends_with("\r\n.\r\n") || expected == ".\r\n")
          << c.what << ", reads of " << block;
    }
  }
}

// A long decided message costs no memory: the unit takes whole windows of
// a line that does not end in them.
TEST(DecidedSpanTest, TakesAllOfAWindowInsideALongLine) {
  DecidedSpan span;
  const std::string window(4096, 'x');
  const DecidedSpan::Step inLine = span.next(window, false);
  EXPECT_EQ(inLine.unchanged, window.size());
  EXPECT_TRUE(inLine.insert.empty());
  EXPECT_FALSE(inLine.messageEnded);
  // The line goes on in the next window; "Cc:" there is no line start.
  const DecidedSpan::Step goesOn = span.next("Cc:\r\n.\r\n", true);
  EXPECT_EQ(goesOn.unchanged, 8u);
  EXPECT_TRUE(goesOn.messageEnded);
}

}  // namespace
}  // namespace grpsift
