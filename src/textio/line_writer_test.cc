#include "textio/line_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "textio/buffer_pool.h"

namespace grpsift {
namespace {

using platform::Operation;
using platform::operations;

// A writer on its own over a file of the in-memory file system, through a
// buffer of 8 bytes, so that short texts reach the buffer's edges. The
// operations on the file after the start are counted.
class LineWriterTest : public ::testing::Test {
 protected:
  // A writer on "out.txt", which holds `before` when given.
  void open(WriteMode mode, const char* before = nullptr) {
    writer_.reset();
    if (before != nullptr) fake_.writeFile("out.txt", before);
    auto opened = faults_.openFile("out.txt", platform::FileAccess::Write);
    ASSERT_TRUE(opened.ok());
    writer_ = std::make_unique<LineWriter>(std::move(opened.value), mode, pool_,
                                           record_);
    ASSERT_EQ(writer_->start(), platform::kOk);
    writer_->arm();
    faults_.resetCounts();
  }

  // An append to a file that holds "old", with a whole record, "one",
  // put: committed, waiting in the buffer.
  void appendAfterOneRecord() {
    open(WriteMode::Append, "old");
    put("one");
    writer_->commit();
  }

  void put(std::string_view bytes) {
    EXPECT_EQ(writer_->put(bytes), platform::kOk);
  }
  void finish() { EXPECT_EQ(writer_->finish(), platform::kOk); }
  std::string onFile() const { return fake_.readFile("out.txt"); }
  std::uint64_t writes() const {
    return faults_.operationCount(operations({Operation::Write}));
  }

