#include "textio/line_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "textio/buffer_pool.h"

namespace grpsift {
namespace {

using Lines = std::vector<std::string>;

// A reader on its own over a platform file, as a program that only looks at
// the mail uses one: no channel table, no failures raised.
class LineReaderTest : public ::testing::Test {
 protected:
  // A reader over `bytes` through a window of `window` bytes.
  LineReader& open(const std::string& bytes, LineRules rules,
                   std::size_t window = BufferPool::kBufferSize) {
    reader.reset();
    pool = std::make_unique<BufferPool>(window);
    fake.writeFile("in.txt", bytes);
    auto opened = faults.openFile("in.txt", platform::FileAccess::Read);
    EXPECT_TRUE(opened.ok());
    file = std::move(opened.value);
    reader = std::make_unique<LineReader>(*file, rules, pool.get());
    return *reader;
  }

  // Reads past the line at the window's start: its pieces, joined.
  std::string readPast() {
    std::string line;
    EXPECT_EQ(reader->readPastLine(
                  [&](std::string_view piece) { line.append(piece); }),
              platform::kOk);
    return line;
  }

  // Fills the used-up window; false at the end of the data.
  bool fill() {
    auto more = reader->fillWindow();
    EXPECT_TRUE(more.ok());
    return more.value;
  }

  // The window, read through to the end of the data as it is taken.
  std::string restOfTheData() {
    std::string rest;
    do {
      rest.append(reader->window());
      reader->take(reader->window().size());
    } while (fill());
    return rest;
  }

  Lines readAll() {
    Lines lines;
    std::string line;
    while (!reader->atEnd().value) {
      EXPECT_EQ(reader->readLine(line), platform::kOk);
      lines.push_back(line);
    }
    return lines;
  }

