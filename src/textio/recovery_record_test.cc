#include "textio/recovery_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FaultPlatform;
using platform::FileAccess;
using platform::kOk;
using platform::Operation;
using platform::operations;

RecordedFile named(std::string name, std::uint64_t inode, std::int64_t length,
                   bool created = false) {
  RecordedFile file;
  file.name = std::move(name);
  file.id = {1, inode};
  file.length = length;
  file.checkedBytes = std::min<std::int64_t>(length, kCheckedBytes);
  file.check = 0x1234abcd + static_cast<std::uint32_t>(inode);
  file.created = created;
  return file;
}

// A mail file and three group files, one of them made by the pass and one
// whose name has blanks, a colon and a line feed in it.
RecoveryRecord threeGroups() {
  return {named("dir\\mail.dlu", 7, 5000),
          {named("pets.grp", 8, 120), named("cars.grp", 9, 0, true),
           named("old lists:\nx.grp", 10, 64)}};
}

std::string textOf(const RecoveryRecord& record) {
  std::string text = recordFirstLines(record.mail, record.groups[0]);
  for (std::size_t i = 1; i < record.groups.size(); ++i) {
    text += recordLine(record.groups[i], crc32(text));
  }
  return text;
}

TEST(RecoveryRecordTest, IsTextOfOneLineAFileEachCheckedToItsStart) {
  EXPECT_EQ(crc32("123456789"), 0xcbf43926u);
  const RecoveryRecord record{named("mail.dlu", 7, 5000),
                              {named("pets.grp", 8, 120)}};
  const std::string first =
      "GRPSIFT recovery record 1 mail 1 7 5000 64 1234abd4 8:mail.dlu ";
  const std::string second = "group 1 8 120 64 1234abd5 kept 8:pets.grp ";
  char check[9];
  std::snprintf(check, sizeof check, "%08x", crc32(first));
  const std::string firstLine = first + check + "\r\n";
  std::snprintf(check, sizeof check, "%08x", crc32(second, crc32(firstLine)));
  EXPECT_EQ(textOf(record), firstLine + second + check + "\r\n");
  EXPECT_EQ(parseRecoveryRecord(textOf(record)), record);
  EXPECT_EQ(parseRecoveryRecord(textOf(threeGroups())), threeGroups());
}

// Every byte changed in turn: no record is read from it. A record of a
// later version, or a line of a kind it does not know, cannot be read
// either.
TEST(RecoveryRecordTest, AChangedByteAnywhereMakesItUnreadable) {
  const std::string text = textOf(threeGroups());
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (char to : {'\x00', ' ', '0', '9', 'a', '\r', '\n', ':'}) {
      if (text[at] == to) continue;
      std::string damaged = text;
      damaged[at] = to;
      EXPECT_EQ(parseRecoveryRecord(damaged), std::nullopt)
          << "byte " << at << " made " << static_cast<int>(to);
    }
  }
  std::string later = text;
  later.replace(later.find(" 1 mail"), 2, " 2");
  EXPECT_EQ(parseRecoveryRecord(later), std::nullopt);
  EXPECT_EQ(parseRecoveryRecord("GRPSIFT recovery\r\n"), std::nullopt);
  EXPECT_EQ(parseRecoveryRecord("not a record"), std::nullopt);
}

// Cut at every length: a group line cut short is the write a stop
// interrupted, before its file changed, and is passed over; the whole lines
// before it stand. Cut within its first write (the first line and the first
// group's) the record was cut afterwards and cannot be read; an empty one
// names no file.
TEST(RecoveryRecordTest, ALastLineCutShortIsPassedOver) {
  const RecoveryRecord record = threeGroups();
  const std::string text = textOf(record);
  std::vector<std::size_t> lineEnds;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 1)) {
    lineEnds.push_back(at + 2);
  }
  // The first line is written together with the first group's.
  ASSERT_EQ(lineEnds.size(), 4u);
  for (std::size_t length = 0; length < text.size(); ++length) {
    std::size_t whole = 0;
    while (whole < lineEnds.size() && lineEnds[whole] <= length) ++whole;
    std::optional<RecoveryRecord> expected;
    if (length == 0) expected = RecoveryRecord{};
    if (whole >= 2) {
      expected = RecoveryRecord{record.mail, {}};
      for (std::size_t g = 1; g < whole; ++g) {
        expected->groups.push_back(record.groups[g - 1]);
      }
    }
    EXPECT_EQ(parseRecoveryRecord(text.substr(0, length)), expected)
        << "cut at " << length;
  }
}

class RecoveryRecordWriterTest : public ::testing::Test {
 protected:
  std::string record() const { return fake_.readFile(kRecoveryRecordName); }

