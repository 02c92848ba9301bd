// What the POSIX platform forces to the disk before a file is replaced: the
// regular files written since they were last flushed, and afterwards the
// directory that holds the replaced name, so that a replace survives a
// power loss and a failure of the disk shows before anything is replaced.
#ifndef GRPSIFT_PLATFORM_UNSYNCED_FILES_H_
#define GRPSIFT_PLATFORM_UNSYNCED_FILES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace grpsift::platform {

class UnsyncedFiles {
 public:
  // `syncFile` forces one file's data to the disk in place of fdatasync
  // when given (PosixOptions::syncFile).
  explicit UnsyncedFiles(std::function<int(int fd)> syncFile)
      : syncFile_(std::move(syncFile)) {}

  // `path` is being written. The offset up to which its writeback has been
  // started (-1: none yet), shared by every handle of the file.
  std::shared_ptr<std::int64_t> note(const std::string& path);

  // Flushes every file noted since the last flush, by name; a file that is
  // gone needs none. The first failure's code; the files that failed or
  // were not reached stay noted.
  ErrorCode syncAll();

 private:
  std::function<int(int fd)> syncFile_;
  std::map<std::string, std::shared_ptr<std::int64_t>> files_;
};

// Forces the directory `path` to the disk; a file system that cannot do so
// has nothing to report.
ErrorCode syncDirectory(const std::string& path);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_UNSYNCED_FILES_H_