  platform::FakePlatform fake;
  platform::FaultPlatform faults{fake};
  std::unique_ptr<BufferPool> pool;
  std::unique_ptr<platform::File> file;
  std::unique_ptr<LineReader> reader;
};

TEST_F(LineReaderTest, MailStopsAtTheEndMarkFoundOrKnown) {
  const std::string bytes = "a\r\nb\x1a\r\n\x1a\x1a";
  open(bytes, LineRules::Mail);
  ASSERT_EQ(reader->findEndMark(static_cast<std::int64_t>(bytes.size())),
            platform::kOk);
  EXPECT_EQ(readAll(), (Lines{"a", "b\x1a"}));
  EXPECT_EQ(reader->bytesTaken(), 7);  // the end mark is never taken
  std::string line = "kept";
  EXPECT_EQ(reader->readLine(line), platform::kInputPastEnd);
  EXPECT_EQ(line, "kept");

  // A mark start the caller knows is taken as it is, without a look.
  open(bytes, LineRules::Mail);
  faults.resetCounts();
  ASSERT_EQ(reader->findEndMark(static_cast<std::int64_t>(bytes.size()), 3),
            platform::kOk);
  EXPECT_EQ(faults.operationCount(), 0u);
  EXPECT_EQ(readAll(), (Lines{"a"}));

  // Without one a mail reader reads to the physical end.
  open(bytes, LineRules::Mail);
  EXPECT_EQ(readAll(), (Lines{"a", "b\x1a", "\x1a\x1a"}));
}

TEST_F(LineReaderTest, AFailedReadGivesItsCodeAndKeepsTheLine) {
  open(std::string(3 << 20, 'x') + "\r\nnext\r\n", LineRules::Mail);
  faults.failAt(2, platform::kDeviceIoError,
                platform::operations({platform::Operation::Read}));
  std::string line = "kept";
  EXPECT_EQ(reader->readLine(line), platform::kDeviceIoError);
  EXPECT_EQ(line, "kept");
}

// The window, for moving whole spans of mail: spans taken up to the last
// line end in each window, and the line across the window's edge read
// between them, give back the file byte for byte.
TEST_F(LineReaderTest, SpansAndLinesAcrossTheWindowEdge) {
  std::string bytes;
  for (int i = 0; bytes.size() < (5u << 19); ++i) {
    bytes += "line " + std::to_string(i) + std::string(i % 97, '-') + "\r\n";
  }
  open(bytes, LineRules::Mail);
  std::string rebuilt;
  std::string line;
  int linesAcrossTheEdge = 0;
  for (;;) {
    if (reader->window().empty()) {
      auto more = reader->fillWindow();
      ASSERT_TRUE(more.ok());
      if (!more.value) break;
    }
    const std::string_view window = reader->window();
    const std::size_t end = window.rfind("\r\n");
    if (end == std::string_view::npos) {
      // Only the start of a line is left in the window: read it whole.
      ASSERT_EQ(reader->readLine(line), platform::kOk);
      rebuilt += line + "\r\n";
      ++linesAcrossTheEdge;
      continue;
    }
    rebuilt.append(window.substr(0, end + 2));
    reader->take(end + 2);
    EXPECT_EQ(reader->bytesTaken(), static_cast<std::int64_t>(rebuilt.size()));
  }
  EXPECT_EQ(linesAcrossTheEdge, 2);
  EXPECT_EQ(rebuilt, bytes);
  EXPECT_TRUE(reader->atEnd().value);
}

// A holder of views of the window can tell whether they are still good:
// every call that may move the buffer's bytes counts, taking does not.
TEST_F(LineReaderTest, CountsTheMovesOfItsBuffer) {
  open("one\r\ntwo\r\n", LineRules::Mail);
  const std::uint64_t before = reader->bufferMoves();
  ASSERT_TRUE(reader->fillWindow().ok());
  const std::uint64_t filled = reader->bufferMoves();
  EXPECT_GT(filled, before);
  reader->take(5);
  EXPECT_EQ(reader->window(), "two\r\n");
  EXPECT_EQ(reader->bufferMoves(), filled);
  ASSERT_TRUE(reader->readMore(reader->bytesTaken()).ok());
  EXPECT_GT(reader->bufferMoves(), filled);
  const std::uint64_t read = reader->bufferMoves();
  ASSERT_EQ(reader->seek(0), platform::kOk);
  EXPECT_GT(reader->bufferMoves(), read);
}

// A line too long for the window is read past piece by piece; its line end
// is taken with it wherever the reads cut it, and the next line is the
// window's start.
TEST_F(LineReaderTest, ReadsPastALineLongerThanTheWindow) {
  const std::string x(20, 'x');
  const std::string y(23, 'y');
  const struct {
    const char* what;
    std::string bytes;
    std::string line;  // without its line end
    std::string rest;  // what follows the line end
  } cases[] = {
      {"CR LF, then more", x + "\r\nnext\r\n", x, "next\r\n"},
      {"a CR alone, then more", x + "\rnext\r\n", x, "next\r\n"},
      {"CR LF split by the window's edge", y + "\r\nn", y, "n"},
      {"a CR ends the data", x + "\r", x, ""},
      {"no line end at all", x, x, ""},
      {"a lone LF is part of the line", x + "\nz\r\nn", x + "\nz", "n"},
  };
  for (const auto& c : cases) {
    open(c.bytes, LineRules::Mail, 8);
    ASSERT_TRUE(fill()) << c.what;
    EXPECT_EQ(readPast(), c.line) << c.what;
    EXPECT_EQ(reader->bytesTaken(),
              static_cast<std::int64_t>(c.bytes.size() - c.rest.size()))
        << c.what;
    EXPECT_EQ(restOfTheData(), c.rest) << c.what;
  }
}

// readMore keeps the bytes from keepFrom on, moved to the buffer's front,
// and reads behind them: a line across the window's edge becomes whole.
TEST_F(LineReaderTest, ReadMoreKeepsTheTailFromWhereItIsAsked) {
  open(
      "abcdefgh"
      "ijklmnop",
      LineRules::Mail, 8);
  ASSERT_TRUE(fill());
  reader->take(6);                  // "abcdef" taken, "gh" left
  auto more = reader->readMore(4);  // keeps "efgh"
  ASSERT_TRUE(more.ok());
  EXPECT_TRUE(more.value);
  EXPECT_EQ(reader->window(), "ghijkl");
  EXPECT_EQ(reader->bytesAt(4), "efghijkl");
  EXPECT_EQ(reader->bytesAt(3), "");   // no longer held
  EXPECT_EQ(reader->bytesAt(12), "");  // not read yet
  EXPECT_EQ(reader->bytesTaken(), 6);
  // A full buffer reads nothing more until something is let go.
  more = reader->readMore(4);
  ASSERT_TRUE(more.ok());
  EXPECT_FALSE(more.value);
  EXPECT_EQ(reader->window(), "ghijkl");
  reader->take(6);
  ASSERT_TRUE(reader->readMore(reader->bytesTaken()).value);
  EXPECT_EQ(reader->window(), "mnop");
  EXPECT_FALSE(reader->readMore(reader->bytesTaken()).value);
  EXPECT_TRUE(reader->exhausted());
}

// A limit set after the end mark was found: nothing past it is read, and
// bytes read ahead past it leave the window.
TEST_F(LineReaderTest, ReadsNoFurtherThanItsLimit) {
  const struct {
    const char* what;
    std::int64_t limit;
    bool readFirst;  // the window holds bytes past the limit already
    Lines lines;
    std::int64_t dataEnd;
  } cases[] = {
      {"before the first read", 10, false, {"one", "two"}, 10},
      {"bytes read ahead are dropped", 10, true, {"one", "two"}, 10},
      {"within a line", 7, true, {"one", "tw"}, 7},
      {"past the end mark", 50, true, {"one", "two", "six"}, 13},
      {"at 0", 0, true, {}, 0},
  };
  const std::string bytes = "one\r\ntwo\r\nsix\x1a\x1a";
  for (const auto& c : cases) {
    open(bytes, LineRules::Mail);
    ASSERT_EQ(reader->findEndMark(static_cast<std::int64_t>(bytes.size())),
              platform::kOk);
    if (c.readFirst) {
      ASSERT_TRUE(fill());
    }
    reader->limitTo(c.limit);
    EXPECT_EQ(reader->dataEnd(), c.dataEnd) << c.what;
    EXPECT_EQ(readAll(), c.lines) << c.what;
  }
}

// A caller that looks at a long line once and reads it again seeks back:
// reading starts over there, the end of the input included.
TEST_F(LineReaderTest, SeekBackReadsAgainFromThere) {
  open("one\r\ntwo\r\n", LineRules::Mail, 8);
  EXPECT_EQ(readAll(), (Lines{"one", "two"}));
  ASSERT_TRUE(reader->atEnd().value);
  ASSERT_EQ(reader->seek(5), platform::kOk);
  EXPECT_EQ(reader->bytesTaken(), 5);
  EXPECT_TRUE(reader->window().empty());  // nothing read yet
  EXPECT_FALSE(reader->exhausted());
  EXPECT_EQ(readAll(), (Lines{"two"}));
  ASSERT_EQ(reader->seek(0), platform::kOk);
  EXPECT_EQ(restOfTheData(), "one\r\ntwo\r\n");
}

// Bytes overwritten in the buffer, taken or not, are seen there, also after
// the buffer moves; the file is untouched, and read again it is as it was.
TEST_F(LineReaderTest, OverwrittenBytesStayInTheBufferOnly) {
  open("Cc: a\r\nCc: b\r\n", LineRules::Mail, 16);
  ASSERT_TRUE(fill());
  reader->take(7);
  reader->overwrite(0, "CC");
  reader->overwrite(8, "C");
  EXPECT_EQ(reader->bytesAt(0), "CC: a\r\nCC: b\r\n");
  ASSERT_TRUE(reader->readMore(7).ok());
  EXPECT_EQ(reader->bytesAt(7), "CC: b\r\n");
  EXPECT_EQ(fake.readFile("in.txt"), "Cc: a\r\nCc: b\r\n");
  ASSERT_EQ(reader->seek(0), platform::kOk);
  EXPECT_EQ(restOfTheData(), "Cc: a\r\nCc: b\r\n");
}

}  // namespace
}  // namespace grpsift
