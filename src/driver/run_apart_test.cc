// Runs kept apart wherever their own files live: two runs in one current
// directory (its "grpsift.jnl" and "grpsift.wrk", its group files) with
// different mail directories, as two accounts sorted by one "grpsift.cfg"
// from cron; a mail directory named by another spelling of the current
// one; and two runs that each sort the other's current directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "mail/no_loss_invariant.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FaultPlatform;
using platform::Operation;
using platform::ScratchDirectory;

constexpr char kConfig[] =
    "2\r\nList-Id: <pets.example>\r\npets.grp\r\nSubject: cars\r\ncars.grp\r\n";
const std::string kEarlierPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: old\r\n\r\nkept\r\n.\r\n";

// Mail of one account: to each group, and one that stays.
std::string mailOf(const std::string& who) {
  return "+OK\r\nList-Id: <pets.example>\r\nSubject: " + who +
         "'s pet\r\n\r\npurr\r\n.\r\n" + "+OK\r\nSubject: cars of " + who +
         "\r\n\r\nvroom\r\n.\r\n" + "+OK\r\nSubject: for " + who +
         " alone\r\n\r\nstays\r\n.\r\n" +
         "+OK\r\nList-Id: <pets.example>\r\nSubject: " + who +
         "'s dog\r\n\r\nwoof\r\n.\r\n";
}
const std::string kAnnMail = mailOf("ann");
const std::string kBobMail = mailOf("bob");

// Every message of both accounts exactly once, whole: in one of `mails` or
// appended to one of `groups` (which held `before`); what broke that first.
std::string brokenPromise(const std::string& mails,
                          const std::map<std::string, std::string>& groups,
                          const std::map<std::string, std::string>& before) {
  std::vector<std::vector<std::string>> forms;
  for (const std::string& message :
       testing::splitMessages(kAnnMail + kBobMail)) {
    forms.push_back({message});
  }
  testing::MailFiles files;
  files.mail = mails;
  files.groupFiles = groups;
  return testing::checkNoLoss(forms, before, files);
}

// A whole run on `platform`, its console on a screen of its own; the exit
// status and, in `reports`, its report lines.
int runOn(platform::Platform& platform, const std::string& tail,
          std::vector<std::string>* reports = nullptr, RunSeams seams = {}) {
  FakePlatform screen;
  screen.setEndOfKeys(true);
  int status = 0;
  {
    grpsift::Run run(platform, screen, tail, seams);
    status = run.execute();
  }
  if (reports != nullptr) {
    const std::string& log = screen.streamLog();
    for (std::size_t at = log.find("Code "); at != std::string::npos;
         at = log.find("Code ", at + 1)) {
      reports->push_back(log.substr(at, log.find("<LE>", at) - at));
    }
  }
  return status;
}

// A whole run of the real platform on real files, in the current directory.
int runOnTheDisk(const std::string& tail, FaultPlatform::Hook hook = nullptr,
                 std::vector<std::string>* reports = nullptr,
                 RunSeams seams = {}) {
  platform::PosixOptions options;
  options.keepClosedFilesOpen = true;  // as the program runs
  platform::PosixPlatform posix(platform::PortMap{}, options);
  FaultPlatform faults(posix);
  faults.setBeforeOperation(std::move(hook));
  return runOn(faults, tail, reports, seams);
}

constexpr char kAnn[] = "-PL TERSE DIR[C:\\ANN]";
constexpr char kBob[] = "-PL TERSE DIR[C:\\BOB]";

// Both accounts' mail in their directories, the group files in the current
// one (the root).
std::unique_ptr<FakePlatform> twoAccounts() {
  auto fake = std::make_unique<FakePlatform>();
  fake->writeFile("grpsift.cfg", kConfig);
  fake->writeFile("pets.grp", kEarlierPets);
  fake->writeFile("C:\\ANN\\mail.dlu", kAnnMail);
  fake->writeFile("C:\\BOB\\mail.dlu", kBobMail);
  return fake;
}

std::string brokenPromise(const FakePlatform& fake) {
  std::map<std::string, std::string> groups;
  for (const char* name : {"pets.grp", "cars.grp"}) {
    if (fake.exists(name)) groups[name] = fake.readFile(name);
  }
  return brokenPromise(
      fake.readFile("C:\\ANN\\mail.dlu") + fake.readFile("C:\\BOB\\mail.dlu"),
      groups, {{"pets.grp", kEarlierPets}});
}

// Bob's run starts at every moment of Ann's, in the same current directory:
// before Ann's locks it sorts, after them it sorts; while Ann's run holds
// them (its recovery record live, its group files being appended to) Bob's
// is refused and touches nothing, neither Ann's record nor her group files
// nor his own mail. After both, and Bob's run again, every message of both
// accounts is there exactly once.
TEST(RunApartTest, ASecondRunInTheSameCurrentDirectoryKeepsOff) {
  std::uint64_t operations = 0;
  {
    auto fake = twoAccounts();
    FaultPlatform faults(*fake);
    ASSERT_EQ(runOn(faults, kAnn), 0);
    operations = faults.operationCount();
  }
  int refused = 0;
  for (std::uint64_t k = 1; k <= operations; ++k) {
    SCOPED_TRACE("Bob's run before Ann's operation " + std::to_string(k));
    auto fake = twoAccounts();
    FaultPlatform faults(*fake);
    int bobStatus = -1;
    std::vector<std::string> bobReports;
    std::string bobMailAfter;
    faults.setBeforeOperation([&](std::uint64_t number, Operation) {
      if (number != k) return;
      bobStatus = runOn(*fake, kBob, &bobReports);
      bobMailAfter = fake->readFile("C:\\BOB\\mail.dlu");
    });
    std::vector<std::string> annReports;
    EXPECT_EQ(runOn(faults, kAnn, &annReports), 0);
    EXPECT_EQ(annReports, std::vector<std::string>{});
    if (bobStatus != 0) {
      ++refused;
      EXPECT_EQ(bobStatus, kFailureStatus);
      EXPECT_EQ(bobReports, std::vector<std::string>{
                                "Code  70 Permission denied current "
                                "directory locked by another program"});
      EXPECT_EQ(bobMailAfter, kBobMail);
      EXPECT_EQ(runOn(*fake, kBob), 0);
    }
    EXPECT_EQ(brokenPromise(*fake), "");
    EXPECT_FALSE(fake->exists("grpsift.jnl"));
    EXPECT_FALSE(fake->exists("grpsift.wrk"));
  }
  // Ann's run holds the current directory for most of its operations.
  EXPECT_GT(refused, 0);
}

