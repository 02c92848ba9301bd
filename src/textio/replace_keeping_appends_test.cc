#include "textio/replace_keeping_appends.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FaultPlatform;
using platform::FileAccess;
using platform::kOk;

// The old "mail.dlu" as a pass read it and the new copy it wrote.
const std::string kRead = "+OK\r\nFrom: a\r\n\r\nread\r\n.\r\n";
const std::string kCopy = "+OK\r\nFrom: a\r\n\r\ncopied\r\n.\r\n";
const std::string kAppended = "+OK\r\nFrom: b\r\n\r\nappended\r\n.\r\n";

class ReplaceKeepingAppendsTest : public ::testing::Test {
 protected:
  // "mail.dlu" holds `old`, of which the pass read up to `end`.
  void given(const std::string& old, std::int64_t end) {
    fake_.writeFile("mail.dlu", old);
    fake_.writeFile("mail.$$$", kCopy);
    read_ = {fake_.fileId("mail.dlu").value, end};
  }

  // Appends `bytes` to "mail.dlu" as a downloader does: opened by name,
  // written, closed.
  void download(const std::string& bytes) {
    auto file = fake_.openFile("mail.dlu", FileAccess::Append);
    ASSERT_EQ(file.error, kOk);
    EXPECT_EQ(file.value->write(bytes.data(), bytes.size()), kOk);
    EXPECT_EQ(file.value->close(), kOk);
  }

  platform::Result<std::int64_t> replace() {
    return replaceKeepingAppends(faults_, "mail.$$$", "mail.dlu", &read_);
  }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
  ReadExtent read_;
};

TEST_F(ReplaceKeepingAppendsTest, WithNothingAppendedItIsAPlainReplace) {
  given(kRead, static_cast<std::int64_t>(kRead.size()));
  auto replaced = replace();
  EXPECT_EQ(replaced.error, kOk);
  EXPECT_EQ(replaced.value, -1);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy);
  EXPECT_FALSE(fake_.exists("mail.$$$"));
}

// A downloader appends a message at one moment of the replace, for every
// moment: before it starts, at each of its operations, and after it. The
// message is in the new "mail.dlu" exactly once, behind the copy. A writer
// that opened the old file earlier, long before the replace, and writes and
// closes it at such a moment loses nothing either: the old file is watched
// until no handle is open for writing on it.
TEST_F(ReplaceKeepingAppendsTest, AMessageAppendedAtAnyMomentIsKeptOnce) {
  given(kRead, static_cast<std::int64_t>(kRead.size()));
  ASSERT_EQ(replace().error, kOk);
  const std::uint64_t moments = faults_.operationCount();
  std::uint64_t replacedAt = 0;
  for (const FaultPlatform::LogEntry& entry : faults_.log()) {
    if (entry.kind == platform::Operation::ReplaceFile)
      replacedAt = entry.number;
  }
  for (bool heldOpen : {false, true}) {
    for (std::uint64_t k = 1; k <= moments + 5; ++k) {
      SCOPED_TRACE(std::to_string(k) + (heldOpen ? ", held open" : ""));
      given(kRead, static_cast<std::int64_t>(kRead.size()));
      std::unique_ptr<platform::File> writer;
      if (heldOpen) {
        writer =
            std::move(fake_.openFile("mail.dlu", FileAccess::Append).value);
      }
      bool appended = false;
      auto append = [&] {
        appended = true;
        if (!writer) return download(kAppended);
        EXPECT_EQ(writer->write(kAppended.data(), kAppended.size()), kOk);
        EXPECT_EQ(writer->close(), kOk);
      };
      faults_.resetCounts();
      faults_.setBeforeOperation(
          [&](std::uint64_t number, platform::Operation) {
            if (number == k) append();
          });
      auto replaced = replace();
      faults_.setBeforeOperation(nullptr);
      // After it: the next run's business.
      if (!appended) append();
      EXPECT_EQ(replaced.error, kOk);
      EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy + kAppended);
      // Opened by name after the replace, the new file is appended to.
      const bool carried = heldOpen || k <= replacedAt;
      EXPECT_EQ(replaced.value,
                carried ? static_cast<std::int64_t>(kCopy.size()) : -1);
    }
  }
}

