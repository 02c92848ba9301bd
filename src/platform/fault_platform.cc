/*
 * Passes platform and file operations on to a wrapped platform while counting them, logging them
 * on request and making chosen ones fail. An operation is bracketed by begin, which counts it and
 * may hand back an error to inject, and finish, which logs the outcome and returns the code. When
 * begin gives an error the wrapped call is skipped, except that a write may pass on half its bytes
 * and a close still closes. Opened files come back inside a FaultFile, so their operations share
 * the counters, fault plan and log of the platform that opened them.
 */
#include "platform/fault_platform.h"

#include <utility>

namespace grpsift::platform {

// Gives the word that logText prints for an operation. The views refer to string literals, so they
// stay valid for the whole run.
std::string_view operationName(Operation kind) {
  switch (kind) {
    case Operation::OpenFile:
      return "OpenFile";
    case Operation::OpenPort:
      return "OpenPort";
    case Operation::FileId:
      return "FileId";
    case Operation::CheckWrite:
      return "CheckWrite";
    case Operation::FindFiles:
      return "FindFiles";
    case Operation::DeleteFile:
      return "DeleteFile";
    case Operation::RenameFile:
      return "RenameFile";
    case Operation::ChangeDirectory:
      return "ChangeDirectory";
    case Operation::ReplaceProcess:
      return "ReplaceProcess";
    case Operation::Read:
      return "Read";
    case Operation::Write:
      return "Write";
    case Operation::Seek:
      return "Seek";
    case Operation::Size:
      return "Size";
    case Operation::Truncate:
      return "Truncate";
    case Operation::Close:
      return "Close";
    case Operation::CheckReplace:
      return "CheckReplace";
    case Operation::SyncFiles:
      return "SyncFiles";
    case Operation::ReplaceFile:
      return "ReplaceFile";
    case Operation::SyncDirectory:
      return "SyncDirectory";
    case Operation::LockDirectory:
      return "LockDirectory";
    case Operation::OtherWriters:
      return "OtherWriters";
    case Operation::IsLink:
      return "IsLink";
    case Operation::SyncFile:
      return "SyncFile";
    case Operation::IsDirectoryLocked:
      return "IsDirectoryLocked";
  }
  // Reached only by a value that none of the cases covers. Without a default label, compilers that
  // warn about unhandled enumerators can point out a kind added without a name.
  return "?";
}

// A File of the wrapped platform, counted and failed like the platform's own
// operations.
class FaultFile final : public File {
 public:
  // Takes ownership of the wrapped file but only refers to the owner, so the FaultPlatform has to
  // outlive every file it has opened.
  FaultFile(FaultPlatform& owner, std::string name, std::unique_ptr<File> base)
      : owner_(owner), name_(std::move(name)), base_(std::move(base)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (ErrorCode code = owner_.begin(Operation::Read)) {
      // An injected failure reports no bytes and leaves the wrapped file untouched, so its
      // position does not move.
      return {0, owner_.finish(Operation::Read, name_, code, true)};
    }
    Result<std::size_t> result = base_->read(buffer, size);
    owner_.finish(Operation::Read, name_, result.error, false);
    return result;
  }

  ErrorCode write(const char* data, std::size_t size) override {
    if (ErrorCode code = owner_.begin(Operation::Write)) {
      // Imitates a write that breaks off midway: of 5 bytes, 2 reach the wrapped file before the
      // error is returned, and of 1 byte none does. The result of this half write is dropped,
      // since the injected code is what the caller has to see. It goes straight to the wrapped
      // file and so is not counted as a second operation.
      if (owner_.partialWrites_ && size / 2 > 0) base_->write(data, size / 2);
      return owner_.finish(Operation::Write, name_, code, true);
    }
    return owner_.finish(Operation::Write, name_, base_->write(data, size),
                         false);
  }

  ErrorCode seek(std::int64_t position) override {
    if (ErrorCode code = owner_.begin(Operation::Seek)) {
      return owner_.finish(Operation::Seek, name_, code, true);
    }
    return owner_.finish(Operation::Seek, name_, base_->seek(position), false);
  }

  Result<std::int64_t> size() override {
    if (ErrorCode code = owner_.begin(Operation::Size)) {
      return {0, owner_.finish(Operation::Size, name_, code, true)};
    }
    Result<std::int64_t> result = base_->size();
    owner_.finish(Operation::Size, name_, result.error, false);
    return result;
  }