  platform::FakePlatform fake_;
  platform::FaultPlatform faults_{fake_};
  BufferPool pool_{8};
  WrittenFiles record_;
  std::unique_ptr<LineWriter> writer_;
};

// Bytes wait in the buffer until it is full or the writer finishes; what
// does not fit goes out in as few writes as the buffer allows, and bytes of
// a buffer's size or more pass straight to the file.
TEST_F(LineWriterTest, WritesThroughItsBuffer) {
  const struct {
    const char* what;
    std::string puts[3];
    std::uint64_t writesBeforeFinish;
    std::uint64_t writesInAll;
  } cases[] = {
      {"a few bytes wait for the finish", {"ab", "cd", ""}, 0, 1},
      {"a full buffer waits", {"abcd", "efgh", ""}, 0, 1},
      {"one byte more sends the buffer", {"abcd", "efgh", "i"}, 1, 2},
      {"a long put passes straight", {"ab", "0123456789", "c"}, 2, 3},
      {"nothing put, nothing written", {"", "", ""}, 0, 0},
  };
  for (const auto& c : cases) {
    open(WriteMode::Output);
    std::string expected;
    for (const std::string& bytes : c.puts) {
      put(bytes);
      expected += bytes;
    }
    EXPECT_EQ(writes(), c.writesBeforeFinish) << c.what;
    EXPECT_EQ(writer_->position(), static_cast<std::int64_t>(expected.size()))
        << c.what;
    finish();
    EXPECT_EQ(writes(), c.writesInAll) << c.what;
    EXPECT_EQ(onFile(), expected) << c.what;
  }
}

// A large block that fits the buffer still passes straight, after what
// waits there, so that a read buffer of mail is not copied once more; one
// byte shorter, it is copied.
TEST(LineWriterStraightTest, ALargeBlockFollowsWhatWaitsWithoutACopy) {
  for (const std::size_t size :
       {LineWriter::kStraightBlock, LineWriter::kStraightBlock - 1}) {
    platform::FakePlatform fake;
    platform::FaultPlatform faults{fake};
    BufferPool pool;  // 1 MiB, four times the block
    WrittenFiles record;
    auto opened = faults.openFile("out.txt", platform::FileAccess::Write);
    ASSERT_TRUE(opened.ok());
    LineWriter writer(std::move(opened.value), WriteMode::Output, pool, record);
    ASSERT_EQ(writer.start(), platform::kOk);
    writer.arm();
    faults.resetCounts();
    const std::string block(size, 'b');
    EXPECT_EQ(writer.put("ab"), platform::kOk);
    EXPECT_EQ(writer.put(block), platform::kOk);
    EXPECT_EQ(writer.put("c"), platform::kOk);
    const bool straight = size == LineWriter::kStraightBlock;
    EXPECT_EQ(faults.operationCount(operations({Operation::Write})),
              straight ? 2u : 0u)
        << size;
    EXPECT_EQ(writer.finish(), platform::kOk);
    EXPECT_EQ(fake.readFile("out.txt"), "ab" + block + "c") << size;
  }
}

// A block put past the buffer follows what waits in it, at once, and takes
// no buffer when none is held: a block held elsewhere (the work file's
// memory) can go back to the pool before the writer takes one.
TEST_F(LineWriterTest, APutPastTheBufferFollowsWhatWaitsInIt) {
  open(WriteMode::Output);
  EXPECT_EQ(writer_->putUnbuffered("abc"), platform::kOk);
  EXPECT_FALSE(writer_->holdsBuffer());
  EXPECT_EQ(onFile(), "abc");
  put("de");
  EXPECT_EQ(writer_->putUnbuffered("fg"), platform::kOk);
  EXPECT_EQ(writes(), 3u);
  EXPECT_EQ(onFile(), "abcdefg");
  put("h");
  finish();
  EXPECT_EQ(onFile(), "abcdefgh");
}

// Output leaves exactly what was written; an append starts over the file's
// trailing end mark, and a 0x1A with data behind it is data.
TEST_F(LineWriterTest, OutputReplacesAndAppendGoesOverTheEndMark) {
  const struct {
    const char* what;
    WriteMode mode;
    const char* before;
    std::string after;
  } cases[] = {
      {"output over a longer file", WriteMode::Output, "old content", "new"},
      {"append to a file without a mark", WriteMode::Append, "old", "oldnew"},
      {"append over the mark", WriteMode::Append, "old\x1a\x1a", "oldnew"},
      {"a 0x1A inside stays", WriteMode::Append, "o\x1a-\x1a", "o\x1a-new"},
      {"append to a mark alone", WriteMode::Append, "\x1a", "new"},
  };
  for (const auto& c : cases) {
    open(c.mode, c.before);
    put("new");
    finish();
    EXPECT_EQ(onFile(), c.after) << c.what;
  }
  // Nothing put: an append leaves the file, end mark and all.
  open(WriteMode::Append, "old\x1a");
  finish();
  EXPECT_EQ(onFile(), "old\x1a");
  // The line ends are CR LF.
  open(WriteMode::Output);
  EXPECT_EQ(writer_->writeLine("a line"), platform::kOk);
  EXPECT_EQ(writer_->writeLine(""), platform::kOk);
  finish();
  EXPECT_EQ(onFile(), "a line\r\n\r\n");
}

// A cut-back takes out what was put since the last commit, from the buffer
// and from the file where it had reached it; after a failed write, to the
// last commit that reached the file whole.
TEST_F(LineWriterTest, CutsBackToTheLastWholeRecord) {
  // In the buffer only.
  appendAfterOneRecord();
  put("tw");
  EXPECT_EQ(writer_->cutBack(), platform::kOk);
  put("two");
  writer_->commit();
  finish();
  EXPECT_EQ(onFile(), "oldonetwo");

  // Past the buffer, on the file already.
  appendAfterOneRecord();
  put("a long record");
  EXPECT_EQ(onFile().substr(0, 6), "oldone");
  EXPECT_GT(onFile().size(), 6u);
  EXPECT_EQ(writer_->cutBack(), platform::kOk);
  EXPECT_EQ(onFile(), "oldone");
  put("two");
  finish();
  EXPECT_EQ(onFile(), "oldonetwo");

  // A failed write, which wrote part of its bytes: what reached the file of
  // it is unknown, so the file goes back to the last commit that reached it
  // whole.
  appendAfterOneRecord();
  faults_.setPartialWrites(true);
  faults_.failAt(1, platform::kDeviceIoError, operations({Operation::Write}));
  EXPECT_EQ(writer_->put("0123456789"), platform::kDeviceIoError);
  writer_->commit();  // reached nothing whole
  faults_.clearFaults();
  EXPECT_EQ(writer_->cutBack(), platform::kOk);
  EXPECT_EQ(onFile(), "old");
  EXPECT_EQ(writer_->wholeLength(), 3);
  finish();
  EXPECT_EQ(onFile(), "old");
}

// Abandoned: nothing that waits in the buffer is written, committed or
// not, and the file keeps the whole records that reached it.
TEST_F(LineWriterTest, AbandonedKeepsTheWholeRecordsOnTheFile) {
  appendAfterOneRecord();
  EXPECT_EQ(writer_->abandon(), platform::kOk);
  finish();
  EXPECT_EQ(onFile(), "old");

  appendAfterOneRecord();
  put("two, and more");
  EXPECT_EQ(writer_->abandon(), platform::kOk);
  finish();
  EXPECT_EQ(onFile(), "oldone");
}

// The record of what a writer left: where the end mark of a closed file
// begins, known while the file's size is what the writer left.
TEST_F(LineWriterTest, RecordsWhatItLeftInTheFile) {
  open(WriteMode::Output);
  put("text\x1a\x1a");
  const platform::FileId id = writer_->id();
  finish();
  EXPECT_EQ(record_.markStart(id, 6), 4);
  EXPECT_EQ(record_.markStart(id, 7), std::nullopt);  // changed since
  open(WriteMode::Append);
  EXPECT_EQ(record_.markStart(id, 6), std::nullopt);  // being written
  put("more");
  finish();
  EXPECT_EQ(onFile(), "textmore");
  EXPECT_EQ(record_.markStart(id, 8), 8);
}

}  // namespace
}  // namespace grpsift