// A writer that keeps the old file open is waited for two seconds, before
// the replace: what it writes could go with the old file after it. One
// that still holds it then keeps its file, replaced by nothing, and what it
// writes later stays there; one that lets go in time has its bytes carried.
TEST_F(ReplaceKeepingAppendsTest,
       AWriterThatKeepsTheFileOpenIsWaitedForAWhile) {
  given(kRead, static_cast<std::int64_t>(kRead.size()));
  auto writer = fake_.openFile("mail.dlu", FileAccess::Append);
  ASSERT_EQ(writer.error, kOk);
  ReplaceOutcome outcome;
  auto replaced =
      replaceKeepingAppends(faults_, "mail.$$$", "mail.dlu", &read_, &outcome);
  EXPECT_EQ(replaced.error, kOk);
  EXPECT_TRUE(outcome.heldOpen);
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(fake_.sleptMilliseconds(), 2000);
  EXPECT_EQ(writer.value->write(kAppended.data(), kAppended.size()), kOk);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kRead + kAppended);
  EXPECT_TRUE(fake_.exists("mail.$$$"));

  given(kRead, static_cast<std::int64_t>(kRead.size()));
  int sleeps = 0;
  faults_.setBeforeOperation([&](std::uint64_t, platform::Operation kind) {
    if (kind != platform::Operation::OtherWriters || ++sleeps != 500) return;
    EXPECT_EQ(writer.value->write(kAppended.data(), kAppended.size()), kOk);
    EXPECT_EQ(writer.value->close(), kOk);
  });
  replaced =
      replaceKeepingAppends(faults_, "mail.$$$", "mail.dlu", &read_, &outcome);
  EXPECT_EQ(replaced.error, kOk);
  EXPECT_TRUE(outcome.replaced);
  EXPECT_FALSE(outcome.heldOpen);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy + kAppended);
}

// The end marks the old file ended with are not carried, whether the
// downloader appended behind them or, as this program does, over them.
TEST_F(ReplaceKeepingAppendsTest, EndMarksAreNotCarried) {
  const std::int64_t end = static_cast<std::int64_t>(kRead.size());
  const struct {
    const char* what;
    std::string now;
  } cases[] = {
      {"marks alone", kRead + "\x1a\x1a"},
      {"behind the marks", kRead + "\x1a\x1a" + kAppended},
      {"over the marks", kRead + kAppended},
      {"behind a mark that is data", kRead + "\x1a\x1a" + kAppended + "\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    given(kRead + "\x1a\x1a", end);
    fake_.writeFile("mail.dlu", c.now);
    ASSERT_EQ(replace().error, kOk);
    const std::string tail = c.now.substr(kRead.size());
    const std::string carried =
        tail.substr(tail.find_first_not_of('\x1a') == std::string::npos
                        ? tail.size()
                        : tail.find_first_not_of('\x1a'));
    EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy + carried);
  }
}

// Another file in the place of the one read, or the one read cut shorter:
// what it holds now is new to this reading and kept whole.
TEST_F(ReplaceKeepingAppendsTest, AFileReplacedOrCutMeanwhileIsKeptWhole) {
  given(kRead, static_cast<std::int64_t>(kRead.size()));
  ASSERT_EQ(fake_.deleteFile("mail.dlu"), kOk);
  fake_.writeFile("mail.dlu", kAppended);
  ASSERT_EQ(replace().error, kOk);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy + kAppended);

  given(kRead, static_cast<std::int64_t>(kRead.size()));
  fake_.writeFile("mail.dlu", "+OK\r\n");
  ASSERT_EQ(replace().error, kOk);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy + "+OK\r\n");

  given(kRead, static_cast<std::int64_t>(kRead.size()));
  ASSERT_EQ(fake_.deleteFile("mail.dlu"), kOk);
  ASSERT_EQ(replace().error, kOk);
  EXPECT_EQ(fake_.readFile("mail.dlu"), kCopy);
}

// A failure before the replace leaves "mail.dlu" as it was, with the
// appended message; one at the replace's end leaves the replace done. The
// message is never lost.
TEST_F(ReplaceKeepingAppendsTest, AFailureAnywhereLosesNoAppendedMessage) {
  given(kRead, static_cast<std::int64_t>(kRead.size()));
  download(kAppended);
  ASSERT_EQ(replace().error, kOk);
  const std::uint64_t count = faults_.operationCount();
  for (std::uint64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE(k);
    given(kRead, static_cast<std::int64_t>(kRead.size()));
    download(kAppended);
    faults_.resetCounts();
    faults_.failAt(k, platform::kDeviceIoError);
    auto replaced = replace();
    faults_.clearFaults();
    EXPECT_EQ(replaced.error, platform::kDeviceIoError);
    const std::string mail = fake_.readFile("mail.dlu");
    EXPECT_TRUE(mail == kRead + kAppended || mail == kCopy + kAppended)
        << ::testing::PrintToString(mail);
  }
}

}  // namespace
}  // namespace grpsift
