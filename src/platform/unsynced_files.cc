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

std::shared_ptr<WrittenFile> UnsyncedFiles::note(const std::string& path) {
  std::shared_ptr<WrittenFile>& file = files_[path];
  if (!file) file = std::make_shared<WrittenFile>();
  file->written = true;
  return file;
}

namespace {

// The directory that holds `path`, a path of this system.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A descriptor of `path` to flush its data through, never blocking (a FIFO
// put in a written file's place would wait for a writer for ever): for
// reading, or for writing where the file may only be written. -1 with
// *error set: 0 when the file is gone and needs no flush, else the code.
int openForFlush(const std::string& path, ErrorCode* error) {
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = openRetrying(path, O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) {
    fd = openRetrying(path, O_WRONLY | kFlags);
    if (fd < 0) errno = EACCES;
  }
  if (fd >= 0) return fd;
  if (errno == EINTR) {
    *error = kInterrupted;
  } else if (errno == ENOENT && ::access(parentOf(path).c_str(), F_OK) == 0) {
    // Deleted since it was written.
    *error = kOk;
  } else {
    *error = errnoCode(ErrnoTarget::File);
  }
  return -1;
}

}  // namespace

ErrorCode UnsyncedFiles::syncAll(const std::string* also) {
  std::vector<Flush> open;
  open.reserve(files_.size() + 1);
  ErrorCode code = startFlushes(also, open);
  for (std::size_t next = 0; next < open.size(); ++next) {
    // After a failure the rest stay written.
    if (code == kOk) code = finishFlush(open[next]);
    ::close(open[next].fd);
  }
  // A file that is flushed and that no handle writes any more is done with.
  std::erase_if(files_, [](const auto& entry) {
    return !entry.second->written && entry.second.use_count() == 1;
  });
  return code;
}

ErrorCode UnsyncedFiles::startFlushes(const std::string* also,
                                      std::vector<Flush>& open) {
  // Every file's writeback is started before the first wait, so that the
  // disk gets the files together instead of one flush after another.
  ErrorCode code = kOk;
  auto start = [&](const std::string& path, WrittenFile* file) {
    ErrorCode error = kOk;
    const int fd = openForFlush(path, &error);
    if (fd < 0) {
      if (error == kOk && file != nullptr) file->written = false;
      if (code == kOk) code = error;
      return;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    open.push_back({fd, file});
  };
  bool alsoNoted = false;
  for (auto& [path, file] : files_) {
    const bool isAlso = also != nullptr && path == *also;
    alsoNoted = alsoNoted || isAlso;
    if (file->written || isAlso) start(path, file.get());
  }
  if (also != nullptr && !alsoNoted) start(*also, nullptr);
  return code;
}

ErrorCode UnsyncedFiles::finishFlush(const Flush& flush) {
  if (ErrorCode code = syncFileData(flush.fd, syncFile_); code != kOk) {
    return code;
  }
  if (flush.file != nullptr) flush.file->written = false;
  return kOk;
}

void UnsyncedFiles::renamed(const std::string& from, const std::string& to) {
  auto moved = files_.extract(from);
  if (moved.empty()) return;
  std::shared_ptr<WrittenFile>& file = files_[to];
  if (file) {
    // Two handles' worth under one name: both are that file's now.
    file->written = file->written || moved.mapped()->written;
  } else {
    file = std::move(moved.mapped());
  }
}

ErrorCode syncFileData(int fd, const std::function<int(int fd)>& syncFile) {
  int result;
  do {
    result = syncFile ? syncFile(fd) : ::fdatasync(fd);
  } while (result != 0 && errno == EINTR && !interrupted());
  if (interrupted()) return kInterrupted;
  // File systems that cannot sync (EINVAL) have nothing to report.
  if (result == 0 || errno == EINVAL) return kOk;
  return errnoCode(ErrnoTarget::File);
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
