// A Platform that forwards to another one only what leaves every file, every
// device and the terminal as they were: opening an existing file for
// reading, reading it, its size and identity, finding names, and asking
// whether a name could be written or replaced. Everything else is refused
// with 75 ("Path/File access error") before it reaches the wrapped platform:
// opening for writing or appending (which may create a file), ports,
// deleting, renaming, replacing, flushing to the disk, locking, changing the
// directory, starting a program, and writing or cutting a file through a
// handle. So it takes no lock that could keep a run waiting: the one lock it
// lets through is isDirectoryLocked's shared one, tried without waiting and
// let go within the call, which a run's wait for its lock outlasts. The
// terminal is not a platform's: a program that must leave it alone draws on a
// NullTerminal (null_terminal.h) and never has the real one.
//
// A program that promises to look and touch nothing runs on this, so the
// promise holds by construction, whatever the code above it does. It stands
// on LookingPlatformWrapper, which forwards only the calls that change
// nothing (the looks, the clock, the signals) and leaves every call that may
// change something pure: each is refused below, and a call of that kind
// added to Platform later does not build here until it is refused (or let
// through on purpose) too. A wrapper that forwards everything by default
// could let such a call through without anyone deciding.
#ifndef GRPSIFT_PLATFORM_READ_ONLY_PLATFORM_H_
#define GRPSIFT_PLATFORM_READ_ONLY_PLATFORM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_wrapper.h"

namespace grpsift::platform {

inline constexpr ErrorCode kRefusedAsReadOnly = kPathFileAccessError;

class ReadOnlyPlatform final : public LookingPlatformWrapper {
 public:
  // `base` must outlive this object and every File it returns.
  explicit ReadOnlyPlatform(Platform& base) : LookingPlatformWrapper(base) {}
  ReadOnlyPlatform(const ReadOnlyPlatform&) = delete;
  ReadOnlyPlatform& operator=(const ReadOnlyPlatform&) = delete;

  // How many operations were refused so far.
  std::uint64_t refusedCount() const { return refused_; }

  // Read only; every other access is refused.
  Result<std::unique_ptr<File>> openFile(std::string_view name,
                                         FileAccess access) override;
  Result<std::unique_ptr<File>> openPort(Port port, std::string_view settings,
                                         bool* crlf) override;
  ErrorCode deleteFile(std::string_view name) override;
  ErrorCode renameFile(std::string_view from, std::string_view to) override;
  ErrorCode syncFiles() override { return refuse(); }
  ErrorCode replaceFile(std::string_view, std::string_view) override {
    return refuse();
  }
  ErrorCode syncDirectoryOf(std::string_view) override { return refuse(); }
  Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view) override {
    return {nullptr, refuse()};
  }
  ErrorCode changeDirectory(std::string_view path) override;
  ErrorCode replaceProcess(std::string_view name) override;

 private:
  friend class ReadOnlyFile;

  ErrorCode refuse() {
    ++refused_;
    return kRefusedAsReadOnly;
  }

  std::uint64_t refused_ = 0;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_READ_ONLY_PLATFORM_H_
