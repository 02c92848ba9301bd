#include "mail/message_sorting_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mail/mail_world_for_test.h"

namespace grpsift {
namespace {

const std::string kAlice =
    "+OK\r\nFrom: alice\r\nSubject: hi\r\n\r\nbody: one\r\n.\r\n";
const std::string kBob = "+OK\r\nFrom: bob\r\n\r\nbody two\r\n.\r\n";

using Files = std::map<std::string, std::string>;
using Groups = std::vector<std::pair<std::string, std::string>>;

struct SortCase {
  const char* what;
  // A vector keeps the order of the groups, which decides who gets a message when one header line
  // holds several patterns.
  Groups groups;
  Files before;  // group files present before the pass
  std::string mail;
  std::string retainedMail;
  // A file that must not exist afterwards is listed with kMissing; a file left out of this map is
  // not checked.
  Files after;  // group files after the pass
  float retained;
  float moved;
};

// How the bytes move: the size of the channels' buffers, and how many bytes
// of held lines wait in memory before the work file is written. Every
// outcome must be the same whatever they are.
struct Movement {
  const char* what;
  std::size_t bufferSize;
  std::size_t workMemoryBound;
};
const Movement kMovements[] = {
    {"as the program runs", kChannelBufferSize, std::size_t{1} << 20},
    {"through 3-byte buffers", 3, std::size_t{1} << 20},
    {"through 16-byte buffers, held lines on the disk", 16, 0},
    {"held lines to the disk past 20 bytes", kChannelBufferSize, 20},
};

class MessageSortingPassTest : public ::testing::Test {
 protected:
  MailWorld& fresh(const Groups& groups, const Files& files,
                   const std::string& mail,
                   const Movement& movement = kMovements[0]) {
    world_ = std::make_unique<MailWorld>(movement.bufferSize);
    world_->context.workMemoryBound = movement.workMemoryBound;
    for (const auto& [pattern, file] : groups) world_->addGroup(pattern, file);
    for (const auto& [name, bytes] : files) world_->put(name, bytes);
    world_->put("mail.dlu", mail);
    return *world_;
  }

  MailWorld& sort(const Groups& groups, const Files& files,
                  const std::string& mail,
                  const Movement& movement = kMovements[0]) {
    MailWorld& world = fresh(groups, files, mail, movement);
    world.sort();
    return world;
  }

  // The state a finished pass leaves besides the mail files.
  void expectWorkDone(const char* what) {
    EXPECT_EQ(world_->read("grpsift.wrk"), kMissing) << what;
    EXPECT_EQ(world_->read("grpsift.jnl"), kMissing) << what;
    EXPECT_EQ(world_->stepLabel, "process mail.dlu") << what;
  }

