/*
 * Wraps another platform so that a program can read through it but change nothing. An open for
 * reading returns a handle around the wrapped platform's own file, and reading, positioning and
 * measuring go straight to that. Changes tried on the platform or through a handle end in the same
 * refuse(), so a single counter covers both.
 */
#include "platform/read_only_platform.h"

#include <utility>

namespace grpsift::platform {

// A file of the wrapped platform that can be read, positioned and measured
// only.
class ReadOnlyFile final : public File {
 public:
  ReadOnlyFile(ReadOnlyPlatform& owner, std::unique_ptr<File> base)
      : owner_(owner), base_(std::move(base)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    return base_->read(buffer, size);
  }
  ErrorCode write(const char*, std::size_t) override { return owner_.refuse(); }
  ErrorCode seek(std::int64_t position) override {
    return base_->seek(position);
  }
  Result<std::int64_t> size() override { return base_->size(); }
  ErrorCode truncate(std::int64_t) override { return owner_.refuse(); }
  ErrorCode sync() override { return owner_.refuse(); }
  ErrorCode close() override { return base_->close(); }
  bool isDevice() const override { return base_->isDevice(); }
  FileId id() const override { return base_->id(); }

 private:
  // Used by each refused call, so the platform must outlive the handles it gave out.
  ReadOnlyPlatform& owner_;
  std::unique_ptr<File> base_;
};

Result<std::unique_ptr<File>> ReadOnlyPlatform::openFile(std::string_view name,
                                                         FileAccess access) {
  // Tested before the wrapped platform sees the name, so a refused open can neither create nor cut
  // a file.
  if (access != FileAccess::Read) return {nullptr, refuse()};
  Result<std::unique_ptr<File>> opened = target().openFile(name, access);
  // A failed read open keeps its own error and is not counted as a refusal.
  if (!opened.ok()) return opened;
  return {std::make_unique<ReadOnlyFile>(*this, std::move(opened.value)), kOk};
}

Result<std::unique_ptr<File>> ReadOnlyPlatform::openPort(Port, std::string_view,
                                                         bool* crlf) {
  if (crlf != nullptr) *crlf = false;
  return {nullptr, refuse()};
}

ErrorCode ReadOnlyPlatform::deleteFile(std::string_view) { return refuse(); }

ErrorCode ReadOnlyPlatform::renameFile(std::string_view, std::string_view) {
  return refuse();
}

ErrorCode ReadOnlyPlatform::changeDirectory(std::string_view) {
  return refuse();
}

ErrorCode ReadOnlyPlatform::replaceProcess(std::string_view) {
  return refuse();
}

}  // namespace grpsift::platform