// A mail directory that is the current one, spelled in any way, is one
// directory with one lock: a second lock of it would be refused by the
// first, and the run would keep itself out.
TEST(RunApartTest, TheCurrentDirectoryNamedAsTheMailDirectoryIsLockedOnce) {
  for (const char* dir : {"", "DIR[C:\\]", "DIR[.]", "DIR[]"}) {
    SCOPED_TRACE(dir);
    FakePlatform fake;
    fake.writeFile("grpsift.cfg", kConfig);
    fake.writeFile("mail.dlu", kAnnMail);
    std::vector<std::string> reports;
    EXPECT_EQ(runOn(fake, std::string("-PL TERSE ") + dir, &reports), 0);
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_TRUE(fake.exists("cars.grp"));
  }
  // On real files also through a link to it, which only its identity shows.
  ScratchDirectory scratch;
  std::filesystem::create_directory_symlink(".", "here");
  for (const std::string& dir :
       {"DIR[" + platform::upper(scratch.path()) + "]", std::string("DIR[.]"),
        std::string("DIR[HERE]")}) {
    SCOPED_TRACE(dir);
    ScratchDirectory::write("grpsift.cfg", kConfig);
    ScratchDirectory::write("mail.dlu", kAnnMail);
    std::filesystem::remove("cars.grp");
    std::vector<std::string> reports;
    EXPECT_EQ(runOnTheDisk("-PL TERSE " + dir, nullptr, &reports), 0);
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_TRUE(ScratchDirectory::exists("cars.grp"));
  }
}

// Waits up to `milliseconds` for a byte on `fd`.
void awaitByte(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) == 1) {
    char byte = 0;
    [[maybe_unused]] ssize_t got = ::read(fd, &byte, 1);
  }
}

// Two real processes at once: one in "c" sorting the mail of "d", the other
// in "d" sorting the mail of "c". Each, once it asks for its second lock,
// lets the other go on as far as its own second lock. Were each run to take
// its own mail directory first, each would hold one lock and wait for the
// other's until both gave up; in one order for both, one waits for the
// other's end, and both sort.
TEST(RunApartTest, RunsThatSortEachOthersCurrentDirectoryBothSort) {
  ScratchDirectory scratch;
  for (const char* dir : {"c", "d"}) {
    ScratchDirectory::makeDirectory(dir);
    ScratchDirectory::write(std::string(dir) + "/grpsift.cfg", kConfig);
    ScratchDirectory::write(std::string(dir) + "/pets.grp", kEarlierPets);
  }
  ScratchDirectory::write("d/mail.dlu", kAnnMail);
  ScratchDirectory::write("c/mail.dlu", kBobMail);
  int toC[2];
  int toD[2];
  ASSERT_EQ(::pipe(toC), 0);
  ASSERT_EQ(::pipe(toD), 0);
  RunSeams seams;
  seams.lockWaitMilliseconds = 2000;
  auto start = [&](const char* here, const char* other, int ownPipe,
                   int otherPipe) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(here) != 0) ::_exit(100);
    int locks = 0;
    const int status = runOnTheDisk(
        "-PL TERSE DIR[" + platform::upper(scratch.path()) + "\\" +
            platform::upper(other) + "]",
        [&](std::uint64_t, Operation kind) {
          if (kind != Operation::LockDirectory || ++locks != 2) return;
          [[maybe_unused]] ssize_t sent = ::write(otherPipe, "!", 1);
          awaitByte(ownPipe, 5000);
        },
        nullptr, seams);
    ::_exit(status);
  };
  const pid_t inC = start("c", "d", toC[0], toD[1]);
  const pid_t inD = start("d", "c", toD[0], toC[1]);
  ASSERT_GT(inC, 0);
  ASSERT_GT(inD, 0);
  for (pid_t child : {inC, inD}) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status;
  }
  for (int fd : {toC[0], toC[1], toD[0], toD[1]}) ::close(fd);
  std::map<std::string, std::string> groups;
  for (const char* name :
       {"c/pets.grp", "c/cars.grp", "d/pets.grp", "d/cars.grp"}) {
    if (ScratchDirectory::exists(name)) {
      groups[name] = ScratchDirectory::read(name);
    }
  }
  EXPECT_EQ(
      brokenPromise(
          ScratchDirectory::read("c/mail.dlu") +
              ScratchDirectory::read("d/mail.dlu"),
          groups, {{"c/pets.grp", kEarlierPets}, {"d/pets.grp", kEarlierPets}}),
      "");
}

}  // namespace
}  // namespace grpsift
