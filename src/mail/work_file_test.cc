#include "mail/work_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

constexpr std::size_t kMemoryBound = std::size_t{1} << 20;  // the run's

// The work file over the channel table on an in-memory file system, made
// as the sorting pass makes it; the operations on the file system after it
// was made are counted.
class WorkFileTest : public ::testing::Test {
 protected:
  void make(std::size_t memoryBound = kMemoryBound) {
    if (work_) work_->close();
    work_ = std::make_unique<WorkFile>(channels_, memoryBound);
    work_->create();
    faults_.resetCounts();
  }

  // A line and its CR LF.
  void hold(std::string_view line) { work_->hold(line, true); }
  // A line too long to be held whole, in pieces of `piece` bytes.
  void holdInPieces(std::string_view line, std::size_t piece) {
    for (; line.size() > piece; line.remove_prefix(piece)) {
      work_->hold(line.substr(0, piece), false);
    }
    work_->hold(line, true);
  }
  // What the decision copies to the destination.
  std::string copied() {
    std::string bytes;
    work_->copyTo([&](std::string_view span) { bytes.append(span); });
    return bytes;
  }
  bool touchedTheFiles() const { return faults_.operationCount() > 0; }

  platform::FakePlatform fake_;
  platform::FaultPlatform faults_{fake_};
  Console console_{faults_, fake_};
  ChannelTable channels_{faults_, console_};
  std::unique_ptr<WorkFile> work_;
};

TEST_F(WorkFileTest, HoldsAMessagesHeaderLinesInMemory) {
  make();
  EXPECT_TRUE(work_->created());
  EXPECT_EQ(fake_.readFile(WorkFile::kName), "");
  hold("+OK");
  hold("From: a");
  holdInPieces("Subject: " + std::string(100, 's'), 7);
  hold("");
  EXPECT_EQ(copied(),
            "+OK\r\nFrom: a\r\nSubject: " + std::string(100, 's') + "\r\n\r\n");
  work_->clear();
  EXPECT_EQ(copied(), "");
  EXPECT_FALSE(touchedTheFiles());
}

// Held lines that pass the memory bound go on to "grpsift.wrk": all of
// them come back in their order, from a message of any length.
TEST_F(WorkFileTest, SpillsPastItsBoundToTheFile) {
  const struct {
    const char* what;
    std::size_t bound;
    std::string lines[3];
    bool spills;
  } cases[] = {
      {"up to the bound, in memory", 14, {"abc", "def", "gh"}, false},
      {"one byte more spills", 14, {"abc", "def", "ghi"}, true},
      {"a first line past the bound", 5, {"abcd", "e", "f"}, true},
  };
  for (const auto& c : cases) {
    make(c.bound);
    std::string expected;
    for (const std::string& line : c.lines) {
      hold(line);
      expected += line + "\r\n";
    }
    EXPECT_EQ(copied(), expected) << c.what;
    EXPECT_EQ(touchedTheFiles(), c.spills) << c.what;
  }

  // Past the run's bound: a message that stays undecided for long.
  make();
  const std::string body(1000, 'b');
  std::string expected;
  for (std::size_t held = 0; held <= kMemoryBound; held += body.size() + 2) {
    hold(body);
    expected += body + "\r\n";
  }
  holdInPieces(std::string(3 << 20, 'L'), 1 << 16);
  expected += std::string(3 << 20, 'L') + "\r\n";
  EXPECT_TRUE(copied() == expected) << "the held lines differ";
  EXPECT_TRUE(touchedTheFiles());
}

// After a spilled message the file is opened again for the next one: what
// it held before is not copied again, whether the next message stays in
// memory or spills too, and none of it is left at the close.
TEST_F(WorkFileTest, TheNextMessageStartsEmptyAfterASpill) {
  make(8);
  hold("first message");
  EXPECT_EQ(copied(), "first message\r\n");
  work_->clear();
  faults_.resetCounts();
  hold("short");
  EXPECT_EQ(copied(), "short\r\n");
  EXPECT_FALSE(touchedTheFiles());  // in memory again
  work_->clear();
  hold("a third");
  hold("message");
  EXPECT_EQ(copied(), "a third\r\nmessage\r\n");
  work_->clear();
  work_->close();
  EXPECT_EQ(fake_.readFile(WorkFile::kName), "");
}

}  // namespace
}  // namespace grpsift