  std::unique_ptr<MailWorld> world_;
};

TEST_F(MessageSortingPassTest, SendsEachMessageWholeToItsDestination) {
  const SortCase cases[] = {
      {"a matching message moves, the other stays",
       {{"alice", "alice.grp"}},
       {},
       kAlice + kBob,
       kBob,
       {{"alice.grp", kAlice}},
       1,
       1},
      {"the +OK line is matched like any header line",
       {{"+OK 7", "seven.grp"}},
       {},
       "+OK 7 octets\r\nA: 1\r\n\r\n.\r\n" + kBob,
       kBob,
       {{"seven.grp", "+OK 7 octets\r\nA: 1\r\n\r\n.\r\n"}},
       1,
       1},
      {"the first header line that matches decides",
       {{"bob", "bob.grp"}, {"alice", "alice.grp"}},
       {},
       "+OK\r\nFrom: alice\r\nTo: bob\r\n\r\n.\r\n",
       "",
       {{"alice.grp", "+OK\r\nFrom: alice\r\nTo: bob\r\n\r\n.\r\n"},
        {"bob.grp", std::string(kMissing)}},
       0,
       1},
      {"among the groups a line holds, the first in the table wins",
       {{"Subject", "subject.grp"}, {"hi", "hi.grp"}},
       {},
       kAlice,
       "",
       {{"subject.grp", kAlice}, {"hi.grp", std::string(kMissing)}},
       0,
       1},
      {"matching is case-sensitive",
       {{"ALICE", "a.grp"}},
       {},
       kAlice,
       kAlice,
       {{"a.grp", std::string(kMissing)}},
       1,
       0},
      {"an empty pattern takes every message",
       {{"zzz", "z.grp"}, {"", "all.grp"}, {"alice", "alice.grp"}},
       {},
       kAlice + kBob,
       "",
       {{"all.grp", kAlice + kBob}, {"alice.grp", std::string(kMissing)}},
       0,
       2},
      {"a message without header lines stays whole at its dot",
       {{"more", "m.grp"}},
       {},
       "body only\r\nmore\r\n.\r\n" + kBob,
       "body only\r\nmore\r\n.\r\n" + kBob,
       {{"m.grp", std::string(kMissing)}},
       2,
       0},
      {"header lines straight into the dot: counted once, one dot",
       {},
       {},
       "+OK\r\nA: 1\r\n.\r\n" + kBob,
       "+OK\r\nA: 1\r\n.\r\n" + kBob,
       {},
       2,
       0},
      {"two messages follow what the group file held, in order",
       {{"From:", "g.grp"}},
       {{"g.grp", "old\r\n"}},
       kAlice + kBob,
       "",
       {{"g.grp", "old\r\n" + kAlice + kBob}},
       0,
       2},
      {"an end-of-file mark of the group file is written over",
       {{"alice", "g.grp"}},
       {{"g.grp", "old\r\n\x1A"}},
       kAlice,
       "",
       {{"g.grp", "old\r\n" + kAlice}},
       0,
       1},
      {"a 0x1A with data behind it stays in the group file",
       {{"alice", "g.grp"}},
       {{"g.grp",
         "a\x1A"
         "b\r\n"}},
       kAlice,
       "",
       {{"g.grp",
         "a\x1A"
         "b\r\n" +
             kAlice}},
       0,
       1},
      {"a message without its dot runs on into the next",
       {{"alice", "a.grp"}},
       {},
       "+OK\r\nFrom: alice\r\n\r\nx .\r\n" + kBob,
       "",
       {{"a.grp", "+OK\r\nFrom: alice\r\n\r\nx .\r\n" + kBob}},
       0,
       1},
      {"only a line of one dot ends a message",
       {{"alice", "a.grp"}},
       {},
       "+OK\r\nFrom: alice\r\n\r\n. x\r\n .\r\n.\r\n" + kBob,
       kBob,
       {{"a.grp", "+OK\r\nFrom: alice\r\n\r\n. x\r\n .\r\n.\r\n"}},
       1,
       1},
      {"a message undecided at the end stays",
       {{"alice", "a.grp"}},
       {},
       kBob + "+OK\r\nFrom: carol\r\n",
       kBob + "+OK\r\nFrom: carol\r\n",
       {{"a.grp", std::string(kMissing)}},
       2,
       0},
      {"a kept message lacking its dot gets none",
       {},
       {},
       "+OK\r\nA: 1\r\n\r\nbody",
       "+OK\r\nA: 1\r\n\r\nbody\r\n",
       {},
       1,
       0},
      {"a moved message lacking its dot gets none",
       {{"alice", "a.grp"}},
       {},
       kBob + "+OK\r\nFrom: alice\r\n\r\nbody\r\n",
       kBob,
       {{"a.grp", "+OK\r\nFrom: alice\r\n\r\nbody\r\n"}},
       1,
       1},
      {"lines after the last dot stay",
       {},
       {},
       kBob + "stray\r\n",
       kBob + "stray\r\n",
       {},
       2,
       0},
      {"an input of one line", {}, {}, "x", "x\r\n", {}, 1, 0},
      {"the mail file's end-of-file mark is dropped",
       {},
       {},
       kBob + "\x1A\x1A",
       kBob,
       {},
       1,
       0},
  };
  for (const Movement& movement : kMovements) {
    for (const SortCase& c : cases) {
      const std::string what = std::string(c.what) + ", " + movement.what;
      MailWorld& world = sort(c.groups, c.before, c.mail, movement);
      EXPECT_EQ(world.read("mail.dlu"), c.retainedMail) << what;
      EXPECT_EQ(world.read("mail.$$$"), kMissing) << what;
      for (const auto& [name, bytes] : c.after) {
        EXPECT_EQ(world.read(name), bytes) << what << ": " << name;
      }
      EXPECT_EQ(world.retained, c.retained) << what;
      EXPECT_EQ(world.moved, c.moved) << what;
      EXPECT_EQ(world.handler.reports, std::vector<std::string>{}) << what;
      expectWorkDone(what.c_str());
    }
  }
}

// Line ends and line starts that the copy of a decided message must handle
// as the lines they are, wherever the buffers' edges fall: "Cc:" is made
// "CC:" at a line start only, a CR without its LF ends a line and is
// written CR LF, a dot line may end in a lone CR, 0 and 0x1A bytes are
// data, a line may be longer than any buffer.
TEST_F(MessageSortingPassTest, CopiesDecidedMessagesAsTheirLines) {
  using namespace std::string_literals;
  const std::string odd = "a\0b\x1A\r\nlone\nLF\r\n"s + std::string(100, 'l');
  const std::string body = "Cc: x\r\nsee Cc: y\r\nlone\rCR\r\n" + odd + "\r\n";
  const std::string mail = "+OK\r\nFrom: alice\r\n\r\n" + body + ".\r" +
                           "+OK\r\nFrom: bob\r\n\r\n" + body + ".\r\n";
  const std::string copied =
      "CC: x\r\nsee Cc: y\r\nlone\r\nCR\r\n" + odd + "\r\n.\r\n";
  for (const Movement& movement : kMovements) {
    MailWorld& world = sort({{"alice", "a.grp"}}, {}, mail, movement);
    EXPECT_EQ(world.read("a.grp"), "+OK\r\nFrom: alice\r\n\r\n" + copied)
        << movement.what;
    EXPECT_EQ(world.read("mail.dlu"), "+OK\r\nFrom: bob\r\n\r\n" + copied)
        << movement.what;
    EXPECT_EQ(world.handler.reports, std::vector<std::string>{})
        << movement.what;
  }
}

TEST_F(MessageSortingPassTest, MatchesAPatternAcrossAFormerFold) {
  // The pattern is not in the raw mail, where a line end and three blanks part the two words.
  // unfold() makes them one blank, so it must run before sort().
  MailWorld& world = fresh({{"Weekly report", "w.grp"}}, {},
                           "+OK\r\nSubject: Weekly\r\n   report\r\n\r\n.\r\n");
  world.unfold();
  world.sort();
  EXPECT_EQ(world.read("w.grp"), "+OK\r\nSubject: Weekly report\r\n\r\n.\r\n");
  EXPECT_EQ(world.read("mail.dlu"), "");
}

TEST_F(MessageSortingPassTest, KeepsEveryByteOfMailThroughBothPasses) {
  // The explicit length 11 (4 + 1 + 4 bytes and CR LF) keeps the zero byte, at which a plain C
  // string would end. The 0x1A stands inside a line, so it is data and must survive, unlike a mark
  // at the end of the file.
  const std::string odd = std::string("zero\0byte\r\n", 11) +
                          "mark\x1Ainside\r\n" + std::string(40000, 'x') +
                          "\r\n";
  const std::string message = "+OK\r\nFrom: alice\r\n\r\n" + odd + ".\r\n";
  const std::string kept = "+OK\r\nFrom: bob\r\n\r\n" + odd + ".\r\n";
  MailWorld& world = fresh({{"alice", "a.grp"}}, {}, message + kept);
  world.unfold();
  world.sort();
  EXPECT_EQ(world.read("a.grp"), message);
  EXPECT_EQ(world.read("mail.dlu"), kept);
  EXPECT_EQ(world.handler.reports, std::vector<std::string>{});
}

TEST_F(MessageSortingPassTest, GroupNumbersPastTheTableMatchNothing) {
  MailWorld& world = fresh({}, {}, kBob);
  for (int i = 1; i < GroupTable::kSlots; ++i) world.addGroup("zz", "z.grp");
  // The loop above fills slots 1 to kSlots - 1 with a pattern kBob does not hold; this count then
  // reaches beyond them. Each of the two header lines gives two reports, and the pass still goes
  // on and keeps the message.
  world.groups.groupCount = 253.5f;
  world.sort();
  // Both header lines of the message are searched: "+OK" and "From: bob".
  const std::string report = "9 process mail.dlu";
  EXPECT_EQ(world.handler.reports,
            (std::vector<std::string>{report, report, report, report}));
  EXPECT_EQ(world.read("mail.dlu"), kBob);
  EXPECT_EQ(world.retained, 1);
}

// A group file that cannot be opened keeps its message in the mail file.
TEST_F(MessageSortingPassTest, KeepsAMessageWhoseGroupFileCannotBeOpened) {
  const struct {
    const char* what;
    std::string destination;
    std::string report;
  } cases[] = {
      {"a directory of that name", "adir", "75 process mail.dlu"},
      {"a missing directory", "nodir\\a.grp", "76 process mail.dlu"},
      // The pass's own files are open: it never writes them as group files.
      {"the work file", "GRPSIFT.WRK", "55 process mail.dlu"},
      {"the recovery record", "grpsift.JNL", "55 process mail.dlu"},
  };
  for (const auto& c : cases) {
    MailWorld& world = fresh({{"alice", c.destination}, {"bob", "bob.grp"}}, {},
                             kAlice + kBob);
    world.fake.makeDirectory("adir");
    world.sort();
    EXPECT_EQ(world.read("mail.dlu"), kAlice) << c.what;
    EXPECT_EQ(world.read("bob.grp"), kBob) << c.what;
    EXPECT_EQ(world.retained, 1) << c.what;
    EXPECT_EQ(world.moved, 1) << c.what;
    EXPECT_EQ(world.handler.reports, std::vector<std::string>{c.report})
        << c.what;
    expectWorkDone(c.what);
  }
}

TEST_F(MessageSortingPassTest, WithoutAWorkFileNoMessageIsMoved) {
  MailWorld& world = fresh({{"alice", "a.grp"}}, {}, kAlice + kBob);
  // A directory under the work file's name keeps that file from being opened. Alice's message must
  // then stay, and her group file must not even be created.
  world.fake.makeDirectory("grpsift.wrk");
  world.sort();
  EXPECT_EQ(world.read("mail.dlu"), kAlice + kBob);
  EXPECT_EQ(world.read("a.grp"), kMissing);
  EXPECT_EQ(world.moved, 0);
  EXPECT_EQ(world.handler.reports,
            std::vector<std::string>{"75 process mail.dlu"});
}

// The index of the first write to `name` among the writes of a clean run.
std::uint64_t firstWriteTo(const platform::FaultPlatform& faults,
                           const std::string& name) {
  // Counts from 1, as failAt() does, which leaves 0 to mean that the file was never written. With
  // an open, a write to another file and then a write to `name` in the log, the result is 2.
  std::uint64_t writes = 0;
  for (const auto& entry : faults.log()) {
    if (entry.kind != platform::Operation::Write) continue;
    ++writes;
    if (entry.name == name) return writes;
  }
  return 0;
}

class FailedAppendTest : public MessageSortingPassTest {
 protected:
  // A run whose first write to the group file passes half of its bytes on,
  // then fails with a full disk.
  MailWorld& failingAppend() {
    // This clean run has the same input as the failing one, so both make the same writes up to the
    // fault, and its log tells which write to break.
    sort({{"alice", "a.grp"}}, {{"a.grp", "old\r\n"}}, kBob + kAlice + kBob);
    const std::uint64_t k = firstWriteTo(world_->faults, "a.grp");
    EXPECT_NE(k, 0u);
    MailWorld& world = fresh({{"alice", "a.grp"}}, {{"a.grp", "old\r\n"}},
                             kBob + kAlice + kBob);
    world.faults.setPartialWrites(true);
    // Limited to writes, because k counts writes and no other operations.
    world.faults.failAt(k, 61,
                        platform::operations({platform::Operation::Write}));
    return world;
  }
};

TEST_F(FailedAppendTest, CutsTheMessageBackAndLeavesTheMailFile) {
  MailWorld& world = failingAppend();
  world.sort();
  EXPECT_EQ(world.read("a.grp"), "old\r\n");
  EXPECT_EQ(world.read("mail.dlu"), kBob + kAlice + kBob);
  EXPECT_NE(world.read("mail.$$$"), kMissing);
  EXPECT_EQ(world.read("grpsift.wrk"), kMissing);
  EXPECT_EQ(world.read("grpsift.jnl"), kMissing);
  EXPECT_EQ(world.handler.reports,
            std::vector<std::string>{"61 process mail.dlu"});
}

TEST_F(FailedAppendTest, CutsTheMessageBackWhenTheRunIsStopped) {
  MailWorld& world = failingAppend();
  world.handler.stopAtReport = 1;
  EXPECT_THROW(world.sort(), RunStopped);
  EXPECT_EQ(world.read("a.grp"), "old\r\n");
  EXPECT_EQ(world.read("mail.dlu"), kBob + kAlice + kBob);
  EXPECT_NE(world.read("mail.$$$"), kMissing);
  EXPECT_EQ(world.read("grpsift.jnl"), kMissing);
}

// A pass that does not replace "mail.dlu", whatever keeps it from doing so,
// takes back every message it appended, also those whole in their files
// long before: each group file holds what it held before the pass, one the
// pass made is gone, and every message is once in "mail.dlu". A group file
// changed in another way since is left as it is, and reported.
TEST_F(MessageSortingPassTest, APassThatDoesNotReplaceTakesBackItsAppends) {
  const Groups groups = {{"alice", "a.grp"}, {"bob", "b.grp"}};
  const Files before = {{"a.grp", "old\r\n"}};
  const std::string mail = kAlice + kBob + kAlice;
  struct Case {
    const char* what;
    platform::Operation failing;
    int code;
    bool changeA;
    std::vector<std::string> reports;
    std::string a;
  };
  const Case cases[] = {
      {"the replace refused",
       platform::Operation::ReplaceFile,
       58,
       false,
       {"58 process mail.dlu"},
       "old\r\n"},
      {"the flush before the replace failed",
       platform::Operation::SyncFiles,
       57,
       false,
       {"57 process mail.dlu"},
       "old\r\n"},
      {"a group file changed meanwhile",
       platform::Operation::ReplaceFile,
       58,
       true,
       {"58 process mail.dlu",
        "75 a.grp changed since grpsift.jnl, not cut back"},
       "new\r\n" + kAlice + kAlice},
  };
  for (const Case& c : cases) {
    MailWorld& world = fresh(groups, before, mail);
    world.faults.failAt(1, c.code, platform::operations({c.failing}));
    if (c.changeA) {
      world.faults.setBeforeOperation(
          [&world](std::uint64_t, platform::Operation kind) {
            if (kind != platform::Operation::ReplaceFile) return;
            std::string a = world.fake.readFile("a.grp");
            world.fake.writeFile("a.grp", "new" + a.substr(3));
          });
    }
    world.sort();
    EXPECT_EQ(world.handler.reports, c.reports) << c.what;
    EXPECT_EQ(world.read("mail.dlu"), mail) << c.what;
    EXPECT_EQ(world.read("a.grp"), c.a) << c.what;
    EXPECT_EQ(world.read("b.grp"), kMissing) << c.what;
    EXPECT_EQ(world.read("grpsift.jnl"), kMissing) << c.what;
  }
}

// A signal that comes while a pass takes back its appends stops the run,
// and the take-back is finished on the way out.
TEST_F(MessageSortingPassTest, ATakeBackStoppedByASignalIsFinishedOnTheWayOut) {
  MailWorld& world = fresh({{"alice", "a.grp"}, {"bob", "b.grp"}},
                           {{"a.grp", "old\r\n"}}, kAlice + kBob + kAlice);
  world.faults.failAt(1, 58,
                      platform::operations({platform::Operation::ReplaceFile}));
  world.faults.setBeforeOperation(
      [&world](std::uint64_t number, platform::Operation kind) {
        if (kind == platform::Operation::ReplaceFile) {
          world.faults.interruptFrom(number + 1, 15);
        }
      });
  EXPECT_THROW(world.sort(), RunStopped);
  EXPECT_EQ(world.read("a.grp"), "old\r\n");
  EXPECT_EQ(world.read("b.grp"), kMissing);
  EXPECT_EQ(world.read("grpsift.jnl"), kMissing);
  EXPECT_EQ(world.read("mail.dlu"), kAlice + kBob + kAlice);
}

// The record names every group file before any byte of the pass reaches
// it: each write or cut of a group file comes after the record's lines
// reached the disk, and the record's name in its directory; once "mail.dlu"
// is replaced and that is on the disk, the record goes.
TEST_F(MessageSortingPassTest, TheRecordIsOnTheDiskBeforeAGroupFileChanges) {
  std::string mail;
  for (int i = 0; i < 40; ++i) {
    mail += "+OK\r\nFrom: " + std::string(i % 3 == 0 ? "alice" : "bob") +
            "\r\n\r\n" + std::string(100 + 3000 * i, 'x') + "\r\n.\r\n";
  }
  MailWorld& world = fresh({{"alice", "a.grp"}, {"bob", "b.grp"}},
                           {{"a.grp", "old\r\n"}}, mail, kMovements[2]);
  world.sort();
  ASSERT_EQ(world.moved, 40);
  bool recordWritten = false;
  bool recordOnDisk = false;
  bool directoryOnDisk = false;
  int groupChanges = 0;
  std::string order;
  for (const auto& entry : world.faults.log()) {
    const bool change = entry.kind == platform::Operation::Write ||
                        entry.kind == platform::Operation::Truncate;
    if (entry.name == "grpsift.jnl") {
      if (entry.kind == platform::Operation::Write) {
        recordWritten = true;
        recordOnDisk = false;
      }
      if (entry.kind == platform::Operation::SyncFile) recordOnDisk = true;
      if (entry.kind == platform::Operation::SyncDirectory) {
        directoryOnDisk = true;
      }
    }
    if (change && (entry.name == "a.grp" || entry.name == "b.grp")) {
      ++groupChanges;
      EXPECT_TRUE(recordWritten && recordOnDisk && directoryOnDisk)
          << entry.number << " " << entry.name;
    }
    if (entry.kind == platform::Operation::ReplaceFile) order += "replace ";
    if (entry.kind == platform::Operation::SyncDirectory) {
      order += entry.name + " on disk ";
    }
    if (entry.kind == platform::Operation::DeleteFile &&
        entry.name == "grpsift.jnl") {
      order += "record deleted ";
    }
  }
  EXPECT_GT(groupChanges, 2);
  EXPECT_EQ(order,
            "grpsift.jnl on disk replace mail.dlu on disk record deleted "
            "grpsift.jnl on disk ");
  expectWorkDone("forty messages");
}

// Splits `text` into whole messages of `messages`, counting each one found;
// false when some part of it is no whole message.
bool wholeMessages(std::string_view text,
                   const std::vector<std::string>& messages,
                   std::map<std::size_t, int>& found) {
  while (!text.empty()) {
    std::size_t i = 0;
    while (i < messages.size() && !text.starts_with(messages[i])) ++i;
    if (i == messages.size()) return false;
    ++found[i];
    text.remove_prefix(messages[i].size());
  }
  return true;
}

// Every file operation of the pass failing in turn, with a read error or a
// full disk that takes half a block: each message ends up whole, once, in
// the mail file or in its group file, and a group file holds whole messages
// only. (Where a failure kept the pass from taking back its appends, the
// record it leaves is for the next run.)
TEST_F(MessageSortingPassTest, NoSingleFailureLosesMail) {
  // Message 3 spans several blocks of the channels' buffers, so that reads
  // and appends fail in its middle too.
  std::vector<std::string> messages;
  std::string mail;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    const std::string from = i % 3 == 0   ? "alice"
                             : i % 3 == 1 ? "bob"
                                          : "carol";
    std::string body = "body " + n + "\r\n";
    if (i == 3) {
      for (char c : {'p', 'q', 'r'}) body += std::string(1 << 20, c) + "\r\n";
    }
    messages.push_back("+OK " + n + "\r\nFrom: " + from + "\r\n\r\n" + body +
                       ".\r\n");
    mail += messages.back();
  }
  const Groups groups = {{"alice", "a.grp"}, {"bob", "b.grp"}};
  const Files before = {{"a.grp", "old a\r\n"}};
  sort(groups, before, mail);
  ASSERT_EQ(world_->moved, 8);
  const std::uint64_t count = world_->faults.operationCount();
  for (int code : {57, 61}) {
    for (std::uint64_t k = 1; k <= count; ++k) {
      MailWorld& world = fresh(groups, before, mail);
      world.faults.setPartialWrites(true);
      world.faults.failAt(k, code);
      world.sort();
      const std::string at = std::to_string(code) + " at " + std::to_string(k);
      std::map<std::size_t, int> found;
      std::string kept = world.read("mail.dlu");
      if (kept == kMissing) kept = world.read("mail.$$$");
      EXPECT_TRUE(wholeMessages(kept, messages, found)) << at;
      std::string a = world.read("a.grp");
      ASSERT_TRUE(a.starts_with("old a\r\n")) << at;
      EXPECT_TRUE(wholeMessages(std::string_view(a).substr(7), messages, found))
          << at;
      const std::string b = world.read("b.grp");
      if (b != kMissing) {
        EXPECT_TRUE(wholeMessages(b, messages, found)) << at;
      }
      EXPECT_EQ(found.size(), messages.size()) << at << "\n"
                                               << world.faults.logText();
      if (world.read("grpsift.jnl") == kMissing) {
        for (const auto& [i, times] : found) {
          EXPECT_EQ(times, 1) << at << ": message " << i;
        }
      }
    }
  }
}

TEST_F(MessageSortingPassTest, ShowsProgressAndCountsOnThePanel) {
  MailWorld& world = fresh({{"alice", "a.grp"}}, {}, kAlice + kBob);
  world.sort();
  const platform::ScreenModel& screen = world.fake.screen();
  // kAlice has 47 bytes and kBob 31, so row 9 must show 78 with a blank on each side.
  const std::string length =
      " " + std::to_string(kAlice.size() + kBob.size()) + " ";
  EXPECT_EQ(screen.rowText(9).substr(34, length.size()), length);
  EXPECT_EQ(screen.rowText(10).substr(34, 3), " 1 ");
  EXPECT_EQ(screen.rowText(11).substr(34, 3), " 1 ");
}

TEST_F(MessageSortingPassTest, AnnouncesInTerseModeAndSpeaks) {
  // The two kBob messages are announced as 1 and 2. kAlice moves between them without a line of
  // its own, so row 4 stays blank.
  MailWorld& world = fresh({{"alice", "a.grp"}}, {}, kBob + kAlice + kBob);
  world.options.terse = true;
  world.options.talk = true;
  // Must be open before the pass, which writes its speech here and closes the channel at its end,
  // so the text can be read back below.
  world.channels.openChannel("talk.txt", kTalkChannel, ChannelMode::Output);
  world.sort();
  const platform::ScreenModel& screen = world.fake.screen();
  EXPECT_EQ(screen.rowText(1).substr(0, 13), "Regular mail ");
  EXPECT_EQ(screen.rowText(2).substr(0, 4), " 1  ");
  EXPECT_EQ(screen.rowText(3).substr(0, 4), " 2  ");
  EXPECT_EQ(screen.rowText(4).substr(0, 4), "    ");
  EXPECT_EQ(world.read("talk.txt"), "regular mail\r\n 1\r\n 2\r\n");
}

}  // namespace
}  // namespace grpsift
