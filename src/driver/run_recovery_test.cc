// A run after one that was killed while it sorted: what the killed run left
// (group files with messages appended, its recovery record "grpsift.jnl",
// "mail.dlu" not yet replaced) and what the next run makes of it, for each
// way the files may have changed in between, and for a kill of the
// recovery itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "mail/no_loss_invariant.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FaultPlatform;
using platform::Operation;

constexpr char kConfig[] =
    "2\r\nList-Id: <pets.example>\r\npets.grp\r\nSubject: cars\r\ncars.grp\r\n";
const std::string kEarlierPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: old\r\n\r\nkept\r\n.\r\n";
const std::string kPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: new\r\n\r\npets\r\n.\r\n";
const std::string kCars = "+OK\r\nSubject: cars\r\n\r\nvroom\r\n.\r\n";
const std::string kOther = "+OK\r\nSubject: other\r\n\r\nstays\r\n.\r\n";
const std::string kMail = kPets + kCars + kOther;

const std::string kCutBackNotice = "grpsift.jnl: 2 group files cut back";
const std::string kOneCutBackNotice = "grpsift.jnl: 1 group file cut back";

class RunRecoveryTest : public ::testing::Test {
 protected:
  RunRecoveryTest() { fresh(); }

  // The files before the killed run.
  void fresh() {
    fake_ = std::make_unique<FakePlatform>();
    fake_->setEndOfKeys(true);
    fake_->writeFile("grpsift.cfg", kConfig);
    fake_->writeFile("mail.dlu", kMail);
    fake_->writeFile("pets.grp", kEarlierPets);
  }

  // The number of the last operation of `kind` on `name` in a run without
  // failures on these files (which it leaves as they were): of the sorting
  // pass, for the replace and the flush of the directory.
  std::uint64_t operationOf(Operation kind, const std::string& name) {
    FakePlatform scratch;
    scratch.setEndOfKeys(true);
    scratch.writeFile("grpsift.cfg", kConfig);
    scratch.writeFile("mail.dlu", kMail);
    scratch.writeFile("pets.grp", kEarlierPets);
    FaultPlatform faults(scratch);
    grpsift::Run run(faults, scratch, "-PL TERSE");
    EXPECT_EQ(run.execute(), 0);
    std::uint64_t last = 0;
    for (const auto& entry : faults.log()) {
      if (entry.kind == kind && entry.name == name) last = entry.number;
    }
    EXPECT_NE(last, 0u) << platform::operationName(kind) << " " << name;
    return last;
  }

  // A run killed just before its operation number `k`: from there on
  // nothing more reaches the files, as after a SIGKILL.
  void killedAt(std::uint64_t k) {
    FaultPlatform faults(*fake_);
    faults.failFrom(k, platform::kDeviceIoError);
    grpsift::Run run(faults, *fake_, "-PL TERSE");
    run.execute();
    fake_->clearStreamLog();
  }

  // A run killed as its sorting pass was about to replace "mail.dlu":
  // every message moved is in its group file, and still in "mail.dlu".
  void killedBeforeTheReplace() {
    killedAt(operationOf(Operation::ReplaceFile, "mail.$$$ -> mail.dlu"));
    ASSERT_TRUE(fake_->exists("grpsift.jnl"));
    ASSERT_EQ(read("pets.grp"), kEarlierPets + kPets);
    ASSERT_EQ(read("cars.grp"), kCars);
    ASSERT_EQ(read("mail.dlu"), kMail);
  }

  int runAgain() {
    grpsift::Run run(*fake_, *fake_, "-PL TERSE");
    return run.execute();
  }

  // The report lines and the notices of recovery of the last run, in order,
  // as printed (without their line ends).
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    const std::string& log = fake_->streamLog();
    for (std::size_t at = 0; at < log.size(); ++at) {
      if (log.compare(at, 5, "Code ") == 0 ||
          log.compare(at, 12, "grpsift.jnl:") == 0) {
        const std::size_t end = log.find("<LE>", at);
        found.push_back(log.substr(at, end - at));
        at = end;
      }
    }
    return found;
  }

  std::string read(const std::string& name) const {
    return fake_->exists(name) ? fake_->readFile(name) : "<missing>";
  }

  std::unique_ptr<FakePlatform> fake_;
};

// The files after the next run: every message once, whole.
TEST_F(RunRecoveryTest, TakesBackWhatTheKilledRunAppendedThenSorts) {
  killedBeforeTheReplace();
  EXPECT_EQ(runAgain(), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{kCutBackNotice});
  EXPECT_EQ(read("pets.grp"), kEarlierPets + kPets);
  EXPECT_EQ(read("cars.grp"), kCars);
  EXPECT_EQ(read("mail.dlu"), kOther);
  EXPECT_EQ(read("grpsift.jnl"), "<missing>");
}

// A kill after the replace: the sorted mail is in "mail.dlu" and the moved
// messages in their group files; the record only goes.
TEST_F(RunRecoveryTest, ARecordOfAPassThatReplacedTheMailFileOnlyGoes) {
  killedAt(operationOf(Operation::SyncDirectory, "mail.dlu"));
  ASSERT_TRUE(fake_->exists("grpsift.jnl"));
  ASSERT_EQ(read("mail.dlu"), kOther);
  EXPECT_EQ(runAgain(), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{});
  EXPECT_EQ(read("pets.grp"), kEarlierPets + kPets);
  EXPECT_EQ(read("cars.grp"), kCars);
  EXPECT_EQ(read("mail.dlu"), kOther);
  EXPECT_EQ(read("grpsift.jnl"), "<missing>");
}

