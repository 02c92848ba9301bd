#include "platform/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/background_work.h"
#include "platform/file_parking.h"
#include "platform/termination_signals.h"
#include "platform/unsynced_files.h"

namespace grpsift::platform {

namespace {

// Waits until a descriptor left non-blocking by someone else (the console
// shares its open file with the keyboard) is ready.
ErrorCode waitReady(int fd, short events, ErrnoTarget target) {
  pollfd request{fd, events, 0};
  for (;;) {
    if (interrupted()) return kInterrupted;
    int ready = ::poll(&request, 1, -1);
    if (ready > 0) return kOk;
    if (ready < 0 && errno != EINTR) return errnoCode(target);
  }
}

}  // namespace

FileId fileIdOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

int openRetrying(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR || interrupted()) return fd;
  }
}

// What an early writeback waits for: large enough that posting the job
// costs next to nothing, small enough that the group files of a run, a few
// megabytes each, reach the disk while the pass goes on rather than all in
// the flush before the replace.
constexpr off_t kWriteBackStep = off_t{1} << 20;

// Blocks reserved ahead of the writes: a file system that allocates at
// writeback ("delayed allocation") otherwise books every page as it is
// written and finds its blocks again as it writes it back, which costs a
// third of the kernel's time for the write (on ext4, 115 instead of 172 ms
// of system time per GiB written, on one processor). Reserved as much ahead
// as has been written, up to kReserveStep, so that a small file reserves
// nothing and no more than that is held beyond the end of the file until it
// is closed.
constexpr off_t kReserveFrom = off_t{1} << 20;
constexpr off_t kReserveStep = off_t{4} << 20;

PosixFile::~PosixFile() {
  if (fd_ >= 0) {
    giveBackReserved();
    release(fd_);
  }
}

void PosixFile::workInBackground(std::shared_ptr<BackgroundWork> work) {
  if (!device_) background_ = std::move(work);
}

void PosixFile::parkAtClose(std::shared_ptr<FileParking> parking,
                            std::string path, bool readable, bool writable,
                            bool forReading) {
  if (device_) return;
  parking_ = std::move(parking);
  path_ = std::move(path);
  fdReadable_ = readable_ = readable;
  fdWritable_ = writable;
  writable_ = writable && !forReading;
}

Result<std::size_t> PosixFile::read(char* buffer, std::size_t size) {
  assert(fd_ >= 0);
  sizeFresh_ = false;
  if (!readable_) return {0, notOpenFor(EBADF)};
  for (;;) {
    if (interrupted()) return {0, kInterrupted};
    ssize_t count = device_ ? ::read(fd_, buffer, size)
                            : ::pread(fd_, buffer, size, position_);
    if (count >= 0) {
      if (!device_) position_ += count;
      return {static_cast<std::size_t>(count), kOk};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (ErrorCode error = waitReady(fd_, POLLIN, target())) {
        return {0, error};
      }
      continue;
    }
    return {0, errnoCode(target())};
  }
}

ErrorCode PosixFile::write(const char* data, std::size_t size) {
  assert(fd_ >= 0);
  sizeFresh_ = false;
  if (!writable_) return notOpenFor(EBADF);
  // Before the first byte: bytes that reach the file before a failure need
  // the flush too.
  if (written_) written_->written = true;
  if (reserves_) reserveAhead(size);
  const off_t start = position_;
  while (size > 0) {
    if (interrupted()) return kInterrupted;
    ssize_t count = device_ || appendOnly_
                        ? ::write(fd_, data, size)
                        : ::pwrite(fd_, data, size, position_);
    if (count <= 0) {
      if (ErrorCode error = afterShortWrite(count); error != kOk) return error;
      continue;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
    if (!device_) position_ += count;
  }
  if (written_) startWriteBack(start);
  return interrupted() ? kInterrupted : kOk;
}

ErrorCode PosixFile::afterShortWrite(ssize_t count) {
  // Nothing written and no error: the disk took no more.
  if (count == 0) return device_ ? kDeviceIoError : kDiskFull;
  if (errno == EINTR) return kOk;
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    return waitReady(fd_, POLLOUT, target());
  }
  return errnoCode(target());
}

ErrorCode PosixFile::seek(std::int64_t position) {
  assert(fd_ >= 0);
  if (interrupted()) return kInterrupted;
  if (device_) return kOk;
  if (position < 0) {
    // What lseek says to a position before the start.
    errno = EINVAL;
    return errnoCode(target());
  }
  position_ = static_cast<off_t>(position);
  return kOk;
}

