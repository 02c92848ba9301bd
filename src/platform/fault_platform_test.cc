/*
 * Runs small file workloads through a FaultPlatform wrapped around a PosixPlatform, and compares
 * the error returned, the log and the counters with what is left on disk. Each test sets a plan,
 * runs a workload that stops at its first error, and then reads the scratch files directly, so
 * that the checks add no counted operations. The plan, counts and log live in the fixture's one
 * FaultPlatform, so a test with several rounds resets them in between.
 */
#include "platform/fault_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"

namespace grpsift::platform {
namespace {

// Copies in.txt to new.tmp in blocks of 4 bytes, then renames it to
// out.txt; stops at the first failure, like a step of the program.
ErrorCode copyWorkload(Platform& platform) {
  // The fixture writes "in.txt", so this open relies on the wrapped platform finding a name
  // whatever its case. The log keeps the spelling given here.
  Result<std::unique_ptr<File>> in =
      platform.openFile("IN.TXT", FileAccess::Read);
  if (!in.ok()) return in.error;
  Result<std::unique_ptr<File>> out =
      platform.openFile("new.tmp", FileAccess::Write);
  if (!out.ok()) return out.error;
  // The eight bytes of the fixture take three reads, of 4, 4 and 0 bytes, and two writes. With two
  // opens, two closes and the rename that makes 10 operations.
  for (;;) {
    char buffer[4];
    Result<std::size_t> got = in.value->read(buffer, sizeof buffer);
    if (!got.ok()) return got.error;
    if (got.value == 0) break;
    if (ErrorCode error = out.value->write(buffer, got.value)) return error;
  }
  if (ErrorCode error = in.value->close()) return error;
  // The output is closed before the rename, so a failed close returns here and out.txt is never
  // made.
  if (ErrorCode error = out.value->close()) return error;
  return platform.renameFile("new.tmp", "out.txt");
}

class FaultPlatformTest : public ::testing::Test {
 protected:
  FaultPlatformTest() { ScratchDirectory::write("in.txt", "abcdefgh"); }

  // The kinds of the logged operations, one name after another.
  std::string kinds() const {
    std::string text;
    for (const FaultPlatform::LogEntry& entry : faults_.log()) {
      if (!text.empty()) text += ' ';
      text += operationName(entry.kind);
    }
    return text;
  }

  // The console of the wrapped platform, out of the way.
  struct NullConsole {
    NullConsole() : fd(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~NullConsole() { ::close(fd); }
    int fd;
  };

