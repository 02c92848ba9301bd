#include "platform/unsynced_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/posix_error.h"
#include "platform/posix_file.h"
#include "platform/termination_signals.h"

namespace grpsift::platform {

std::shared_ptr<std::int64_t> UnsyncedFiles::note(const std::string& path) {
  std::shared_ptr<std::int64_t>& mark = files_[path];
  if (!mark) mark = std::make_shared<std::int64_t>(-1);
  return mark;
}

ErrorCode UnsyncedFiles::syncAll() {
  // Every file's writeback is started before the first wait, so that the
  // disk gets the files together instead of one flush after another.
  std::vector<std::pair<decltype(files_)::iterator, int>> open;
  open.reserve(files_.size());
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    // Not blocking: a FIFO put in a written file's place would wait for a
    // writer for ever.
    int fd =
        openRetrying(it->first, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    open.emplace_back(it, fd);
  }
  ErrorCode code = kOk;
  std::size_t next = 0;
  for (; next < open.size() && code == kOk; ++next) {
    int fd = open[next].second;
    int result;
    do {
      result = syncFile_ ? syncFile_(fd) : ::fdatasync(fd);
    } while (result != 0 && errno == EINTR && !interrupted());
    int error = errno;
    ::close(fd);
    if (interrupted()) {
      code = kInterrupted;
    } else if (result != 0 && error != EINVAL) {
      // File systems that cannot sync (EINVAL) have nothing to report.
      errno = error;
      code = errnoCode(ErrnoTarget::File);
    } else {
      files_.erase(open[next].first);
    }
  }
  for (; next < open.size(); ++next) ::close(open[next].second);
  if (code != kOk) return code;
  // The rest could not be opened: deleted in the meantime, so they need no
  // flush.
  files_.clear();
  return kOk;
}

ErrorCode syncDirectory(const std::string& path) {
  int fd = openRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR) return kInterrupted;
    return errnoCode(ErrnoTarget::File, true);
  }
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR && !interrupted());
  int error = errno;
  ::close(fd);
  if (result == 0) return kOk;
  if (error == EINTR) return kInterrupted;
  // File systems that cannot sync a directory (EINVAL) have nothing to
  // report.
  if (error == EINVAL) return kOk;
  errno = error;
  return errnoCode(ErrnoTarget::File);
}

}  // namespace grpsift::platform
