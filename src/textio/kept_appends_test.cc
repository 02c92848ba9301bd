#include "textio/kept_appends.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

using platform::Operation;
using platform::operations;

// Group files kept open through the table, as the sorting pass keeps them.
class KeptAppendsTest : public ::testing::Test {
 protected:
  // A record of some 15/32 of a file's buffer: two or three of them fill
  // it, so that writes end in the middle of records.
  static std::string record(int n) {
    std::string bytes = "+OK ";
    bytes += std::to_string(n);
    bytes += "\r\n";
    bytes.append(
        KeptAppends::kBufferSize * 15 / 32 + static_cast<std::size_t>(n),
        static_cast<char>('a' + n % 26));
    bytes += "\r\n.\r\n";
    return bytes;
  }

  // Whether `bytes` is `before` followed by records 0, 1, ... whole; the
  // count of them in `count`.
  static bool wholeRecords(const std::string& bytes, const std::string& before,
                           int& count) {
    if (!bytes.starts_with(before)) return false;
    std::string_view rest = std::string_view(bytes).substr(before.size());
    for (count = 0; !rest.empty(); ++count) {
      const std::string next = record(count);
      if (!rest.starts_with(next)) return false;
      rest.remove_prefix(next.size());
    }
    return true;
  }

  static std::string name(int i) {
    std::string name = "g";
    name += std::to_string(i);
    name += ".grp";
    return name;
  }

  int failureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const Failure& failure) {
      return failure.code;
    }
    return 0;
  }

  platform::FakePlatform fake;
  platform::FaultPlatform faults{fake};
  Console console{faults, fake};
  ChannelTable table{faults, console};
};

// A write that fails in the middle of a buffered group file, after passing
// half of its bytes on: the file keeps what it held and the records that
// reached it whole, nothing of the one that did not.
TEST_F(KeptAppendsTest, AFailedWriteLeavesWholeRecordsOnly) {
  const std::string before = "old\r\n\x1a";
  for (std::uint64_t failing = 1; failing <= 4; ++failing) {
    fake.writeFile("g.grp", before);
    faults.setPartialWrites(true);
    faults.failAt(failing, platform::kDiskFull, operations({Operation::Write}));
    const int handle = table.openKeptAppend("g.grp", kGroupChannel);
    int code = 0;
    for (int n = 0; n < 12 && code == 0; ++n) {
      code = failureOf([&] { table.appendKept(handle, record(n)); });
      if (code == 0) table.commitKept(handle);
    }
    EXPECT_EQ(code, platform::kDiskFull) << "write " << failing;
    EXPECT_EQ(failureOf([&] { table.abandonKeptAppends(); }), 0)
        << "write " << failing;
    int whole = 0;
    EXPECT_TRUE(wholeRecords(fake.readFile("g.grp"), "old\r\n", whole))
        << "write " << failing;
    // Each write before the failing one took its buffer whole.
    EXPECT_GE(whole, static_cast<int>((failing - 1) * 2)) << failing;
    faults.clearFaults();
  }
}

// A cut-back takes out what came after the last commit, from the buffer
// and from the file where it got there already; then appending goes on.
TEST_F(KeptAppendsTest, ACutBackTakesOutWhatCameAfterTheLastCommit) {
  fake.writeFile("g.grp", "old\r\n");
  const int handle = table.openKeptAppend("g.grp", kGroupChannel);
  table.appendKept(handle, record(0));
  table.commitKept(handle);
  table.appendKept(handle, "partial, in the buffer");
  table.cutBackKept(handle);
  // Past the buffer: part of it reaches the file.
  table.appendKept(handle, record(7) + record(8) + record(9));
  table.cutBackKept(handle);
  table.appendKept(handle, record(1));
  table.commitKept(handle);
  table.closeKeptAppends();
  EXPECT_EQ(fake.readFile("g.grp"), "old\r\n" + record(0) + record(1));
}

// Many group files: each gets its bytes, in order, although only the ones
// written lately hold a buffer; two names of one file share its handle, and
// a file open on a channel is refused.
TEST_F(KeptAppendsTest, ManyFilesEachGetTheirRecordsInOrder) {
  const int files = static_cast<int>(KeptAppends::kBuffered) + 6;
  std::vector<int> handles;
  for (int i = 0; i < files; ++i) {
    handles.push_back(table.openKeptAppend(name(i), kGroupChannel));
  }
  EXPECT_EQ(table.openKeptAppend("G0.GRP", kGroupChannel), handles[0]);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < files; ++i) {
      table.appendKept(handles[i], record(round));
      table.commitKept(handles[i]);
    }
  }
  // More files than buffers: some were written before the end.
  EXPECT_GT(faults.operationCount(operations({Operation::Write})), 0u);
  table.closeKeptAppends();
  for (int i = 0; i < files; ++i) {
    EXPECT_EQ(fake.readFile(name(i)), record(0) + record(1) + record(2)) << i;
  }
  table.openChannel("mail.$$$", kMailOutChannel, ChannelMode::Output);
  EXPECT_EQ(failureOf([&] { table.openKeptAppend("mail.$$$", kGroupChannel); }),
            platform::kFileAlreadyOpen);
}

// When the system has too many files open, the group file written least
// lately is closed (whole) to make room, and opened again when needed.
TEST_F(KeptAppendsTest, TooManyOpenFilesClosesTheOldestGroupFile) {
  const int a = table.openKeptAppend("a.grp", kGroupChannel);
  const int b = table.openKeptAppend("b.grp", kGroupChannel);
  table.appendKept(a, record(0));
  table.commitKept(a);
  table.appendKept(b, record(0));
  table.commitKept(b);
  faults.failAt(1, platform::kTooManyFiles, operations({Operation::OpenFile}));
  const int c = table.openKeptAppend("c.grp", kGroupChannel);
  EXPECT_FALSE(table.keptIsOpen(a));
  EXPECT_TRUE(table.keptIsOpen(b));
  EXPECT_EQ(fake.readFile("a.grp"), record(0));
  const int again = table.openKeptAppend("a.grp", kGroupChannel);
  EXPECT_NE(again, a);
  table.appendKept(again, record(1));
  table.appendKept(c, record(0));
  table.closeKeptAppends();
  EXPECT_EQ(fake.readFile("a.grp"), record(0) + record(1));
  EXPECT_EQ(fake.readFile("c.grp"), record(0));
}

}  // namespace
}  // namespace grpsift