  // The order of these members matters: each is built after those it uses and destroyed before
  // them, so faults_ goes before base_, and the descriptor stays open until base_ is gone.
  ScratchDirectory scratch_;
  NullConsole console_;
  PosixPlatform base_{PortMap{}, PosixOptions{false, console_.fd, console_.fd}};
  FaultPlatform faults_{base_};
};

constexpr std::string_view kCopyOperations =
    "OpenFile OpenFile Read Write Read Write Read Close Close RenameFile";

TEST_F(FaultPlatformTest, CountsEveryFileOperationButNotTheClockOrSignals) {
  EXPECT_EQ(copyWorkload(faults_), kOk);
  EXPECT_EQ(ScratchDirectory::read("out.txt"), "abcdefgh");
  EXPECT_EQ(faults_.operationCount(), 10u);
  EXPECT_EQ(kinds(), kCopyOperations);
  EXPECT_EQ(faults_.operationCount(operations({Operation::Read})), 3u);
  EXPECT_EQ(faults_.operationCount(kOpenOperations), 2u);
  EXPECT_EQ(faults_.log()[2].name, "IN.TXT");
  EXPECT_EQ(faults_.log()[9].name, "new.tmp -> out.txt");
  EXPECT_EQ(faults_.injectedCount(), 0u);

  faults_.sleepMilliseconds(1);
  faults_.interruptSignal();
  EXPECT_EQ(faults_.operationCount(), 10u);
}

TEST_F(FaultPlatformTest, FailsExactlyTheKthOperationWithoutItsEffect) {
  // What new.tmp holds when operation k fails: the writes are the 4th and
  // the 6th operation; "-" when it was never created.
  const std::string_view kLeft[] = {
      "-",    "-",        "",         "",         "abcd",
      "abcd", "abcdefgh", "abcdefgh", "abcdefgh", "abcdefgh"};
  for (std::uint64_t k = 1; k <= 10; ++k) {
    // A failed round leaves new.tmp behind; without it at the start, what is found afterwards
    // comes from this round alone.
    std::filesystem::remove("new.tmp");
    // The checks below compare the count, the injected count and the log with this round only, so
    // all of them have to start empty.
    faults_.resetCounts();
    faults_.failAt(k, kDiskFull);

    EXPECT_EQ(copyWorkload(faults_), kDiskFull) << k;
    // The workload stops at its first failure, so the k-th was the last.
    ASSERT_EQ(faults_.operationCount(), k) << faults_.logText();
    EXPECT_EQ(faults_.injectedCount(), 1u);
    const FaultPlatform::LogEntry& last = faults_.log().back();
    EXPECT_EQ(last.number, k);
    EXPECT_TRUE(last.injected);
    EXPECT_EQ(last.result, kDiskFull);
    // A failed run must log a prefix of the full sequence: for k = 3 that is "OpenFile OpenFile
    // Read", its first 22 characters.
    EXPECT_EQ(kinds(), kCopyOperations.substr(0, kinds().size()));

    // For k = 6 the second write fails after the first has stored its block, so kLeft[5] is
    // "abcd"; for k = 3 the file was created but nothing written, so kLeft[2] is empty.
    std::string_view left = kLeft[k - 1];
    if (left == "-") {
      EXPECT_FALSE(ScratchDirectory::exists("new.tmp")) << k;
    } else {
      EXPECT_EQ(ScratchDirectory::read("new.tmp"), left) << k;
    }
    EXPECT_FALSE(ScratchDirectory::exists("out.txt")) << k;
    EXPECT_EQ(ScratchDirectory::read("in.txt"), "abcdefgh");
  }

  std::filesystem::remove("new.tmp");
  faults_.clearFaults();
  EXPECT_EQ(copyWorkload(faults_), kOk);
  EXPECT_EQ(ScratchDirectory::read("out.txt"), "abcdefgh");
}

// The operations of a replace: each is counted, the hook sees it first, and
// one that fails has no effect.
TEST_F(FaultPlatformTest, CountsAndFailsTheOperationsOfAReplace) {
  auto workload = [&]() -> ErrorCode {
    // The lock is held until the lambda returns, on the error paths too, so each run takes it
    // anew.
    Result<std::unique_ptr<DirectoryLock>> lock = faults_.lockDirectory("");
    if (!lock.ok()) return lock.error;
    Result<std::unique_ptr<File>> out =
        faults_.openFile("new.tmp", FileAccess::CreatePrivate);
    if (!out.ok()) return out.error;
    if (ErrorCode error = out.value->write("new", 3)) return error;
    if (ErrorCode error = out.value->close()) return error;
    if (ErrorCode error = faults_.checkReplace("in.txt")) return error;
    if (ErrorCode error = faults_.syncFiles()) return error;
    if (ErrorCode error = faults_.replaceFile("new.tmp", "in.txt")) {
      return error;
    }
    return faults_.syncDirectoryOf("in.txt");
  };
  std::vector<std::uint64_t> seen;
  // The hook holds a reference to `seen` and stays set, so the later runs append to it as well;
  // the numbers are compared before those start.
  faults_.setBeforeOperation(
      [&](std::uint64_t number, Operation) { seen.push_back(number); });
  EXPECT_EQ(workload(), kOk);
  EXPECT_EQ(kinds(),
            "LockDirectory OpenFile Write Close CheckReplace SyncFiles "
            "ReplaceFile SyncDirectory");
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ScratchDirectory::read("in.txt"), "new");

