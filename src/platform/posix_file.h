// An open file or device of the POSIX platform.
//
// A regular file keeps its position here and reads and writes with pread and
// pwrite, so that a seek costs no system call: the channels seek to the
// start after looking at a file's tail, at every open. Its size as found at
// opening answers the first size() query (asked right after the open), so
// that opening costs no second fstat. After a termination signal every
// operation returns kInterrupted.
#ifndef GRPSIFT_PLATFORM_POSIX_FILE_H_
#define GRPSIFT_PLATFORM_POSIX_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix_error.h"
#include "platform/unsynced_files.h"

namespace grpsift::platform {

class BackgroundWork;
class FileParking;

FileId fileIdOf(const struct stat& status);

// open(), retried after EINTR unless a termination signal came: a FIFO
// blocks in open() until its other end is opened, and the signal must end
// the wait. -1 with errno set on failure.
int openRetrying(const std::string& path, int flags, mode_t mode = 0);

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool device, FileId id, std::int64_t size)
      : fd_(fd), device_(device), id_(id), openedSize_(size) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // A regular file opened by name: closing parks its descriptor in
  // `parking`. `readable` and `writable` say what the descriptor allows;
  // `forReading`: this handle refuses writes, as one opened for reading
  // would, though its descriptor (parked after a write) may allow them.
  void parkAtClose(std::shared_ptr<FileParking> parking, std::string path,
                   bool readable, bool writable, bool forReading);
  // Opened with O_APPEND: every write goes to the end of the file as it is
  // then, wherever the position stands.
  void writeAtEnd() { appendOnly_ = true; }
  // The file will be flushed to the disk before a replacement: from now on
  // its written data is sent towards the disk as it grows, so that the flush
  // waits only for the last of it rather than for the whole file; and every
  // write or cut marks it as written, for that flush. `file` is shared by
  // every handle of the file: a group file grows a message at a time, each
  // through a handle of its own.
  void writeBackEarly(std::shared_ptr<WrittenFile> file) {
    if (!device_) written_ = std::move(file);
  }
  // sync() forces the data to the disk through `syncFile` (empty:
  // fdatasync); until this is called it does nothing.
  void syncWith(std::function<int(int fd)> syncFile) {
    syncs_ = true;
    syncFile_ = std::move(syncFile);
  }
  // A file of the program's own, written from the start by this process
  // alone: its blocks are reserved ahead of the writes (see reserveAhead()),
  // and what is reserved beyond its end is given back when it is closed.
  void reserveBlocks() {
    if (!device_ && !appendOnly_) reserves_ = true;
  }
  // The writeback started early and the close of a file whose last name is
  // gone are left to `work`.
  void workInBackground(std::shared_ptr<BackgroundWork> work);

  Result<std::size_t> read(char* buffer, std::size_t size) override;
  ErrorCode write(const char* data, std::size_t size) override;
  // A device has no positions and no length: seeking and cutting do nothing.
  ErrorCode seek(std::int64_t position) override;
  Result<std::int64_t> size() override;
  ErrorCode truncate(std::int64_t length) override;
  ErrorCode sync() override;
  // The descriptor is closed (or parked) whatever happens.
  ErrorCode close() override;
  // A read lease (F_SETLEASE) is granted only while no handle has the file
  // open for writing, and only on a descriptor opened for reading alone; it
  // is given back at once. A lease broken meanwhile sends SIGURG, which is
  // ignored, instead of SIGIO, which would end the program.
  Result<Writers> otherWriters() override;
  bool isDevice() const override { return device_; }
  FileId id() const override { return id_; }

 private:
  ErrnoTarget target() const {
    return device_ ? ErrnoTarget::Device : ErrnoTarget::File;
  }
  // What the system says to a descriptor not opened for the operation: a
  // parked descriptor may allow more than the open asked for.
  ErrorCode notOpenFor(int error) const;
  // After a write(2) that wrote nothing (`count`, 0 or -1 with errno): kOk
  // when the write is to be tried again (interrupted, or a descriptor that
  // another left non-blocking is ready again), else the failure.
  ErrorCode afterShortWrite(ssize_t count);
  // Starts the writeback of what was written since the last start, once
  // that is a megabyte. Only a hint: the flush reports any failure.
  void startWriteBack(off_t start);
  // Reserves the file's blocks ahead of a write of `size` bytes at the
  // position.
  void reserveAhead(std::size_t size);
  // Gives back the blocks reserved beyond the end of the file.
  void giveBackReserved();
  // Closes the descriptor, leaving the close of a file freed by it to the
  // background; close()'s result.
  int release(int fd);

  int fd_;
  bool device_;
  bool appendOnly_ = false;
  bool reserves_ = false;
  // The end of the blocks reserved so far; 0: none.
  off_t reservedTo_ = 0;
  FileId id_;
  off_t position_ = 0;
  std::shared_ptr<WrittenFile> written_;
  bool syncs_ = false;
  std::function<int(int fd)> syncFile_;
  std::shared_ptr<BackgroundWork> background_;
  std::shared_ptr<FileParking> parking_;
  std::string path_;
  // What this handle allows, and what its descriptor does.
  bool readable_ = true;
  bool writable_ = true;
  bool fdReadable_ = true;
  bool fdWritable_ = true;
  // The size at opening, until the file is first read, written or cut.
  std::int64_t openedSize_;
  bool sizeFresh_ = true;
};

// Wraps an open descriptor, which it closes on failure; `forceDevice` for
// names that stand for devices whatever the descriptor is. A directory is
// refused (75).
Result<std::unique_ptr<File>> wrapDescriptor(int fd, bool forceDevice,
                                             ErrnoTarget target);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_POSIX_FILE_H_