// What changed between the kill and the next run, and what the next run
// then does: a record it cannot read is kept and nothing is touched; a file
// changed in another way is left as it is and named, a duplicate possible
// there, never a loss.
TEST_F(RunRecoveryTest, WhatChangedSinceTheKillIsLeftAsItIsAndReported) {
  const std::string kUnreadable =
      "Code  59 Bad record length grpsift.jnl cannot be read, nothing cut "
      "back";
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> change;
    int status;
    std::vector<std::string> lines;
    std::string pets;
    std::string cars;
    std::string mail;
    bool recordKept;
  };
  auto record = [](FakePlatform& fake) { return fake.readFile("grpsift.jnl"); };
  const Case cases[] = {
      {"a byte of the record changed",
       [&](FakePlatform& fake) {
         std::string text = record(fake);
         text[text.size() / 2] ^= 1;
         fake.writeFile("grpsift.jnl", text);
       },
       kFailureStatus,
       {kUnreadable},
       kEarlierPets + kPets,
       kCars,
       kMail,
       true},
      {"the record cut short in its first write",
       [&](FakePlatform& fake) {
         fake.writeFile("grpsift.jnl", record(fake).substr(0, 40));
       },
       kFailureStatus,
       {kUnreadable},
       kEarlierPets + kPets,
       kCars,
       kMail,
       true},
      {"the record's last entry cut short, as a stop in its write leaves it",
       [&](FakePlatform& fake) {
         const std::string text = record(fake);
         fake.writeFile("grpsift.jnl", text.substr(0, text.size() - 5));
       },
       0,
       {kOneCutBackNotice},
       kEarlierPets + kPets,
       kCars + kCars,
       kOther,
       false},
      {"mail.dlu cut shorter",
       [](FakePlatform& fake) { fake.writeFile("mail.dlu", kPets); },
       kFailureStatus,
       {"Code  75 Path/File access error mail.dlu changed since grpsift.jnl, "
        "nothing cut back"},
       kEarlierPets + kPets + kPets,
       kCars,
       "",
       false},
      {"mail.dlu replaced by another file",
       [](FakePlatform& fake) {
         fake.deleteFile("mail.dlu");
         fake.writeFile("mail.dlu", kOther);
       },
       0,
       {},
       kEarlierPets + kPets,
       kCars,
       kOther,
       false},
      {"a group file replaced by another",
       [](FakePlatform& fake) {
         const std::string pets = fake.readFile("pets.grp");
         fake.deleteFile("pets.grp");
         fake.writeFile("pets.grp", pets);
       },
       kFailureStatus,
       {"Code  75 Path/File access error pets.grp changed since grpsift.jnl, "
        "not cut back",
        kOneCutBackNotice},
       kEarlierPets + kPets + kPets,
       kCars,
       kOther,
       false},
      {"a group file's earlier messages changed",
       [](FakePlatform& fake) {
         std::string pets = fake.readFile("pets.grp");
         pets.replace(pets.find("old"), 3, "OLD");
         fake.writeFile("pets.grp", pets);
       },
       kFailureStatus,
       {"Code  75 Path/File access error pets.grp changed since grpsift.jnl, "
        "not cut back",
        kOneCutBackNotice},
       "+OK\r\nList-Id: <pets.example>\r\nSubject: OLD\r\n\r\nkept\r\n.\r\n" +
           kPets + kPets,
       kCars,
       kOther,
       false},
      {"a group file removed",
       [](FakePlatform& fake) { fake.deleteFile("cars.grp"); },
       0,
       {kOneCutBackNotice},
       kEarlierPets + kPets,
       kCars,
       kOther,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    killedBeforeTheReplace();
    c.change(*fake_);
    EXPECT_EQ(runAgain(), c.status);
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(read("pets.grp"), c.pets);
    EXPECT_EQ(read("cars.grp"), c.cars);
    EXPECT_EQ(read("mail.dlu"), c.mail);
    EXPECT_EQ(fake_->exists("grpsift.jnl"), c.recordKept);
  }
}

// The recovery killed at each of its operations, then one more run: the
// cut backs, each forced to the disk, come before the record goes, so that
// whatever a kill leaves, the next run finds the record and finishes.
TEST_F(RunRecoveryTest, ARecoveryKilledAnywhereIsFinishedByTheNextRun) {
  killedBeforeTheReplace();
  std::uint64_t operations = 0;
  {
    FaultPlatform faults(*fake_);
    EXPECT_EQ(grpsift::Run(faults, *fake_, "-PL TERSE").execute(), 0);
    operations = faults.operationCount();
  }
  ASSERT_GT(operations, 10u);
  for (std::uint64_t k = 1; k <= operations; ++k) {
    SCOPED_TRACE("killed at " + std::to_string(k));
    fresh();
    killedBeforeTheReplace();
    killedAt(k);
    EXPECT_EQ(runAgain(), 0);
    testing::MailFiles files{
        read("mail.dlu"),
        fake_->exists("mail.$$$"),
        read("mail.$$$"),
        {{"pets.grp", read("pets.grp")}, {"cars.grp", read("cars.grp")}}};
    EXPECT_EQ(testing::checkNoLoss({{kPets}, {kCars}, {kOther}},
                                   {{"pets.grp", kEarlierPets}}, files),
              "");
    EXPECT_FALSE(fake_->exists("grpsift.jnl"));
  }
}

}  // namespace
}  // namespace grpsift