  ErrorCode truncate(std::int64_t length) override {
    if (ErrorCode code = owner_.begin(Operation::Truncate)) {
      return owner_.finish(Operation::Truncate, name_, code, true);
    }
    return owner_.finish(Operation::Truncate, name_, base_->truncate(length),
                         false);
  }

  ErrorCode sync() override {
    if (ErrorCode code = owner_.begin(Operation::SyncFile)) {
      return owner_.finish(Operation::SyncFile, name_, code, true);
    }
    return owner_.finish(Operation::SyncFile, name_, base_->sync(), false);
  }

  // The handle is unusable after a close that failed, so the wrapped file
  // is closed anyway.
  ErrorCode close() override {
    ErrorCode code = owner_.begin(Operation::Close);
    ErrorCode closed = base_->close();
    // The injected code takes precedence over whatever the wrapped close returned.
    if (code != kOk) return owner_.finish(Operation::Close, name_, code, true);
    return owner_.finish(Operation::Close, name_, closed, false);
  }

  Result<Writers> otherWriters() override {
    if (ErrorCode code = owner_.begin(Operation::OtherWriters)) {
      return {Writers::Unknown,
              owner_.finish(Operation::OtherWriters, name_, code, true)};
    }
    Result<Writers> result = base_->otherWriters();
    owner_.finish(Operation::OtherWriters, name_, result.error, false);
    return result;
  }

  // These two have no way to report an error, so they bypass begin and finish and appear in
  // neither the counts nor the log.
  bool isDevice() const override { return base_->isDevice(); }
  FileId id() const override { return base_->id(); }

