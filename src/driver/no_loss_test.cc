// No message is lost, whichever file operation fails: whole runs of the
// program ("-PL TERSE") on a platform that fails the k-th operation, for
// every k and every kind of failure, then the no-loss check on the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "mail/no_loss_invariant.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"
#include "terminal/terminal_screen.h"

namespace grpsift {
namespace {

using platform::ErrorCode;
using platform::FakePlatform;
using platform::FaultPlatform;
using platform::Operation;
using platform::operations;
using platform::OperationSet;
using testing::MailFiles;

// Four groups, two of them sharing a file; "cars news" only matches once the
// folded subject is unfolded.
constexpr char kConfig[] =
    "4\r\n"
    "List-Id: <pets.example>\r\npets.txt\r\n"
    "cars news\r\ncars.txt\r\n"
    "X-Shared: yes\r\nshared.txt\r\n"
    "X-Also-Shared\r\nshared.txt\r\n";
const std::vector<std::string> kGroupFiles = {"pets.txt", "cars.txt",
                                              "shared.txt"};
// Earlier content, ending in an end-of-file mark that an append writes over.
const std::string kEarlierPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: old\r\n\r\nkept\r\n.\r\n\x1a";

// `count` messages of five shapes: to a group, folded onto a group's
// pattern, folded with no match, to a shared file, and one with awkward
// bytes (a 0 byte, a lone LF, an inner 0x1A, a long line, a body line that
// passes the header test right before its "."). Then one with no header,
// and last, with `undecidedLast`, one that the input ends while it is still
// undecided: header lines only, no ".", no line end. Each message's body
// has `bodyLines` more lines of some 90 bytes.
std::string fixtureMail(int count, bool undecidedLast = true,
                        int bodyLines = 0) {
  std::string mail;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    mail += "+OK " + n + " octets\r\nFrom: sender" + n + "@example.org\r\n";
    switch (i % 5) {
      case 0:
        mail += "List-Id: <pets.example>\r\nSubject: cat " + n + "\r\n";
        break;
      case 1:
        mail += "Subject: cars\r\n   news " + n + "   \r\n";
        break;
      case 2:
        mail += "To: a@example.org,\r\n\tb@example.org\r\nSubject: hi " + n +
                "\r\n";
        break;
      case 3:
        mail += "X-Shared: yes\r\nSubject: shared " + n + "\r\n";
        break;
      case 4:
        mail += "X-Also-Shared: 1\r\nCc: c@example.org\r\n";
        break;
    }
    mail += "\r\nBody line of " + n + "\r\n";
    for (int line = 0; line < bodyLines; ++line) {
      mail += "line " + std::to_string(line) + " of message " + n + ": " +
              std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    if (i % 5 == 4) {
      static constexpr char kAwkward[] =
          "zero\0byte, lone\nLF, inner \x1a mark\r\n";
      mail.append(kAwkward, sizeof kAwkward - 1);
      mail += std::string(3000 + i, 'x') + "\r\n";
      mail += "Note: ends here\r\n";
    }
    mail += ".\r\n";
  }
  mail += "no header at all\r\n.\r\n";
  if (undecidedLast) {
    mail += "+OK last\r\nFrom: last@example.org\r\nSubject: undecided";
  }
  return mail;
}

MailFiles filesOf(const FakePlatform& fake) {
  MailFiles files;
  files.mail = fake.readFile("mail.dlu");
  files.leftBeside = fake.exists("mail.$$$");
  files.leftover = fake.readFile("mail.$$$");
  for (const std::string& name : kGroupFiles) {
    if (fake.exists(name)) files.groupFiles[name] = fake.readFile(name);
  }
  return files;
}

// Failures reported in a run: the report lines ("Code" at a line start).
std::size_t reportCount(const std::string& streamLog) {
  std::size_t count = 0;
  for (std::size_t at = streamLog.find("Code "); at != std::string::npos;
       at = streamLog.find("Code ", at + 1)) {
    if (at == 0 || streamLog.compare(at - 4, 4, "<LE>") == 0 ||
        streamLog[at - 1] == '>') {
      ++count;
    }
  }
  return count;
}

// A failure kind: the operations it hits and the code they give.
struct FailureKind {
  const char* name;
  OperationSet kinds;
  ErrorCode code;
};

const FailureKind kFailureKinds[] = {
    {"open 53", operations({Operation::OpenFile}), platform::kFileNotFound},
    {"open 75", operations({Operation::OpenFile}),
     platform::kPathFileAccessError},
    {"read 57", operations({Operation::Read}), platform::kDeviceIoError},
    {"write 61", operations({Operation::Write}), platform::kDiskFull},
    {"close 61", operations({Operation::Close}), platform::kDiskFull},
    {"close 57", operations({Operation::Close}), platform::kDeviceIoError},
    {"delete 75", operations({Operation::DeleteFile}),
     platform::kPathFileAccessError},
    {"check 75", operations({Operation::CheckReplace}),
     platform::kPathFileAccessError},
    {"sync 57", operations({Operation::SyncFiles}), platform::kDeviceIoError},
    {"replace 58", operations({Operation::ReplaceFile}),
     platform::kFileAlreadyExists},
    {"directory sync 57", operations({Operation::SyncDirectory}),
     platform::kDeviceIoError},
    {"lock 70", operations({Operation::LockDirectory}),
     platform::kPermissionDenied},
    {"any 57", platform::kAllOperations, platform::kDeviceIoError},
};

enum class Plan { Single, Pair, FromOn };
constexpr Plan kPlans[] = {Plan::Single, Plan::Pair, Plan::FromOn};
const char* planName(Plan plan) {
  switch (plan) {
    case Plan::Single:
      return "k";
    case Plan::Pair:
      return "k and k+1";
    case Plan::FromOn:
      return "k and on";
  }
  return "?";
}

void applyPlan(FaultPlatform& fault, Plan plan, std::uint64_t k,
               const FailureKind& kind) {
  switch (plan) {
    case Plan::Single:
      fault.failAt(k, kind.code, kind.kinds);
      break;
    case Plan::Pair:
      fault.failBetween(k, k + 1, kind.code, kind.kinds);
      break;
    case Plan::FromOn:
      fault.failFrom(k, kind.code, kind.kinds);
      break;
  }
}

// The sanitizer build runs every stride-th k only, so that it stays within
// minutes; the stride is its own compile definition.
std::uint64_t sweepStride() {
#ifdef GRPSIFT_FAULT_SWEEP_STRIDE
  return GRPSIFT_FAULT_SWEEP_STRIDE;
#else
  return 1;
#endif
}

// Tallies of a sweep, printed at its end: the runs, those that left every
// message exactly once and whole (as far as the rules of each ask), and the
// copies too many and the pieces of messages found: those that the runs
// which had to leave their record left (for the next run to take back), and
// those found after the next run.
struct Tally {
  std::uint64_t runs = 0;
  std::uint64_t held = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t fragments = 0;
  std::uint64_t duplicatesAfter = 0;
  std::uint64_t fragmentsAfter = 0;
  // What `count` broke, tallied; `afterTheNextRun` for the files a next run
  // left.
  std::string add(const testing::MailCount& count,
                  bool afterTheNextRun = false) {
    (afterTheNextRun ? duplicatesAfter : duplicates) += count.duplicates;
    (afterTheNextRun ? fragmentsAfter : fragments) += count.fragments;
    return count.broken;
  }
  // One run more, which held when `ok`; else the test fails, with what
  // `describe` streams into the message.
  template <typename Describe>
  void note(bool ok, const Describe& describe) {
    ++runs;
    if (ok) {
      ++held;
      return;
    }
    ::testing::Message message;
    describe(message);
    ADD_FAILURE() << message;
  }
  std::string counts() const {
    return std::to_string(duplicates) + " duplicates, " +
           std::to_string(fragments) + " fragments left with a record; " +
           std::to_string(duplicatesAfter) + " duplicates, " +
           std::to_string(fragmentsAfter) + " fragments after the next run";
  }
  void print(const char* what, std::uint64_t operationsCounted) const {
    std::printf(
        "%s: %llu operations, %llu runs with an injected failure, "
        "invariant held in %llu; %s\n",
        what, static_cast<unsigned long long>(operationsCounted),
        static_cast<unsigned long long>(runs),
        static_cast<unsigned long long>(held), counts().c_str());
  }
};

// The mail of a sweep and the acceptable forms of each of its messages.
struct Workload {
  std::string mail;
  std::vector<std::vector<std::string>> forms;
};

// Each input message as it was and as the unfolding pass writes it: the
// latter from a clean run with no groups, which retains everything.
Workload workloadOf(std::string mail) {
  FakePlatform fake;
  fake.writeFile("grpsift.cfg", "0\r\n");
  fake.writeFile("mail.dlu", mail);
  grpsift::Run run(fake, fake, "-PL TERSE");
  EXPECT_EQ(run.execute(), 0);
  const std::vector<std::string> original = testing::splitMessages(mail);
  const std::vector<std::string> unfolded =
      testing::splitMessages(fake.readFile("mail.dlu"));
  EXPECT_EQ(original.size(), unfolded.size());
  Workload workload{std::move(mail), {}};
  for (std::size_t i = 0; i < original.size(); ++i) {
    workload.forms.push_back({original[i]});
    if (i < unfolded.size() && unfolded[i] != original[i]) {
      workload.forms.back().push_back(unfolded[i]);
    }
  }
  return workload;
}

const std::map<std::string, std::string> kGroupsBefore = {
    {"pets.txt", kEarlierPets}};

enum class Where { InMemory, RealFiles };

struct Outcome {
  int status = -1;
  std::uint64_t operationsCounted = 0;
  MailFiles files;
  // The run left its recovery record: it could not take back what it
  // appended, and the next run must.
  bool recordLeft = false;
  std::string log;
  std::vector<FaultPlatform::LogEntry> entries;
  int restores = -1;      // in memory only
  std::string streamLog;  // in memory only
  // In memory: the files after one more run without failures, which must
  // not lose what the failed run left either.
  MailFiles afterNextRun;
};

using PlanSetter = std::function<void(FaultPlatform&)>;

Outcome runInMemory(const Workload& workload, const PlanSetter& plan,
                    RunSeams seams, const std::string& tail) {
  FakePlatform fake;
  fake.setEndOfKeys(true);
  fake.writeFile("grpsift.cfg", kConfig);
  fake.writeFile("mail.dlu", workload.mail);
  for (const auto& [name, content] : kGroupsBefore) {
    fake.writeFile(name, content);
  }
  FaultPlatform fault(fake);
  fault.setPartialWrites(true);
  plan(fault);
  Outcome outcome;
  {
    grpsift::Run run(fault, fake, tail, seams);
    outcome.status = run.execute();
  }
  outcome.operationsCounted = fault.operationCount();
  outcome.files = filesOf(fake);
  outcome.recordLeft = fake.exists("grpsift.jnl");
  outcome.log = fault.logText();
  outcome.entries = fault.log();
  outcome.restores = fake.restoreCount();
  outcome.streamLog = fake.streamLog();
  {
    grpsift::Run next(fake, fake, tail);
    next.execute();
  }
  outcome.afterNextRun = filesOf(fake);
  return outcome;
}

// The same on real files in a scratch directory, the console on /dev/null.
Outcome runOnRealFiles(const Workload& workload, const PlanSetter& plan,
                       RunSeams seams, const std::string& tail) {
  // A lock refused on purpose is not waited for: the wait is real here.
  seams.lockWaitMilliseconds = 0;
  using platform::ScratchDirectory;
  ScratchDirectory scratch;
  ScratchDirectory::write("grpsift.cfg", kConfig);
  ScratchDirectory::write("mail.dlu", workload.mail);
  for (const auto& [name, content] : kGroupsBefore) {
    ScratchDirectory::write(name, content);
  }
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Outcome outcome;
  {
    terminal::TerminalScreen terminal(input, output);
    // No sync at close: the sweep makes thousands of runs.
    platform::PosixOptions options{false, input, output};
    options.terminal = &terminal;
    platform::PosixPlatform posix(platform::PortMap{}, options);
    FaultPlatform fault(posix);
    fault.setPartialWrites(true);
    plan(fault);
    {
      grpsift::Run run(fault, terminal, tail, seams);
      outcome.status = run.execute();
    }
    outcome.operationsCounted = fault.operationCount();
    outcome.log = fault.logText();
    outcome.entries = fault.log();
  }
  ::close(input);
  ::close(output);
  outcome.files.mail = ScratchDirectory::read("mail.dlu");
  outcome.recordLeft = ScratchDirectory::exists("grpsift.jnl");
  outcome.files.leftBeside = ScratchDirectory::exists("mail.$$$");
  outcome.files.leftover = ScratchDirectory::read("mail.$$$");
  for (const std::string& name : kGroupFiles) {
    if (ScratchDirectory::exists(name)) {
      outcome.files.groupFiles[name] = ScratchDirectory::read(name);
    }
  }
  return outcome;
}

// The messages that stay undecided longest (no group matches their
// headers) have their held lines go to the work file on the disk, the
// others keep them in memory: the sweeps reach both.
RunSeams sweepSeams() {
  RunSeams seams;
  seams.workMemoryBound = 64;
  return seams;
}

Outcome runOn(Where where, const Workload& workload, const PlanSetter& plan,
              RunSeams seams = sweepSeams(),
              const std::string& tail = "-PL TERSE") {
  return where == Where::InMemory ? runInMemory(workload, plan, seams, tail)
                                  : runOnRealFiles(workload, plan, seams, tail);
}

testing::MailCount countIn(const Workload& workload, const MailFiles& files,
                           testing::NoLossRules rules) {
  return testing::countMail(workload.forms, kGroupsBefore, files, rules);
}

std::string check(const Workload& workload, const Outcome& outcome,
                  testing::NoLossRules rules = {}) {
  return countIn(workload, outcome.files, rules).broken;
}

// What a failed or stopped run may leave besides every message once,
// whole: where it could not take back what it appended (on a disk on which
// not even a cut works), and so left its recovery record for the next run,
// messages both in a group file and in "mail.dlu", and part of one at a
// group file's end.
testing::NoLossRules leftBy(bool recordLeft) {
  testing::NoLossRules rules;
  rules.duplicates = recordLeft;
  rules.partialLastAppend = recordLeft;
  return rules;
}

// 1 when a failure was reported, else 0; on real files, whose console is
// not kept, either.
bool honestStatus(Where where, const Outcome& outcome) {
  if (where == Where::RealFiles) {
    return outcome.status == 0 || outcome.status == kFailureStatus;
  }
  return outcome.status ==
         (reportCount(outcome.streamLog) > 0 ? kFailureStatus : 0);
}

// How many operations of the clean run `kind` can fail.
std::uint64_t operationsOfKind(
    const FailureKind& kind, const std::vector<FaultPlatform::LogEntry>& log) {
  std::uint64_t count = 0;
  for (const FaultPlatform::LogEntry& entry : log) {
    if (kind.kinds & operations({entry.kind})) ++count;
  }
  return count;
}

// What a run with injected failures broke, "" when nothing: every message
// once, whole (as far as what it left allows), and in memory also after
// the next run, which takes back what a dead disk kept this one from
// taking back; no fatal stop below a million failures, the status tells
// whether a failure was reported, and a run that ends makes a bounded
// number of operations.
std::string brokenByFailures(Where where, const Workload& workload,
                             const Outcome& clean, const Outcome& outcome,
                             Tally& tally) {
  std::string broken =
      tally.add(countIn(workload, outcome.files, leftBy(outcome.recordLeft)));
  if (broken.empty() && where == Where::InMemory) {
    broken = tally.add(countIn(workload, outcome.afterNextRun, {}), true);
    if (!broken.empty()) broken = "the next run: " + broken;
  }
  const bool ended =
      honestStatus(where, outcome) &&
      outcome.operationsCounted <= 2 * clean.operationsCounted + 100;
  if (broken.empty() && !ended) broken = "run did not end";
  if (broken.empty() && where == Where::InMemory && outcome.restores != 1) {
    broken = "terminal restored " + std::to_string(outcome.restores) + " times";
  }
  return broken;
}

// Every failure kind, every plan, every k (every stride-th under the
// sanitizers): the invariant holds and the run ends.
void sweepEveryOperation(Where where, const Workload& workload,
                         const char* what) {
  const Outcome clean = runOn(where, workload, [](FaultPlatform&) {});
  ASSERT_EQ(check(workload, clean), "");
  Tally tally;
  for (const FailureKind& kind : kFailureKinds) {
    const std::uint64_t count = operationsOfKind(kind, clean.entries);
    ASSERT_GT(count, 0u) << kind.name;
    for (Plan plan : kPlans) {
      for (std::uint64_t k = 1; k <= count; k += sweepStride()) {
        const Outcome outcome = runOn(where, workload, [&](FaultPlatform& f) {
          applyPlan(f, plan, k, kind);
        });
        const std::string broken =
            brokenByFailures(where, workload, clean, outcome, tally);
        tally.note(broken.empty(), [&](::testing::Message& message) {
          message << what << ": " << kind.name << ", " << planName(plan)
                  << ", k=" << k << ": " << broken << " (status "
                  << outcome.status << ")\n"
                  << outcome.log;
        });
      }
    }
  }
  tally.print(what, clean.operationsCounted);
  EXPECT_EQ(tally.held, tally.runs);
}

const Workload& fixture() {
  static const Workload* const workload =
      new Workload(workloadOf(fixtureMail(30)));
  return *workload;
}
const Workload& smallFixture() {
  static const Workload* const workload =
      new Workload(workloadOf(fixtureMail(10)));
  return *workload;
}

TEST(NoLossTest, CleanRunSortsTheFixture) {
  const Outcome clean =
      runOn(Where::InMemory, fixture(), [](FaultPlatform&) {});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(check(fixture(), clean), "");
  EXPECT_FALSE(clean.files.leftBeside);
  // 6 of each shape; the 6 without a match, the one without a header and the
  // undecided last one stay.
  EXPECT_EQ(testing::splitMessages(clean.files.mail).size(), 8u);
  EXPECT_EQ(
      testing::splitMessages(clean.files.groupFiles.at("shared.txt")).size(),
      12u);
  EXPECT_EQ(
      testing::splitMessages(clean.files.groupFiles.at("cars.txt")).size(), 6u);
  EXPECT_EQ(
      testing::splitMessages(clean.files.groupFiles.at("pets.txt")).size(), 7u);
}

TEST(NoLossTest, RealFilesEndAsTheInMemoryOnesDo) {
  for (const PlanSetter& plan : std::vector<PlanSetter>{
           [](FaultPlatform&) {},
           [](FaultPlatform& f) {
             f.failAt(3, platform::kDiskFull, operations({Operation::Write}));
           },
           [](FaultPlatform& f) {
             f.failAt(2, platform::kFileAlreadyExists,
                      operations({Operation::ReplaceFile}));
           }}) {
    const Outcome memory = runOn(Where::InMemory, smallFixture(), plan);
    const Outcome real = runOn(Where::RealFiles, smallFixture(), plan);
    EXPECT_EQ(real.status, memory.status);
    EXPECT_EQ(real.files.mail, memory.files.mail);
    EXPECT_EQ(real.files.leftBeside, memory.files.leftBeside);
    EXPECT_EQ(real.files.leftover, memory.files.leftover);
    EXPECT_EQ(real.files.groupFiles, memory.files.groupFiles);
  }
}

// What a run may not do once it was stopped: rename or replace a file, or
// delete a mail file or the work file. Taking back what the pass appended
// may remove a group file the pass made, and the recovery record.
bool forbiddenAfterAStop(const FaultPlatform::LogEntry& entry) {
  if (entry.kind == Operation::RenameFile ||
      entry.kind == Operation::ReplaceFile) {
    return true;
  }
  return entry.kind == Operation::DeleteFile &&
         (entry.name == "mail.dlu" || entry.name == "mail.$$$" ||
          entry.name == "grpsift.wrk");
}

// What a run stopped by SIGTERM broke, each thing found: every message
// once, whole, also after the next run (in memory); the status 128 + the
// signal; no mail file deleted or renamed after the signal; the terminal
// restored once (in memory).
std::vector<std::string> brokenByASignal(Where where, const Workload& workload,
                                         const Outcome& outcome, Tally& tally) {
  std::vector<std::string> broken;
  if (std::string lost = tally.add(countIn(workload, outcome.files, {}));
      !lost.empty()) {
    broken.push_back(lost);
  }
  if (where == Where::InMemory) {
    std::string lost =
        tally.add(countIn(workload, outcome.afterNextRun, {}), true);
    if (!lost.empty()) broken.push_back("the next run: " + lost);
  }
  if (outcome.status != 128 + SIGTERM) {
    broken.push_back("status " + std::to_string(outcome.status));
  }
  bool stopped = false;
  for (const FaultPlatform::LogEntry& entry : outcome.entries) {
    if (entry.result == platform::kInterrupted) stopped = true;
    if (stopped && entry.result == platform::kOk &&
        forbiddenAfterAStop(entry)) {
      broken.push_back(entry.name + " deleted or renamed after the signal");
    }
  }
  if (where == Where::InMemory && outcome.restores != 1) {
    broken.push_back("terminal restored " + std::to_string(outcome.restores) +
                     " times");
  }
  return broken;
}

// A termination signal at any operation: the run stops there, takes back
// what it appended to group files, neither deletes a mail file nor renames
// one, restores the terminal and ends with 128 + the signal.
void sweepInterruptions(Where where, const Workload& workload,
                        const char* what) {
  const Outcome clean = runOn(where, workload, [](FaultPlatform&) {});
  Tally tally;
  for (std::uint64_t k = 1; k <= clean.operationsCounted; k += sweepStride()) {
    const Outcome outcome = runOn(where, workload, [&](FaultPlatform& f) {
      f.interruptFrom(k, SIGTERM);
    });
    const std::vector<std::string> broken =
        brokenByASignal(where, workload, outcome, tally);
    tally.note(broken.empty(), [&](::testing::Message& message) {
      message << what << ": signal at k=" << k << ": "
              << ::testing::PrintToString(broken) << "\n"
              << outcome.log;
    });
  }
  tally.print(what, clean.operationsCounted);
  EXPECT_EQ(tally.held, tally.runs);
}

TEST(NoLossTest, NoFailureOfAnyOperationLosesMail) {
  sweepEveryOperation(Where::InMemory, fixture(), "in memory");
}

TEST(NoLossTest, NoFailureOfAnyOperationLosesMailOnRealFiles) {
  sweepEveryOperation(Where::RealFiles, smallFixture(), "real files");
}

bool sameOperation(const FaultPlatform::LogEntry& a,
                   const FaultPlatform::LogEntry& b) {
  return a.kind == b.kind && a.name == b.name && a.result == b.result;
}

// The fatal stop wherever it comes: every spoken line fails (the talk
// channel's directory does not exist, and TERSE speaks each retained count),
// alone or with a failing disk, and the run stops at the failure past the
// limit, for limits from 0 up. No message is lost, no mail file is deleted
// or renamed after the stop, the exit status is the fatal one, and the
// terminal is restored.
TEST(NoLossTest, AFatalStopAnywhereLosesNothingAndTouchesNoFileName) {
  const std::string tail = "-PL TERSE TALK{/no/such/dir/x}";
  struct Setting {
    const char* name;
    PlanSetter plan;
  };
  std::vector<Setting> settings = {{"talk fails", [](FaultPlatform&) {}}};
  for (const FailureKind& kind : kFailureKinds) {
    for (std::uint64_t k : {1, 3, 5, 10, 20, 40, 60, 100, 200, 400}) {
      settings.push_back({kind.name, [&kind, k](FaultPlatform& f) {
                            f.failFrom(k, kind.code, kind.kinds);
                          }});
    }
  }
  Tally tally;
  std::uint64_t stops = 0;
  for (const Setting& setting : settings) {
    const Outcome reference =
        runOn(Where::InMemory, fixture(), setting.plan, sweepSeams(), tail);
    const std::size_t failures = reportCount(reference.streamLog);
    ASSERT_GT(failures, 0u) << setting.name;
    for (std::size_t limit = 0; limit <= failures; limit += sweepStride()) {
      RunSeams seams = sweepSeams();
      seams.errorLimit = static_cast<int>(limit);
      const Outcome outcome =
          runOn(Where::InMemory, fixture(), setting.plan, seams, tail);
      std::vector<std::string> broken;
      if (std::string lost = tally.add(
              countIn(fixture(), outcome.files, leftBy(outcome.recordLeft)));
          !lost.empty()) {
        broken.push_back(lost);
      }
      if (std::string lost =
              tally.add(countIn(fixture(), outcome.afterNextRun, {}), true);
          !lost.empty()) {
        broken.push_back("the next run: " + lost);
      }
      const bool stopped = limit < failures;
      stops += stopped ? 1 : 0;
      if (outcome.status != (stopped ? kFatalStopStatus : kFailureStatus)) {
        broken.push_back("status " + std::to_string(outcome.status));
      }
      if (stopped && outcome.streamLog.find("No RESUME") == std::string::npos) {
        broken.push_back("no \"No RESUME\"");
      }
      if (outcome.restores != 1) {
        broken.push_back("terminal restored " +
                         std::to_string(outcome.restores) + " times");
      }
      // Up to the stop the run does what the unstopped one does.
      std::size_t same = 0;
      while (same < outcome.entries.size() && same < reference.entries.size() &&
             sameOperation(outcome.entries[same], reference.entries[same])) {
        ++same;
      }
      for (std::size_t i = same; stopped && i < outcome.entries.size(); ++i) {
        const FaultPlatform::LogEntry& entry = outcome.entries[i];
        if (forbiddenAfterAStop(entry)) {
          broken.push_back(entry.name + " deleted or renamed after the stop");
        }
      }
      tally.note(broken.empty(), [&](::testing::Message& message) {
        message << setting.name << ", limit " << limit << ": "
                << ::testing::PrintToString(broken) << "\n"
                << outcome.log;
      });
    }
  }
  std::printf("fatal stops: %llu runs, %llu of them stopped; %s\n",
              static_cast<unsigned long long>(tally.runs),
              static_cast<unsigned long long>(stops), tally.counts().c_str());
  EXPECT_EQ(tally.held, tally.runs);
}

// A disk that fills up at every level a run passes through, byte by byte,
// from no room at all to room for the whole run: each write that does
// not fit passes what fits, then fails with a full disk. The run takes back
// what it appended (a cut frees room), or leaves its record where not even
// that works; the next run, with room again, leaves every message once,
// whole.
TEST(NoLossTest, AFullDiskAtEveryFillLevelThenRoom) {
  const Workload& workload = smallFixture();
  std::int64_t held = 0;
  for (const auto& [name, content] : kGroupsBefore) {
    held += static_cast<std::int64_t>(content.size());
  }
  held += static_cast<std::int64_t>(std::string(kConfig).size() +
                                    workload.mail.size());
  const std::int64_t enough =
      held + 3 * static_cast<std::int64_t>(workload.mail.size());
  Tally tally;
  std::uint64_t failed = 0;
  // Up to the room the whole run takes, and a little beyond.
  int fittedInARow = 0;
  for (std::int64_t room = 0; held + room <= enough && fittedInARow < 20;
       room += sweepStride()) {
    FakePlatform fake;
    fake.setEndOfKeys(true);
    fake.writeFile("grpsift.cfg", kConfig);
    fake.writeFile("mail.dlu", workload.mail);
    for (const auto& [name, content] : kGroupsBefore) {
      fake.writeFile(name, content);
    }
    fake.setDiskCapacity(held + room);
    int status = -1;
    {
      grpsift::Run run(fake, fake, "-PL TERSE", sweepSeams());
      status = run.execute();
    }
    failed += status != 0 ? 1 : 0;
    fittedInARow = status == 0 ? fittedInARow + 1 : 0;
    std::string broken = tally.add(
        countIn(workload, filesOf(fake), leftBy(fake.exists("grpsift.jnl"))));
    fake.setDiskCapacity(-1);
    {
      grpsift::Run run(fake, fake, "-PL TERSE", sweepSeams());
      EXPECT_EQ(run.execute(), 0) << "room " << room;
    }
    const std::string next =
        tally.add(countIn(workload, filesOf(fake), {}), true);
    if (broken.empty() && !next.empty()) broken = "the next run: " + next;
    tally.note(broken.empty(), [&](::testing::Message& message) {
      message << "room " << room << ": " << broken;
    });
  }
  std::printf(
      "a full disk: %llu fill levels, %llu of them failed, held in "
      "%llu; %s\n",
      static_cast<unsigned long long>(tally.runs),
      static_cast<unsigned long long>(failed),
      static_cast<unsigned long long>(tally.held), tally.counts().c_str());
  EXPECT_EQ(fittedInARow, 20);
  EXPECT_GT(failed, tally.runs / 2);
  EXPECT_EQ(tally.held, tally.runs);
}

TEST(NoLossTest, ASignalAtAnyOperationLosesNothingAndCutsBack) {
  sweepInterruptions(Where::InMemory, fixture(), "signal, in memory");
  sweepInterruptions(Where::RealFiles, smallFixture(), "signal, real files");
}

// --- A stopped run, then the next download (new messages appended to
// "mail.dlu", or written as it when there is none) and a run without
// failures: every message of both downloads is then in "mail.dlu" or a group
// file, and nothing waits in "mail.$$$". The first download ends with a
// whole message, as a download does: a download appended to a last line
// without its line end would join that line.

const Workload& firstDownload() {
  static const Workload* const workload =
      new Workload(workloadOf(fixtureMail(10, false)));
  return *workload;
}

const Workload& nextDownload() {
  static const Workload* const workload = new Workload(workloadOf(
      "+OK next 1\r\nList-Id: <pets.example>\r\nSubject: later\r\n\r\n"
      "new 1\r\n.\r\n"
      "+OK next 2\r\nFrom: later@example.org\r\nSubject: kept\r\n  folded\r\n"
      "\r\nnew 2\r\n.\r\n"
      "+OK next 3\r\nX-Shared: yes\r\n\r\nnew 3\r\n.\r\n"));
  return *workload;
}

// What the files hold after the next download and a clean run: what broke
// the promise, or "".
testing::MailCount afterTheNextDownload(
    const MailFiles& files, testing::NoLossRules rules,
    const Workload& first = firstDownload()) {
  std::vector<std::vector<std::string>> forms = first.forms;
  forms.insert(forms.end(), nextDownload().forms.begin(),
               nextDownload().forms.end());
  testing::MailCount count =
      testing::countMail(forms, kGroupsBefore, files, rules);
  if (files.leftBeside) count.broken = "mail.$$$ was left";
  return count;
}

// Through the injection point, at every operation of a run in memory.
TEST(NoLossTest, ASignalAnywhereThenTheNextDownloadLosesNothing) {
  const Outcome clean =
      runOn(Where::InMemory, firstDownload(), [](FaultPlatform&) {});
  Tally tally;
  for (std::uint64_t k = 1; k <= clean.operationsCounted; k += sweepStride()) {
    FakePlatform fake;
    fake.writeFile("grpsift.cfg", kConfig);
    fake.writeFile("mail.dlu", firstDownload().mail);
    for (const auto& [name, content] : kGroupsBefore) {
      fake.writeFile(name, content);
    }
    {
      FaultPlatform fault(fake);
      fault.interruptFrom(k, SIGTERM);
      grpsift::Run run(fault, fake, "-PL TERSE", sweepSeams());
      EXPECT_EQ(run.execute(), 128 + SIGTERM) << k;
    }
    fake.writeFile("mail.dlu", fake.readFile("mail.dlu") + nextDownload().mail);
    {
      grpsift::Run run(fake, fake, "-PL TERSE", sweepSeams());
      EXPECT_EQ(run.execute(), 0) << k;
    }
    const std::string broken =
        tally.add(afterTheNextDownload(filesOf(fake), {}), true);
    tally.note(broken.empty(), [&](::testing::Message& message) {
      message << "signal at k=" << k << ", then the next download: " << broken;
    });
  }
  tally.print("signal, then the next download", clean.operationsCounted);
  EXPECT_EQ(tally.held, tally.runs);
}

// A run of the real platform on real files, its console on /dev/null, with
// `hook` before every operation; the exit status.
int runOnTheDisk(FaultPlatform::Hook hook, std::vector<Operation>* kinds) {
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int status = -1;
  {
    terminal::TerminalScreen terminal(input, output);
    platform::PosixOptions options{true, input, output};
    options.keepClosedFilesOpen = true;  // as the program runs
    options.terminal = &terminal;
    platform::PosixPlatform posix(platform::PortMap{}, options);
    FaultPlatform fault(posix);
    fault.setBeforeOperation(std::move(hook));
    {
      grpsift::Run run(fault, terminal, "-PL TERSE");
      status = run.execute();
    }
    if (kinds != nullptr) {
      for (const FaultPlatform::LogEntry& entry : fault.log()) {
        kinds->push_back(entry.kind);
      }
    }
  }
  ::close(input);
  ::close(output);
  return status;
}

void writeFirstDownload(const Workload& first = firstDownload()) {
  using platform::ScratchDirectory;
  ScratchDirectory::write("grpsift.cfg", kConfig);
  ScratchDirectory::write("mail.dlu", first.mail);
  for (const auto& [name, content] : kGroupsBefore) {
    ScratchDirectory::write(name, content);
  }
}

MailFiles filesOnTheDisk() {
  using platform::ScratchDirectory;
  MailFiles files;
  files.mail = ScratchDirectory::read("mail.dlu");
  files.leftBeside = ScratchDirectory::exists("mail.$$$");
  files.leftover = ScratchDirectory::read("mail.$$$");
  for (const std::string& name : kGroupFiles) {
    if (ScratchDirectory::exists(name)) {
      files.groupFiles[name] = ScratchDirectory::read(name);
    }
  }
  return files;
}

// The operations of a clean run of `first` on the disk, in order; the next
// download is not in the files after it.
void operationsOfACleanRun(const Workload& first,
                           std::vector<Operation>& kinds) {
  platform::ScratchDirectory scratch;
  writeFirstDownload(first);
  ASSERT_EQ(runOnTheDisk(nullptr, &kinds), 0);
  ASSERT_EQ(
      afterTheNextDownload(filesOnTheDisk(), {}, first).broken.substr(0, 7),
      "message")
      << "the next download is not in yet";
}

// Whether a child's wait `status` is what `signal` makes of a run: killed
// by SIGKILL; after a signal it catches, an exit with 128 + the signal.
bool endedBy(int signal, int status) {
  if (signal == SIGKILL) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal;
}

// A run on the files of the current directory, in a child process of its
// own, stopped by `signal` just before its k-th operation. A signal that is
// caught ends it with 128 + the signal; SIGKILL kills it, and then what it
// left is `allowed` messages (and part of one) in group files that are
// still in "mail.dlu".
void stopOnTheDisk(std::uint64_t k, int signal, testing::NoLossRules& allowed) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(runOnTheDisk(
        [&](std::uint64_t number, Operation) {
          if (number == k) ::raise(signal);
        },
        nullptr));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(endedBy(signal, status)) << "status " << status;
  allowed = signal == SIGKILL ? testing::NoLossRules{.partialLastAppend = true,
                                                     .duplicates = true}
                              : testing::NoLossRules{};
}

// After a stopped run of `first`, what broke the promise, "" when nothing:
// in the files it left (as far as `allowed`), then after the next download
// and a clean run, every message of both downloads once, whole.
std::string brokenAfterTheStop(const Workload& first,
                               testing::NoLossRules allowed, Tally& tally) {
  using platform::ScratchDirectory;
  MailFiles left = filesOnTheDisk();
  left.leftBeside = false;  // a partial copy, which the next run removes
  std::string broken =
      tally.add(testing::countMail(first.forms, kGroupsBefore, left, allowed));
  ScratchDirectory::write(
      "mail.dlu", ScratchDirectory::read("mail.dlu") + nextDownload().mail);
  EXPECT_EQ(runOnTheDisk(nullptr, nullptr), 0);
  const std::string next =
      tally.add(afterTheNextDownload(filesOnTheDisk(), {}, first), true);
  if (!broken.empty()) return broken;
  return next.empty() ? "" : "the next run: " + next;
}

// One moment of a sweep: a run of `first` on the disk stopped by `signal`
// just before its k-th operation, then the next download and a clean run;
// tallied.
void stopThenTheNextDownload(const Workload& first, std::uint64_t k, int signal,
                             Tally& tally) {
  platform::ScratchDirectory scratch;
  writeFirstDownload(first);
  testing::NoLossRules allowed;
  ASSERT_NO_FATAL_FAILURE(stopOnTheDisk(k, signal, allowed));
  const std::string broken = brokenAfterTheStop(first, allowed, tally);
  tally.note(broken.empty(),
             [&](::testing::Message& message) { message << broken; });
}

// The numbers of the operations of `kinds` in a run that made `log`.
std::vector<std::uint64_t> momentsOf(OperationSet kinds,
                                     const std::vector<Operation>& log) {
  std::vector<std::uint64_t> moments;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (kinds & operations({log[i]})) moments.push_back(i + 1);
  }
  return moments;
}

