// A Platform that forwards to another one and fails chosen operations, to
// prove that no failure of a file or device loses or corrupts mail.
//
// Every file and device operation is counted: the operations of the
// platform (openFile, openPort, fileId, isLink, checkWrite, findFiles,
// deleteFile, renameFile, checkReplace, syncFiles, replaceFile,
// syncDirectoryOf, lockDirectory, isDirectoryLocked, changeDirectory,
// replaceProcess) and those of the Files it hands out (read, write, seek,
// size, truncate, sync, close, otherWriters). The clock and the signal query
// are forwarded without counting; the terminal is not the platform's and never
// passes here. A test runs its workload once to learn operationCount(), then
// once for every k with failAt(k, code).
//
// A failed operation returns the code without reaching the wrapped platform,
// so it has no effect, with two exceptions that match what a real system
// does: a failed close still closes the wrapped file, and with
// setPartialWrites(true) a failed write first passes half of its bytes on.
#ifndef GRPSIFT_PLATFORM_FAULT_PLATFORM_H_
#define GRPSIFT_PLATFORM_FAULT_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace grpsift::platform {

enum class Operation {
  OpenFile,
  OpenPort,
  FileId,
  CheckWrite,
  FindFiles,
  DeleteFile,
  RenameFile,
  ChangeDirectory,
  ReplaceProcess,
  Read,
  Write,
  Seek,
  Size,
  Truncate,
  Close,
  CheckReplace,
  SyncFiles,
  ReplaceFile,
  SyncDirectory,
  LockDirectory,
  OtherWriters,
  IsLink,
  SyncFile,
  IsDirectoryLocked,
};
inline constexpr int kOperationKinds =
    static_cast<int>(Operation::IsDirectoryLocked) + 1;

// A set of operation kinds, made with operations({...}).
using OperationSet = std::uint32_t;
constexpr OperationSet operations(std::initializer_list<Operation> kinds) {
  OperationSet set = 0;
  for (Operation kind : kinds) set |= OperationSet{1} << static_cast<int>(kind);
  return set;
}
inline constexpr OperationSet kAllOperations = ~OperationSet{0};
inline constexpr OperationSet kOpenOperations =
    operations({Operation::OpenFile, Operation::OpenPort});

// For logs and test messages: "OpenFile", "Write", ...
std::string_view operationName(Operation kind);

// On the base that forwards only the clock and the signals: every file,
// device and program call is counted here, and one added to Platform later
// does not build until it is counted too.
class FaultPlatform : public ClockAndSignalsWrapper {
 public:
  struct LogEntry {
    std::uint64_t number;  // its place in operationCount(), from 1
    Operation kind;
    // The name the operation was given; for a File operation, the name the
    // file was opened under; for a rename "from -> to".
    std::string name;
    ErrorCode result;  // kOk, the injected code, or the wrapped one's error
    bool injected;
  };

  // `base` must outlive this object, and this object every File it returns.
  explicit FaultPlatform(Platform& base) : ClockAndSignalsWrapper(base) {}
  FaultPlatform(const FaultPlatform&) = delete;
  FaultPlatform& operator=(const FaultPlatform&) = delete;