  FakePlatform fake_;
  FaultPlatform faults_{fake_};
};

TEST_F(RecoveryRecordWriterTest, WritesEachEntryInOneWriteAndIsRemovedWhole) {
  const RecoveryRecord three = threeGroups();
  fake_.writeFile(kRecoveryRecordName, "left by someone");
  RecoveryRecordWriter writer(faults_, three.mail);
  EXPECT_FALSE(writer.made());
  for (const RecordedFile& group : three.groups) {
    EXPECT_EQ(writer.add(group), kOk);
    EXPECT_TRUE(writer.names(group.id));
  }
  EXPECT_EQ(record(), textOf(three));
  EXPECT_EQ(writer.record(), three);
  EXPECT_EQ(faults_.operationCount(operations({Operation::Write})), 3u);
  EXPECT_EQ(writer.remove(), kOk);
  EXPECT_FALSE(fake_.exists(kRecoveryRecordName));
  EXPECT_FALSE(writer.made());
}

// Before a file changes, the record is on the disk, and the first time its
// directory too; with nothing added since, nothing more is forced.
TEST_F(RecoveryRecordWriterTest, IsOnTheDiskBeforeAFileChanges) {
  const RecoveryRecord three = threeGroups();
  RecoveryRecordWriter writer(faults_, three.mail);
  EXPECT_EQ(writer.beforeFirstChange(), kOk);
  EXPECT_EQ(writer.add(three.groups[0]), kOk);
  EXPECT_EQ(writer.beforeFirstChange(), kOk);
  EXPECT_EQ(writer.beforeFirstChange(), kOk);
  EXPECT_EQ(writer.add(three.groups[1]), kOk);
  EXPECT_EQ(writer.beforeFirstChange(), kOk);
  EXPECT_EQ(faults_.logText(),
            "1 OpenFile grpsift.jnl -> 0\n"
            "2 Write grpsift.jnl -> 0\n"
            "3 SyncFile grpsift.jnl -> 0\n"
            "4 SyncDirectory grpsift.jnl -> 0\n"
            "5 Write grpsift.jnl -> 0\n"
            "6 SyncFile grpsift.jnl -> 0\n");
  faults_.failAt(1, platform::kDeviceIoError,
                 operations({Operation::SyncFile}));
  EXPECT_EQ(writer.add(three.groups[2]), kOk);
  EXPECT_EQ(writer.beforeFirstChange(), platform::kDeviceIoError);
  EXPECT_EQ(writer.beforeFirstChange(), kOk);
}

// A write that fails with part of its bytes in the record leaves whole
// lines only: the next entry follows the last whole one (the first lines
// again when none is whole). When even that cut fails, nothing more is
// added.
TEST_F(RecoveryRecordWriterTest, AFailedWriteLeavesWholeLinesOnly) {
  const RecoveryRecord three = threeGroups();
  faults_.setPartialWrites(true);
  RecoveryRecordWriter writer(faults_, three.mail);
  faults_.failAt(1, platform::kDiskFull, operations({Operation::Write}));
  EXPECT_EQ(writer.add(three.groups[0]), platform::kDiskFull);
  EXPECT_EQ(record(), "");
  EXPECT_EQ(writer.add(three.groups[0]), kOk);
  faults_.failAt(1, platform::kDiskFull, operations({Operation::Write}));
  EXPECT_EQ(writer.add(three.groups[1]), platform::kDiskFull);
  EXPECT_EQ(writer.add(three.groups[1]), kOk);
  EXPECT_EQ(parseRecoveryRecord(record()),
            (RecoveryRecord{three.mail, {three.groups[0], three.groups[1]}}));

  faults_.failKinds(operations({Operation::Write, Operation::Truncate}),
                    platform::kDeviceIoError);
  EXPECT_EQ(writer.add(three.groups[2]), platform::kDeviceIoError);
  faults_.clearFaults();
  EXPECT_EQ(writer.add(three.groups[2]), platform::kDeviceIoError);
  EXPECT_EQ(writer.record().groups.size(), 2u);
}