// A run of the real platform on real files (in a child process of its own)
// stopped by `signal` just before each of its operations of `kinds`, then
// the next download and a clean run. A signal that is caught ends the run
// with 128 + the signal, and leaves every message once; SIGKILL may leave
// messages (and part of one) in group files that are still in "mail.dlu",
// and the next run takes them back. After it, every message of both
// downloads is there exactly once, whole.
// Its own shape is a loop over the moments; gtest's ASSERT_NO_FATAL_FAILURE
// expands to a switch and three ifs, which count most of its complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void sweepStopsOnTheDisk(const Workload& first, OperationSet kinds,
                         const std::vector<int>& signals, const char* what) {
  using platform::ScratchDirectory;
  std::vector<Operation> operationKinds;
  ASSERT_NO_FATAL_FAILURE(operationsOfACleanRun(first, operationKinds));
  const std::vector<std::uint64_t> moments = momentsOf(kinds, operationKinds);
  ASSERT_GE(moments.size(), 8u);
  Tally tally;
  for (int signal : signals) {
    for (std::size_t m = 0; m < moments.size(); m += sweepStride()) {
      const std::uint64_t k = moments[m];
      SCOPED_TRACE("signal " + std::to_string(signal) + " at " +
                   std::string(platform::operationName(operationKinds[k - 1])) +
                   " " + std::to_string(k));
      ASSERT_NO_FATAL_FAILURE(stopThenTheNextDownload(first, k, signal, tally));
    }
  }
  std::printf("%s: %zu moments, %llu runs stopped, held in %llu; %s\n", what,
              moments.size(), static_cast<unsigned long long>(tally.runs),
              static_cast<unsigned long long>(tally.held),
              tally.counts().c_str());
  EXPECT_EQ(tally.held, tally.runs);
}