  // From here on this array hides the fixture's kinds(). Its operations come no later than the
  // replacement itself, so a failure of any of them must leave the old text in in.txt.
  const Operation kinds[] = {Operation::LockDirectory, Operation::CheckReplace,
                             Operation::SyncFiles, Operation::ReplaceFile};
  for (Operation kind : kinds) {
    // The successful run above left "new" in the file, which would hide whether a failed round
    // changed it.
    ScratchDirectory::write("in.txt", "old");
    faults_.resetCounts();
    faults_.failKinds(operations({kind}), kDeviceIoError);
    EXPECT_EQ(workload(), kDeviceIoError) << operationName(kind);
    EXPECT_EQ(ScratchDirectory::read("in.txt"), "old") << operationName(kind);
  }
  // This step follows the replacement, so the workload reports the error although in.txt already
  // holds the new text.
  faults_.failKinds(operations({Operation::SyncDirectory}), kDeviceIoError);
  EXPECT_EQ(workload(), kDeviceIoError);
  EXPECT_EQ(ScratchDirectory::read("in.txt"), "new");
}

TEST_F(FaultPlatformTest, FailAtSparesTheOperationsAfterIt) {
  faults_.failAt(3, kFileNotFound);
  std::vector<ErrorCode> results;
  for (int i = 0; i < 5; ++i) results.push_back(faults_.fileId("in.txt").error);
  EXPECT_EQ(results,
            (std::vector<ErrorCode>{kOk, kOk, kFileNotFound, kOk, kOk}));

  // The new plan counts from 1 again: the first delete is the sixth operation in total but number
  // 1 here, so it reaches the wrapped platform and returns that one's own kFileNotFound.
  faults_.failFrom(2, kPathFileAccessError);
  results.clear();
  for (int i = 0; i < 4; ++i) results.push_back(faults_.deleteFile("none"));
  EXPECT_EQ(results, (std::vector<ErrorCode>{
                         kFileNotFound, kPathFileAccessError,
                         kPathFileAccessError, kPathFileAccessError}));
  // One fileId and three deletes were injected; the genuine kFileNotFound does not count. The
  // total of 9 is 5 calls plus 4, as a new plan does not reset it.
  EXPECT_EQ(faults_.injectedCount(), 4u);
  EXPECT_EQ(faults_.operationCount(), 9u);
}

TEST_F(FaultPlatformTest, FailsOnlyTheChosenKinds) {
  // The second read of the copy.
  faults_.failAt(2, kDeviceIoError, operations({Operation::Read}));
  EXPECT_EQ(copyWorkload(faults_), kDeviceIoError);
  EXPECT_EQ(kinds(), "OpenFile OpenFile Read Write Read");
  EXPECT_EQ(ScratchDirectory::read("new.tmp"), "abcd");

  // Every write, with half of the bytes reaching the file first.
  std::filesystem::remove("new.tmp");
  faults_.resetCounts();
  faults_.failKinds(operations({Operation::Write, Operation::Truncate}),
                    kDiskFull);
  faults_.setPartialWrites(true);
  EXPECT_EQ(copyWorkload(faults_), kDiskFull);
  EXPECT_EQ(kinds(), "OpenFile OpenFile Read Write");
  // The failed write had 4 bytes, of which half, "ab", went through.
  EXPECT_EQ(ScratchDirectory::read("new.tmp"), "ab");

  faults_.resetCounts();
  faults_.failKinds(kOpenOperations, kFileNotFound);
  EXPECT_EQ(copyWorkload(faults_), kFileNotFound);
  // Starts as true so that the check below shows that a failed openPort sets it to false.
  bool crlf = true;
  EXPECT_EQ(faults_.openPort(Port::Com1, "9600", &crlf).error, kFileNotFound);
  EXPECT_FALSE(crlf);
  EXPECT_EQ(faults_.logText(),
            "1 OpenFile IN.TXT -> 53 (injected)\n"
            "2 OpenPort COM1:9600 -> 53 (injected)\n");
}

TEST_F(FaultPlatformTest, FailedCloseStillClosesTheFile) {
  // Listing the directory opens a descriptor of its own, but it does so in both counts and cancels
  // out.
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  auto before = openDescriptors();
  faults_.failKinds(operations({Operation::Close}), kDiskFull);
  Result<std::unique_ptr<File>> file =
      faults_.openFile("in.txt", FileAccess::Read);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value->close(), kDiskFull);
  // The File object still exists here, so it was close() that gave the descriptor back and not the
  // destructor.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace grpsift::platform