// What taking back a pass's appends does to a group file, for each way the
// file may stand when it is looked at again.
TEST(UndoTest, CutsBackOnlyWhatThePassAppended) {
  const std::string kBefore = "+OK\r\nSubject: old\r\n\r\nkept\r\n.\r\n";
  const std::string kAppended = "+OK\r\nSubject: new\r\n\r\nmoved\r\n.\r\n";
  struct Case {
    const char* what;
    std::string before;  // when the pass kept it; "" and `created`: none
    bool created;
    // What happened to it since: its bytes now, or gone, or another file.
    std::string now;
    bool gone;
    bool replaced;
    Undo undo;
    std::string after;  // what it holds afterwards; "" and gone: removed
  };
  const Case cases[] = {
      {"appended to", kBefore, false, kBefore + kAppended, false, false,
       Undo::CutBack, kBefore},
      {"appended to in part", kBefore, false, kBefore + "+OK\r\nSub", false,
       false, Undo::CutBack, kBefore},
      {"as it was", kBefore, false, kBefore, false, false, Undo::Nothing,
       kBefore},
      {"its end marks alone", kBefore, false, kBefore + "\x1a\x1a", false,
       false, Undo::Nothing, kBefore + "\x1a\x1a"},
      {"made by the pass", "", true, kAppended, false, false, Undo::Remove, ""},
      {"made by the pass, nothing in it yet", "", true, "", false, false,
       Undo::Remove, ""},
      {"removed since", kBefore, false, "", true, false, Undo::Nothing, ""},
      {"made by the pass, removed since", "", true, "", true, false,
       Undo::Nothing, ""},
      {"replaced by another file", kBefore, false, kBefore + kAppended, false,
       true, Undo::Changed, kBefore + kAppended},
      {"made by the pass, replaced", "", true, kAppended, false, true,
       Undo::Changed, kAppended},
      {"cut shorter", kBefore, false, kBefore.substr(0, 10), false, false,
       Undo::Changed, kBefore.substr(0, 10)},
      {"its last bytes changed", kBefore, false,
       kBefore.substr(0, kBefore.size() - 3) + "X\r\n" + kAppended, false,
       false, Undo::Changed,
       kBefore.substr(0, kBefore.size() - 3) + "X\r\n" + kAppended},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.writeFile("g.grp", c.before);
    RecordedFile file;
    file.name = "g.grp";
    file.id = fake.fileId("g.grp").value;
    file.length = static_cast<std::int64_t>(c.before.size());
    file.created = c.created;
    auto handle = fake.openFile("g.grp", FileAccess::Read);
    ASSERT_EQ(checkBefore(*handle.value, file), kOk);
    handle.value->close();
    if (c.gone || c.replaced) fake.deleteFile("g.grp");
    if (!c.gone) fake.writeFile("g.grp", c.now);

    auto plan = planUndo(fake, file);
    EXPECT_EQ(plan.error, kOk) << c.what;
    EXPECT_EQ(plan.value.undo, c.undo) << c.what;
    auto done = carryOutUndo(fake, file);
    EXPECT_EQ(done.error, kOk) << c.what;
    EXPECT_EQ(done.value, c.undo) << c.what;
    const bool removed = c.gone || c.undo == Undo::Remove;
    EXPECT_EQ(fake.exists("g.grp"), !removed) << c.what;
    EXPECT_EQ(fake.readFile("g.grp"), c.after) << c.what;
    // Once done, nothing is left to do: taking back is repeatable.
    EXPECT_EQ(carryOutUndo(fake, file).value,
              c.undo == Undo::Changed ? Undo::Changed : Undo::Nothing)
        << c.what;
  }
}

TEST(UndoTest, TellsWhetherTheMailFileIsTheOneTheRecordNames) {
  const std::string kMail = "+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n";
  struct Case {
    const char* what;
    std::string now;
    bool gone;
    bool replaced;
    MailState state;
  };
  const Case cases[] = {
      {"as it was", kMail, false, false, MailState::Unchanged},
      {"with a download behind it", kMail + kMail, false, false,
       MailState::Unchanged},
      {"replaced", kMail, false, true, MailState::Replaced},
      {"gone", "", true, false, MailState::Replaced},
      {"cut shorter", kMail.substr(0, 9), false, false, MailState::Changed},
      {"rewritten in its place", "+OK\r\nSubject: b\r\n\r\nbody\r\n.\r\n",
       false, false, MailState::Changed},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.writeFile("mail.dlu", kMail);
    RecordedFile mail;
    mail.name = "mail.dlu";
    mail.id = fake.fileId("mail.dlu").value;
    mail.length = static_cast<std::int64_t>(kMail.size());
    auto handle = fake.openFile("mail.dlu", FileAccess::Read);
    ASSERT_EQ(checkBefore(*handle.value, mail), kOk);
    handle.value->close();
    if (c.gone || c.replaced) fake.deleteFile("mail.dlu");
    if (!c.gone) fake.writeFile("mail.dlu", c.now);
    auto state = mailStateOf(fake, mail);
    EXPECT_EQ(state.error, kOk) << c.what;
    EXPECT_EQ(state.value, c.state) << c.what;
  }
}

}  // namespace
}  // namespace grpsift