// A real SIGTERM, and a SIGKILL, at each lock, check, flush, replace,
// delete and creation of a scratch file.
TEST(NoLossTest, ASignalOrAKillAtEveryStepOfAReplaceThenTheNextDownload) {
  sweepStopsOnTheDisk(
      firstDownload(),
      operations({Operation::LockDirectory, Operation::CheckReplace,
                  Operation::SyncFiles, Operation::ReplaceFile,
                  Operation::SyncDirectory, Operation::DeleteFile,
                  Operation::RenameFile}),
      {SIGTERM, SIGKILL}, "signals and kills at the replace");
}

// A SIGKILL at every write, cut and flush of a run of sixty messages of
// some 20 KB, the recovery record's among them: before the group files
// change, while they grow (their buffers fill in the middle of messages),
// and while the replace is under way.
TEST(NoLossTest, AKillAtEveryWriteOfARunThenTheNextDownload) {
  static const Workload* const sixty =
      new Workload(workloadOf(fixtureMail(60, false, 220)));
  sweepStopsOnTheDisk(
      *sixty,
      operations({Operation::Write, Operation::Truncate, Operation::SyncFile,
                  Operation::SyncFiles, Operation::ReplaceFile}),
      {SIGKILL}, "kills at every write");
}

}  // namespace
}  // namespace grpsift
