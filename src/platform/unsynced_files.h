// What the POSIX platform forces to the disk before a file is replaced: the
// regular files opened for writing, or written, since they were last
// flushed, and the file that is to take another's place; afterwards the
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
#include <vector>

#include "platform/platform.h"

namespace grpsift::platform {

// What every handle of one file being written shares.
struct WrittenFile {
  // The offset up to which the file's writeback has been started early; -1:
  // none yet.
  std::int64_t writeBackFrom = -1;
  // Written (or cut) since its last flush: a handle that goes on writing
  // after a flush sets it again.
  bool written = false;
};

class UnsyncedFiles {
 public:
  // `syncFile` forces one file's data to the disk in place of fdatasync
  // when given (PosixOptions::syncFile).
  explicit UnsyncedFiles(std::function<int(int fd)> syncFile)
      : syncFile_(std::move(syncFile)) {}

  // `path` is opened for writing: it counts as written from now on. What
  // its handles share, shared by every handle of the same path.
  std::shared_ptr<WrittenFile> note(const std::string& path);

  // Flushes, by name, every file written since its last flush, and `also`
  // when given (a file about to take another's place, whoever wrote it).
  // A file that is gone (its directory still there) needs no flush; one
  // that cannot be opened for the flush is a failure. The first failure's
  // code; the files that failed or were not reached stay written.
  ErrorCode syncAll(const std::string* also = nullptr);

  // The file noted as `from` now has the name `to`: a handle still open on
  // it writes to the file of that name.
  void renamed(const std::string& from, const std::string& to);

 private:
  // A flush under way: the descriptor to flush through, and the record to
  // clear once it is done (null for a file that is not noted).
  struct Flush {
    int fd;
    WrittenFile* file;
  };
  // Opens every file to flush and starts its writeback; the first failure
  // to open one.
  ErrorCode startFlushes(const std::string* also, std::vector<Flush>& open);
  // Waits for one file's data to reach the disk.
  ErrorCode finishFlush(const Flush& flush);

  std::function<int(int fd)> syncFile_;
  std::map<std::string, std::shared_ptr<WrittenFile>> files_;
};

// Forces the data of the open file `fd` to the disk with `syncFile` (empty:
// fdatasync); a file system that cannot do so has nothing to report.
ErrorCode syncFileData(int fd, const std::function<int(int fd)>& syncFile);

// Forces the directory `path` to the disk; a file system that cannot do so
// has nothing to report.
ErrorCode syncDirectory(const std::string& path);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_UNSYNCED_FILES_H_