 private:
  FaultPlatform& owner_;
  // The name as given when opening, not a resolved path; it is used for the log entries.
  std::string name_;
  std::unique_ptr<File> base_;
};

// Plans one failure: the k-th operation, counted from 1, among those whose kind is in `kinds`.
// Counting starts at this call, so earlier operations do not matter, and a new plan replaces the
// previous one.
void FaultPlatform::failAt(std::uint64_t k, ErrorCode code,
                           OperationSet kinds) {
  planKinds_ = kinds;
  first_ = k;
  last_ = k;
  code_ = code;
  planned_ = 0;
}

void FaultPlatform::failBetween(std::uint64_t first, std::uint64_t last,
                                ErrorCode code, OperationSet kinds) {
  failAt(first, code, kinds);
  // Has to follow failAt, which sets both ends of the range to `first`. Both ends are included; if
  // `last` is below `first`, nothing fails.
  last_ = last;
}

void FaultPlatform::failFrom(std::uint64_t k, ErrorCode code,
                             OperationSet kinds) {
  failAt(k, code, kinds);
  last_ = UINT64_MAX;
}

// A plan whose code is kOk is how begin recognises that there is none. An interrupt that has been
// set up is not affected.
void FaultPlatform::clearFaults() { failAt(0, kOk, 0); }

// Sums the counters of the chosen kinds. Bit n of the set stands for the kind with the numeric
// value n, the same index that begin uses for countByKind_.
std::uint64_t FaultPlatform::operationCount(OperationSet kinds) const {
  std::uint64_t total = 0;
  for (int kind = 0; kind < kOperationKinds; ++kind) {
    if (kinds & (OperationSet{1} << kind)) total += countByKind_[kind];
  }
  return total;
}

// Keeps the fault plan but starts its counting over, so a plan for the third write again means the
// third write from here. The interrupt threshold is compared with count_ and therefore also counts
// from here.
void FaultPlatform::resetCounts() {
  count_ = 0;
  injected_ = 0;
  for (std::uint64_t& count : countByKind_) count = 0;
  log_.clear();
  planned_ = 0;
}

// Writes one line per entry, for example "3 OpenFile MAIL.DLU -> 53 (injected)" for the third
// operation. An operation on two names carries an arrow of its own, as in "4 RenameFile a -> b ->
// 0".
std::string FaultPlatform::logText() const {
  std::string text;
  for (const LogEntry& entry : log_) {
    text += std::to_string(entry.number) + " " +
            std::string(operationName(entry.kind)) + " " + entry.name + " -> " +
            std::to_string(entry.result) +
            (entry.injected ? " (injected)\n" : "\n");
  }
  return text;
}

// Must be called once per operation, before the wrapped call. kOk tells the caller to go ahead;
// anything else is the error to return in place of the real result. Callers test the code as a
// condition, which works because kOk is zero.
ErrorCode FaultPlatform::begin(Operation kind) {
  ++count_;
  ++countByKind_[static_cast<int>(kind)];
  // Runs after counting but before the faults are judged, so the hook sees this operation's own
  // number, and a plan it sets already applies to this operation.
  if (before_) before_(count_, kind);
  // Compared with the count over all kinds, and 0 means no interrupt is set. Once the threshold is
  // reached, every further operation fails until allowed_ is set. Returning here also means that
  // interrupted operations do not advance the fault plan.
  if (interruptFrom_ != 0 && count_ >= interruptFrom_ && !allowed_) {
    interrupted_ = true;
    ++injected_;
    return kInterrupted;
  }
  OperationSet bit = operations({kind});
  if (code_ == kOk || (planKinds_ & bit) == 0) return kOk;
  // Counts only operations of the planned kinds. With failBetween(2, 3, 61, ...) on writes, the
  // first write passes, the second and third fail with 61 and the fourth passes again; reads in
  // between change nothing.
  ++planned_;
  if (planned_ < first_ || planned_ > last_) return kOk;
  ++injected_;
  return code_;
}

// Returns `result` unchanged, so that callers can log and return in one expression. The entry
// takes the current count_ as its number, which is right as long as no other operation begins
// between begin and finish.
ErrorCode FaultPlatform::finish(Operation kind, std::string_view name,
                                ErrorCode result, bool injected) {
  if (logging_)
    log_.push_back({count_, kind, std::string(name), result, injected});
  return result;
}

// Completes an open that begin let through. The outcome is logged whether or not it succeeded, and
// a failed open yields a null file with the wrapped platform's error.
Result<std::unique_ptr<File>> FaultPlatform::wrapOpened(
    Operation kind, std::string_view name, Result<std::unique_ptr<File>> base) {
  finish(kind, name, base.error, false);
  if (!base.ok()) return {nullptr, base.error};
  return {std::make_unique<FaultFile>(*this, std::string(name),
                                      std::move(base.value)),
          kOk};
}

Result<std::unique_ptr<File>> FaultPlatform::openFile(std::string_view name,
                                                      FileAccess access) {
  if (ErrorCode code = begin(Operation::OpenFile)) {
    return {nullptr, finish(Operation::OpenFile, name, code, true)};
  }
  return wrapOpened(Operation::OpenFile, name, target().openFile(name, access));
}

Result<std::unique_ptr<File>> FaultPlatform::openPort(Port port,
                                                      std::string_view settings,
                                                      bool* crlf) {
  // Indexed by the numeric value of `port`, so the order has to follow that of the enumeration.
  static constexpr std::string_view kPortNames[] = {"COM1", "COM2", "LPT1",
                                                    "LPT2", "LPT3"};
  // Port and settings together become the name in the log, also for later reads and writes on the
  // opened port.
  std::string name = std::string(kPortNames[static_cast<int>(port)]) + ":" +
                     std::string(settings);
  if (ErrorCode code = begin(Operation::OpenPort)) {
    // The wrapped platform is not asked on this path, so the caller's flag gets a definite value
    // here. The pointer may be null.
    if (crlf != nullptr) *crlf = false;
    return {nullptr, finish(Operation::OpenPort, name, code, true)};
  }
  return wrapOpened(Operation::OpenPort, name,
                    target().openPort(port, settings, crlf));
}

Result<FileId> FaultPlatform::fileId(std::string_view name) {
  if (ErrorCode code = begin(Operation::FileId)) {
    return {{}, finish(Operation::FileId, name, code, true)};
  }
  Result<FileId> result = target().fileId(name);
  finish(Operation::FileId, name, result.error, false);
  return result;
}

Result<bool> FaultPlatform::isDirectoryLocked(std::string_view name) {
  if (ErrorCode code = begin(Operation::IsDirectoryLocked)) {
    return {false, finish(Operation::IsDirectoryLocked, name, code, true)};
  }
  Result<bool> result = target().isDirectoryLocked(name);
  finish(Operation::IsDirectoryLocked, name, result.error, false);
  return result;
}

Result<bool> FaultPlatform::isLink(std::string_view name) {
  if (ErrorCode code = begin(Operation::IsLink)) {
    return {false, finish(Operation::IsLink, name, code, true)};
  }
  Result<bool> result = target().isLink(name);
  finish(Operation::IsLink, name, result.error, false);
  return result;
}

ErrorCode FaultPlatform::checkWrite(std::string_view name) {
  if (ErrorCode code = begin(Operation::CheckWrite)) {
    return finish(Operation::CheckWrite, name, code, true);
  }
  return finish(Operation::CheckWrite, name, target().checkWrite(name), false);
}

Result<std::vector<std::string>> FaultPlatform::findFiles(
    std::string_view pattern) {
  if (ErrorCode code = begin(Operation::FindFiles)) {
    return {{}, finish(Operation::FindFiles, pattern, code, true)};
  }
  Result<std::vector<std::string>> result = target().findFiles(pattern);
  finish(Operation::FindFiles, pattern, result.error, false);
  return result;
}

ErrorCode FaultPlatform::deleteFile(std::string_view name) {
  if (ErrorCode code = begin(Operation::DeleteFile)) {
    return finish(Operation::DeleteFile, name, code, true);
  }
  return finish(Operation::DeleteFile, name, target().deleteFile(name), false);
}

ErrorCode FaultPlatform::renameFile(std::string_view from,
                                    std::string_view to) {
  // Built before begin because both the injected and the real outcome log the pair of names.
  std::string name = std::string(from) + " -> " + std::string(to);
  if (ErrorCode code = begin(Operation::RenameFile)) {
    return finish(Operation::RenameFile, name, code, true);
  }
  return finish(Operation::RenameFile, name, target().renameFile(from, to),
                false);
}

ErrorCode FaultPlatform::checkReplace(std::string_view name) {
  if (ErrorCode code = begin(Operation::CheckReplace)) {
    return finish(Operation::CheckReplace, name, code, true);
  }
  return finish(Operation::CheckReplace, name, target().checkReplace(name),
                false);
}

ErrorCode FaultPlatform::syncFiles() {
  if (ErrorCode code = begin(Operation::SyncFiles)) {
    return finish(Operation::SyncFiles, "", code, true);
  }
  return finish(Operation::SyncFiles, "", target().syncFiles(), false);
}

ErrorCode FaultPlatform::replaceFile(std::string_view from,
                                     std::string_view to) {
  std::string name = std::string(from) + " -> " + std::string(to);
  if (ErrorCode code = begin(Operation::ReplaceFile)) {
    return finish(Operation::ReplaceFile, name, code, true);
  }
  return finish(Operation::ReplaceFile, name, target().replaceFile(from, to),
                false);
}

ErrorCode FaultPlatform::syncDirectoryOf(std::string_view name) {
  if (ErrorCode code = begin(Operation::SyncDirectory)) {
    return finish(Operation::SyncDirectory, name, code, true);
  }
  return finish(Operation::SyncDirectory, name, target().syncDirectoryOf(name),
                false);
}

Result<std::unique_ptr<DirectoryLock>> FaultPlatform::lockDirectory(
    std::string_view name) {
  if (ErrorCode code = begin(Operation::LockDirectory)) {
    return {nullptr, finish(Operation::LockDirectory, name, code, true)};
  }
  // The lock is handed on as the wrapped platform made it. Releasing it is therefore neither
  // counted nor logged, and cannot be made to fail.
  Result<std::unique_ptr<DirectoryLock>> result = target().lockDirectory(name);
  finish(Operation::LockDirectory, name, result.error, false);
  return result;
}

ErrorCode FaultPlatform::changeDirectory(std::string_view path) {
  if (ErrorCode code = begin(Operation::ChangeDirectory)) {
    return finish(Operation::ChangeDirectory, path, code, true);
  }
  return finish(Operation::ChangeDirectory, path,
                target().changeDirectory(path), false);
}

ErrorCode FaultPlatform::replaceProcess(std::string_view name) {
  if (ErrorCode code = begin(Operation::ReplaceProcess)) {
    return finish(Operation::ReplaceProcess, name, code, true);
  }
  // Logged before: on success the wrapped call does not come back.
  finish(Operation::ReplaceProcess, name, kOk, false);
  ErrorCode result = target().replaceProcess(name);
  // Replaces the provisional kOk when the call does come back, as it does on failure. The last
  // entry is the one finish has just added; with logging off there may be none, hence the test.
  if (logging_) log_.back().result = result;
  return result;
}

}  // namespace grpsift::platform