  // The plan. Operations are numbered from 1 among those of `kinds`; each
  // call replaces the previous plan and restarts that numbering (the total
  // count goes on).
  // Fails only the k-th.
  void failAt(std::uint64_t k, ErrorCode code,
              OperationSet kinds = kAllOperations);
  // Fails the operations numbered `first` to `last`.
  void failBetween(std::uint64_t first, std::uint64_t last, ErrorCode code,
                   OperationSet kinds = kAllOperations);
  // Fails the k-th and every one after it.
  void failFrom(std::uint64_t k, ErrorCode code,
                OperationSet kinds = kAllOperations);
  // Fails every one of those kinds.
  void failKinds(OperationSet kinds, ErrorCode code) {
    failFrom(1, code, kinds);
  }
  // From the k-th counted operation on, every operation returns kInterrupted
  // without reaching the wrapped platform, and interruptSignal() gives
  // `signal`: what the real platform does once a termination signal came,
  // until allowOperationsAfterInterrupt().
  void interruptFrom(std::uint64_t k, int signal) {
    interruptFrom_ = k;
    signal_ = signal;
  }
  // Fails nothing any more.
  void clearFaults();
  // A failed write passes the first half of its bytes on before failing,
  // as a disk that fills up in the middle of a block does.
  void setPartialWrites(bool on) { partialWrites_ = on; }
  // Called with its number and kind before every counted operation is
  // carried out or failed: a test may send the process a real signal there,
  // or end it.
  using Hook = std::function<void(std::uint64_t number, Operation kind)>;
  void setBeforeOperation(Hook hook) { before_ = std::move(hook); }

  // All counted operations since construction or resetCounts().
  std::uint64_t operationCount() const { return count_; }
  // The counted operations of these kinds.
  std::uint64_t operationCount(OperationSet kinds) const;
  // How many operations were failed on purpose.
  std::uint64_t injectedCount() const { return injected_; }
  void resetCounts();

  // Every counted operation in order, unless logging is turned off (for
  // long workloads).
  const std::vector<LogEntry>& log() const { return log_; }
  void setLogging(bool on) { logging_ = on; }
  // The log as lines "3 Write mail.$$$ -> 61 (injected)", for a test's
  // failure message.
  std::string logText() const;

  Result<std::unique_ptr<File>> openFile(std::string_view name,
                                         FileAccess access) override;
  Result<std::unique_ptr<File>> openPort(Port port, std::string_view settings,
                                         bool* crlf) override;
  Result<FileId> fileId(std::string_view name) override;
  Result<bool> isLink(std::string_view name) override;
  ErrorCode checkWrite(std::string_view name) override;
  Result<std::vector<std::string>> findFiles(std::string_view pattern) override;
  ErrorCode deleteFile(std::string_view name) override;
  ErrorCode renameFile(std::string_view from, std::string_view to) override;
  ErrorCode checkReplace(std::string_view name) override;
  ErrorCode syncFiles() override;
  ErrorCode replaceFile(std::string_view from, std::string_view to) override;
  ErrorCode syncDirectoryOf(std::string_view name) override;
  Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view name) override;
  Result<bool> isDirectoryLocked(std::string_view name) override;
  ErrorCode changeDirectory(std::string_view path) override;
  ErrorCode replaceProcess(std::string_view name) override;

  int interruptSignal() override {
    return interrupted_ ? signal_ : target().interruptSignal();
  }
  void allowOperationsAfterInterrupt() override {
    allowed_ = true;
    target().allowOperationsAfterInterrupt();
  }

 private:
  friend class FaultFile;

  // Counts one operation; the code to fail it with, or kOk to let it run.
  ErrorCode begin(Operation kind);
  // Logs its outcome; returns `result`.
  ErrorCode finish(Operation kind, std::string_view name, ErrorCode result,
                   bool injected);
  Result<std::unique_ptr<File>> wrapOpened(Operation kind,
                                           std::string_view name,
                                           Result<std::unique_ptr<File>> base);

  // The plan: fail the operations of `planKinds_` numbered `first_` to
  // `last_` among them.
  OperationSet planKinds_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t last_ = 0;
  ErrorCode code_ = kOk;
  std::uint64_t planned_ = 0;  // operations of planKinds_ seen so far

  std::uint64_t interruptFrom_ = 0;
  int signal_ = 0;
  bool interrupted_ = false;
  bool allowed_ = false;

  bool partialWrites_ = false;
  bool logging_ = true;
  Hook before_;
  std::uint64_t count_ = 0;
  std::uint64_t injected_ = 0;
  std::uint64_t countByKind_[kOperationKinds] = {};
  std::vector<LogEntry> log_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_FAULT_PLATFORM_H_
