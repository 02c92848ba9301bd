#include "textio/line_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
  LineReader& open(const std::string& bytes, LineRules rules) {
    fake.writeFile("in.txt", bytes);
    auto opened = faults.openFile("in.txt", platform::FileAccess::Read);
    EXPECT_TRUE(opened.ok());
    file = std::move(opened.value);
    reader = std::make_unique<LineReader>(*file, rules, &pool);
    return *reader;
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
  BufferPool pool;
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

}  // namespace
}  // namespace grpsift