Result<std::int64_t> PosixFile::size() {
  assert(fd_ >= 0);
  if (interrupted()) return {0, kInterrupted};
  if (device_) return {0, kOk};
  if (sizeFresh_) {
    sizeFresh_ = false;
    return {openedSize_, kOk};
  }
  struct stat status;
  if (::fstat(fd_, &status) != 0) return {0, errnoCode(target())};
  return {static_cast<std::int64_t>(status.st_size), kOk};
}

ErrorCode PosixFile::truncate(std::int64_t length) {
  assert(fd_ >= 0);
  sizeFresh_ = false;
  if (device_) return interrupted() ? kInterrupted : kOk;
  if (!writable_) return notOpenFor(EINVAL);
  if (written_) written_->written = true;
  // The cut gives back what was reserved beyond it.
  reservedTo_ = std::min(reservedTo_, static_cast<off_t>(length));
  for (;;) {
    if (interrupted()) return kInterrupted;
    if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) return kOk;
    if (errno != EINTR) return errnoCode(target());
  }
}

ErrorCode PosixFile::sync() {
  assert(fd_ >= 0);
  if (interrupted()) return kInterrupted;
  if (device_ || !syncs_) return kOk;
  return syncFileData(fd_, syncFile_);
}

ErrorCode PosixFile::close() {
  if (fd_ < 0) return kOk;
  ErrorCode result = kOk;
  giveBackReserved();
  int fd = fd_;
  fd_ = -1;
  if (parking_ && !interrupted() &&
      parking_->park({std::move(path_), fd, id_, fdReadable_, fdWritable_})) {
    return kOk;
  }
  // Linux releases the descriptor even when close() says EINTR, so it
  // must not be closed again.
  if (release(fd) != 0 && errno != EINTR && result == kOk) {
    result = errnoCode(target());
  }
  if (result == kOk && interrupted()) result = kInterrupted;
  return result;
}

Result<Writers> PosixFile::otherWriters() {
  if (interrupted()) return {Writers::Unknown, kInterrupted};
  if (device_ || (::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDONLY) {
    return {Writers::Unknown};
  }
  if (::fcntl(fd_, F_SETSIG, SIGURG) != 0) return {Writers::Unknown};
  if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    return {Writers::None};
  }
  // Not the user's file, or a file system without leases.
  return {errno == EAGAIN ? Writers::Some : Writers::Unknown};
}

ErrorCode PosixFile::notOpenFor(int error) const {
  if (interrupted()) return kInterrupted;
  errno = error;
  return errnoCode(target());
}

void PosixFile::startWriteBack([[maybe_unused]] off_t start) {
#ifdef SYNC_FILE_RANGE_WRITE
  std::int64_t& from = written_->writeBackFrom;
  if (from < 0 || start < from) from = start;
  if (position_ - from < kWriteBackStep) return;
  if (background_) {
    background_->startWriteBack(fd_, from, position_ - from);
  } else {
    ::sync_file_range(fd_, from, position_ - from, SYNC_FILE_RANGE_WRITE);
  }
  from = position_;
#endif
}

void PosixFile::reserveAhead([[maybe_unused]] std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  const off_t end = position_ + static_cast<off_t>(size);
  if (end <= reservedTo_ || position_ < kReserveFrom) return;
  const off_t from = std::max(reservedTo_, position_);
  const off_t to = end + std::min(position_, kReserveStep);
  // The size stays that of what was written. A file system that cannot
  // reserve, or has no room, is written as it would be without.
  // (A failed reservation may have reserved a part: it is given back too.)
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
    reserves_ = false;
  }
  reservedTo_ = to;
#endif
}

void PosixFile::giveBackReserved() {
  if (reservedTo_ == 0) return;
  const off_t reservedTo = reservedTo_;
  reservedTo_ = 0;
  // A cut to the file's own length gives back the blocks beyond it. Only
  // space is at stake: the file's bytes are the same either way, so a
  // failure here is not the close's.
  struct stat status;
  if (::fstat(fd_, &status) == 0 && status.st_size < reservedTo) {
    [[maybe_unused]] const int cut = ::ftruncate(fd_, status.st_size);
  }
}

int PosixFile::release(int fd) {
  if (background_ && !fdWritable_ && background_->closeIfLast(fd)) return 0;
  return ::close(fd);
}

Result<std::unique_ptr<File>> wrapDescriptor(int fd, bool forceDevice,
                                             ErrnoTarget target) {
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    ErrorCode error = errnoCode(target);
    ::close(fd);
    return {nullptr, error};
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    return {nullptr, kPathFileAccessError};
  }
  bool device = forceDevice || S_ISCHR(status.st_mode) ||
                S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  return {
      std::make_unique<PosixFile>(fd, device, fileIdOf(status),
                                  static_cast<std::int64_t>(status.st_size)),
      kOk};
}

}  // namespace grpsift::platform
