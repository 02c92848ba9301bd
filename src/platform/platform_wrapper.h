// Forwarding bases for a Platform that wraps another one: a wrapper derives
// from one of them and overrides only what it changes.
//
// Three bases, one on top of the other, each forwarding a little more, so
// that a wrapper that must see a kind of call cannot miss one by default:
// what a base does not forward stays pure, and a call added to Platform is
// pure in every base until it is forwarded in the one it belongs to.
// - ClockAndSignalsWrapper forwards the clock and the signals only. Every
//   file, device and program call stays pure: a wrapper that must see each
//   of them (FaultPlatform counts them all) has to say what it does with
//   one added later.
// - LookingPlatformWrapper forwards also the calls that only look at names
//   and files. Every call that may change a file, a device, a directory, a
//   lock or the process stays pure: a wrapper that must refuse each change
//   (ReadOnlyPlatform) has to decide about one added later.
// - PlatformWrapper forwards every call, for a wrapper that changes one or
//   two and lets the rest through.
// So a new call goes into ClockAndSignalsWrapper only when it is no file,
// device or program operation, into LookingPlatformWrapper only when it
// changes nothing, and otherwise into PlatformWrapper.
#ifndef GRPSIFT_PLATFORM_PLATFORM_WRAPPER_H_
#define GRPSIFT_PLATFORM_PLATFORM_WRAPPER_H_

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace grpsift::platform {

class ClockAndSignalsWrapper : public Platform {
 public:
  // `target` must outlive this object.
  explicit ClockAndSignalsWrapper(Platform& target) : target_(target) {}
  ClockAndSignalsWrapper(const ClockAndSignalsWrapper&) = delete;
  ClockAndSignalsWrapper& operator=(const ClockAndSignalsWrapper&) = delete;

  // The wrapped platform.
  Platform& target() const { return target_; }

  void sleepMilliseconds(int milliseconds) override {
    target_.sleepMilliseconds(milliseconds);
  }
  int interruptSignal() override { return target_.interruptSignal(); }
  void allowOperationsAfterInterrupt() override {
    target_.allowOperationsAfterInterrupt();
  }

 private:
  Platform& target_;
};

class LookingPlatformWrapper : public ClockAndSignalsWrapper {
 public:
  using ClockAndSignalsWrapper::ClockAndSignalsWrapper;

  Result<FileId> fileId(std::string_view name) override {
    return target().fileId(name);
  }
  Result<bool> isLink(std::string_view name) override {
    return target().isLink(name);
  }
  ErrorCode checkWrite(std::string_view name) override {
    return target().checkWrite(name);
  }
  Result<std::vector<std::string>> findFiles(
      std::string_view pattern) override {
    return target().findFiles(pattern);
  }
  ErrorCode checkReplace(std::string_view name) override {
    return target().checkReplace(name);
  }
  Result<bool> isDirectoryLocked(std::string_view name) override {
    return target().isDirectoryLocked(name);
  }
};

class PlatformWrapper : public LookingPlatformWrapper {
 public:
  using LookingPlatformWrapper::LookingPlatformWrapper;

  Result<std::unique_ptr<File>> openFile(std::string_view name,
                                         FileAccess access) override {
    return target().openFile(name, access);
  }
  Result<std::unique_ptr<File>> openPort(Port port, std::string_view settings,
                                         bool* crlf) override {
    return target().openPort(port, settings, crlf);
  }
  ErrorCode deleteFile(std::string_view name) override {
    return target().deleteFile(name);
  }
  ErrorCode renameFile(std::string_view from, std::string_view to) override {
    return target().renameFile(from, to);
  }
  ErrorCode syncFiles() override { return target().syncFiles(); }
  ErrorCode replaceFile(std::string_view from, std::string_view to) override {
    return target().replaceFile(from, to);
  }
  ErrorCode syncDirectoryOf(std::string_view name) override {
    return target().syncDirectoryOf(name);
  }
  Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view name) override {
    return target().lockDirectory(name);
  }
  ErrorCode changeDirectory(std::string_view path) override {
    return target().changeDirectory(path);
  }
  ErrorCode replaceProcess(std::string_view name) override {
    return target().replaceProcess(name);
  }
};

// A call added to Platform and forwarded nowhere stops the build here.
static_assert(!std::is_abstract_v<PlatformWrapper>,
              "every Platform call is forwarded by one of the bases");

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_PLATFORM_WRAPPER_H_
