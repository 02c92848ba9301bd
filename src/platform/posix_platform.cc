#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/background_work.h"
#include "platform/dos_names.h"
#include "platform/file_parking.h"
#include "platform/posix_directory.h"
#include "platform/posix_error.h"
#include "platform/posix_file.h"
#include "platform/serial_settings.h"
#include "platform/termination_signals.h"
#include "platform/unsynced_files.h"

namespace grpsift::platform {

namespace {

// A FIFO that nobody reads would keep a blocking open() waiting for ever, so
// it is opened without blocking: with no reader the open fails at once
// (ENXIO), which is "Device unavailable". A speech program that is not
// running must not hang the run either, but one that opens the FIFO anew
// for each run of lines needs a moment between two: for such a device
// (WriteAwaitingReader) the open is tried for a while before it fails.
constexpr int kFifoReaderWaitMilliseconds = 3000;
constexpr int kFifoPollMilliseconds = 10;

int openFifoForWriting(const std::string& path, int flags, bool awaitReader) {
  for (int waited = 0;; waited += kFifoPollMilliseconds) {
    // The flags hold O_CREAT: should the FIFO be gone by now, the file made
    // in its place is the run's own, as everywhere else.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0600);
    if (fd >= 0) {
      // Writes wait for a slow reader instead of failing.
      const int status = ::fcntl(fd, F_GETFL);
      if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
      }
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (interrupted()) {
      errno = EINTR;
      return -1;
    }
    if (errno == ENXIO &&
        (!awaitReader || waited >= kFifoReaderWaitMilliseconds)) {
      return -1;
    }
    timespec pause{0, kFifoPollMilliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

Result<std::unique_ptr<File>> failed(ErrorCode error) {
  return {nullptr, error};
}

// Renames without ever replacing `to`. RENAME_NOREPLACE makes the check and
// the rename one step; file systems without it get link() and unlink(),
// which also refuse an existing target, and those without hard links a
// check just before the rename.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return -1;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return -1;
  struct stat status;
  if (::lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// The directory that holds `path`, a path of this system.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the chain of links from `path` to the name at its end, which does
// not exist; *throughLink: there was a link on the way.
ErrorCode followDanglingLinks(std::string& path, bool* throughLink) {
  struct stat entry;
  while (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return errnoCode(ErrnoTarget::File);
    std::string next(target, static_cast<std::size_t>(length));
    if (next.empty() || next.front() != '/') {
      next = parentOf(path) + "/" + next;
    }
    path = std::move(next);
    *throughLink = true;
  }
  return kOk;
}

// Gives the file at `path` (a regular file of ours) the mode of `old` and,
// as far as the user may, its owner and group: a user's mail replaced by a
// run of root stays the user's. What the system refuses stays as it is.
void takeModeAndOwner(const std::string& path, const struct stat& old) {
  struct stat now;
  if (::lstat(path.c_str(), &now) != 0) return;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::lchown(path.c_str(), old.st_uid, old.st_gid) != 0 &&
      ::lchown(path.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither owner nor group could be given: the file stays the user's.
  }
  // After the owner: a change of owner clears the set-id bits.
  if (::chmod(path.c_str(), old.st_mode & 07777) != 0) {
    // It stays readable by the user alone.
  }
}

// A flock(2) on a directory, released when the descriptor is closed; -1:
// nothing could be locked.
class PosixDirectoryLock final : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

PosixPlatform::PosixPlatform(PortMap ports, PosixOptions options)
    : ports_(std::move(ports)),
      options_(std::move(options)),
      unsynced_(options_.syncFile),
      signals_(options_.terminal),
      background_(std::make_shared<BackgroundWork>()),
      parking_(std::make_shared<FileParking>(background_)) {}

PosixPlatform::~PosixPlatform() {
  // Files still open close at once from now on.
  parking_->disable();
  background_->finish();
}

ResolvedName PosixPlatform::resolve(std::string_view name) const {
  return resolveDosName(name, options_.keepAccessTimes);
}

Result<std::unique_ptr<File>> PosixPlatform::openFile(std::string_view name,
                                                      FileAccess access) {
  if (interrupted()) return failed(kInterrupted);
  if (std::optional<DosDevice> device = dosDevice(name, ports_)) {
    return openDosDevice(*device, access);
  }
  ResolvedName resolved = resolve(name);
  if (access == FileAccess::CreatePrivate ||
      access == FileAccess::CreateScratch) {
    return createPrivate(resolved, access == FileAccess::CreateScratch);
  }
  // A file of the program's own is reached only as itself.
  std::optional<FileId> own;
  if (auto found = ownFiles_.find(resolved.path); found != ownFiles_.end()) {
    own = found->second.id;
  }
  if (own && !(resolved.regularFile && resolved.id == *own)) {
    return failed(kPathFileAccessError);
  }
  if (std::unique_ptr<File> parked = takeParked(resolved, access)) {
    return {std::move(parked), kOk};
  }
  return openNamed(resolved, access, own);
}

Result<std::unique_ptr<File>> PosixPlatform::openDosDevice(
    const DosDevice& device, FileAccess access) {
  // A device is nobody's scratch file.
  if (access == FileAccess::CreatePrivate ||
      access == FileAccess::CreateScratch) {
    return failed(kPathFileAccessError);
  }
  const bool reading = access == FileAccess::Read;
  if (device.console) {
    int console = reading ? options_.consoleInput : options_.consoleOutput;
    int fd = ::fcntl(console, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed(errnoCode(ErrnoTarget::Device));
    return wrapDescriptor(fd, true, ErrnoTarget::Device);
  }
  return openDevice(device.path,
                    reading ? FileAccess::Read : FileAccess::Write);
}

std::unique_ptr<File> PosixPlatform::takeParked(const ResolvedName& resolved,
                                                FileAccess access) {
  if (!resolved.regularFile || !options_.keepClosedFilesOpen ||
      access == FileAccess::Append) {
    return nullptr;
  }
  std::optional<FileParking::Entry> parked =
      parking_->take(resolved.path, resolved.id, access != FileAccess::Read);
  if (!parked) return nullptr;
  // The lstat of resolving the name has just seen the file as it is.
  auto file = std::make_unique<PosixFile>(parked->fd, false, resolved.id,
                                          resolved.size);
  registerOpened(*file, resolved.path, access, parked->readable,
                 parked->writable);
  return file;
}

Result<std::unique_ptr<File>> PosixPlatform::openNamed(
    const ResolvedName& resolved, FileAccess access,
    const std::optional<FileId>& own) {
  int mode = 0;
  int fd = openByName(resolved, access, own.has_value(), &mode);
  if (fd < 0) {
    if (errno == EINTR) return failed(kInterrupted);
    return failed(errnoCode(ErrnoTarget::File, !resolved.pathFound));
  }
  Result<std::unique_ptr<File>> opened =
      wrapDescriptor(fd, false, ErrnoTarget::File);
  if (!opened.ok()) return opened;
  // Swapped between the look and the open.
  if (own && opened.value->id() != *own) return failed(kPathFileAccessError);
  registerOpened(static_cast<PosixFile&>(*opened.value), resolved.path, access,
                 mode != O_WRONLY, mode != O_RDONLY);
  return opened;
}

void PosixPlatform::registerOpened(PosixFile& file, const std::string& path,
                                   FileAccess access, bool readable,
                                   bool writable) {
  if (file.isDevice()) return;
  if (access == FileAccess::Append) {
    file.writeAtEnd();
  } else if (options_.keepClosedFilesOpen) {
    file.parkAtClose(parking_, path, readable, writable,
                     access == FileAccess::Read);
  }
  const auto own = ownFiles_.find(path);
  const bool scratch = own != ownFiles_.end() && own->second.scratch;
  // A scratch file is deleted again: its writeback, started every MiB,
  // would only write it to the disk (a tenth of a run with 3 MB header
  // blocks, whose work file is written and read again for every message).
  if (access != FileAccess::Read && options_.syncBeforeReplace && !scratch) {
    file.writeBackEarly(unsynced_.note(path));
    file.syncWith(options_.syncFile);
  }
  // The program's own files are written by it alone, from their start.
  if (access != FileAccess::Read && own != ownFiles_.end() && !scratch) {
    file.reserveBlocks();
  }
  file.workInBackground(background_);
}

Result<std::unique_ptr<File>> PosixPlatform::createPrivate(
    const ResolvedName& resolved, bool scratch) {
  if (!resolved.pathFound) return failed(kPathNotFound);
  // A kept descriptor of the old file must not serve the new one.
  parking_->closeAll();
  ownFiles_.erase(resolved.path);
  const char* path = resolved.path.c_str();
  // Another program may put an entry of the name back between the removal
  // and the creation; a few tries, then the name counts as taken.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat status;
    if (::lstat(path, &status) == 0) {
      if (S_ISDIR(status.st_mode)) return failed(kPathFileAccessError);
      // A link goes, not what it points to; a hard link leaves the other
      // name's file alone.
      if (::unlink(path) != 0 && errno != ENOENT) {
        return failed(errnoCode(ErrnoTarget::File));
      }
    }
    if (options_.privateNameFreed) options_.privateNameFreed(resolved.path);
    int fd = openRetrying(
        resolved.path,
        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      Result<std::unique_ptr<File>> opened =
          wrapDescriptor(fd, false, ErrnoTarget::File);
      if (!opened.ok()) return opened;
      ownFiles_[resolved.path] = {opened.value->id(), scratch};
      registerOpened(static_cast<PosixFile&>(*opened.value), resolved.path,
                     FileAccess::CreatePrivate, true, true);
      return opened;
    }
    if (errno == EINTR) return failed(kInterrupted);
    if (errno != EEXIST) return failed(errnoCode(ErrnoTarget::File));
  }
  return failed(kFileAlreadyExists);
}

int PosixPlatform::openByName(const ResolvedName& resolved, FileAccess access,
                              bool ownFile, int* accessMode) {
  int flags = O_CLOEXEC | O_NOCTTY | (ownFile ? O_NOFOLLOW : 0);
  bool fifo = false;
  if (access == FileAccess::Read) {
    flags |= O_RDONLY;
  } else if (access == FileAccess::Append) {
    flags |= O_WRONLY | O_APPEND;
  } else {
    // A regular file is opened for reading too, so that the channel layer can
    // find an end-of-file mark at its end before appending. A FIFO or a
    // device is opened for writing only: holding its read end would keep a
    // reader's departure from ever showing.
    struct stat status;
    bool exists =
        resolved.regularFile || ::stat(resolved.path.c_str(), &status) == 0;
    bool regular = !exists || resolved.regularFile || S_ISREG(status.st_mode);
    fifo = exists && !resolved.regularFile && S_ISFIFO(status.st_mode);
    flags |= (regular ? O_RDWR : O_WRONLY) | O_CREAT;
  }
  if (access == FileAccess::Read && options_.keepAccessTimes) {
    int fd = openRetrying(resolved.path, flags | O_NOATIME);
    // Only the owner (or a privileged user) may ask for it.
    if (fd >= 0 || errno != EPERM) {
      *accessMode = O_RDONLY;
      return fd;
    }
  }
  int fd = fifo ? openFifoForWriting(resolved.path, flags,
                                     access == FileAccess::WriteAwaitingReader)
                : openRetrying(resolved.path, flags, 0600);
  if (fd < 0 && errno == EACCES && (flags & O_RDWR) != 0) {
    flags = (flags & ~O_RDWR) | O_WRONLY;
    fd = openRetrying(resolved.path, flags, 0600);
  }
  *accessMode = flags & O_ACCMODE;
  return fd;
}

Result<std::unique_ptr<File>> PosixPlatform::openDevice(const std::string& path,
                                                        FileAccess access) {
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= access == FileAccess::Read ? O_RDONLY : O_WRONLY;
  int fd = openRetrying(path, flags);
  if (fd < 0) {
    if (errno == EINTR) return failed(kInterrupted);
    return failed(errnoCode(ErrnoTarget::Device));
  }
  return wrapDescriptor(fd, true, ErrnoTarget::Device);
}

Result<std::unique_ptr<File>> PosixPlatform::openPort(Port port,
                                                      std::string_view settings,
                                                      bool* crlf) {
  if (crlf != nullptr) *crlf = false;
  if (interrupted()) return failed(kInterrupted);
  switch (port) {
    case Port::Lpt1:
      return openDevice(ports_.lpt1, FileAccess::Write);
    case Port::Lpt2:
      return openDevice(ports_.lpt2, FileAccess::Write);
    case Port::Lpt3:
      return openDevice(ports_.lpt3, FileAccess::Write);
    case Port::Com1:
    case Port::Com2:
      break;
  }
  std::optional<SerialSettings> parsed = parseSerialSettings(settings);
  if (!parsed) return failed(kIllegalFunctionCall);

  const std::string& path = port == Port::Com1 ? ports_.com1 : ports_.com2;
  // Non-blocking for the open only: a serial line without carrier would
  // otherwise hold it until CLOCAL is set.
  int fd = openRetrying(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR) return failed(kInterrupted);
    return failed(errnoCode(ErrnoTarget::Device));
  }
  if (::isatty(fd)) {
    termios mode;
    bool applied = ::tcgetattr(fd, &mode) == 0;
    if (applied) {
      applySerialSettings(*parsed, mode);
      applied = ::tcsetattr(fd, TCSANOW, &mode) == 0;
    }
    if (!applied) {
      ErrorCode error = errnoCode(ErrnoTarget::Device);
      ::close(fd);
      return failed(error);
    }
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ErrorCode error = errnoCode(ErrnoTarget::Device);
    ::close(fd);
    return failed(error);
  }
  Result<std::unique_ptr<File>> result =
      wrapDescriptor(fd, true, ErrnoTarget::Device);
  if (result.ok() && crlf != nullptr) *crlf = parsed->crlf;
  return result;
}

Result<FileId> PosixPlatform::fileId(std::string_view name) {
  if (interrupted()) return {{}, kInterrupted};
  struct stat status;
  if (std::optional<DosDevice> device = dosDevice(name, ports_)) {
    int result = device->console ? ::fstat(options_.consoleOutput, &status)
                                 : ::stat(device->path.c_str(), &status);
    if (result != 0) return {{}, errnoCode(ErrnoTarget::Device)};
    return {fileIdOf(status), kOk};
  }
  ResolvedName resolved = resolve(name);
  if (::stat(resolved.path.c_str(), &status) != 0) {
    // Whether the directory or the file is missing, there is no such file.
    if (errno == ENOENT) return {{}, kFileNotFound};
    return {{}, errnoCode(ErrnoTarget::File)};
  }
  return {fileIdOf(status), kOk};
}

Result<bool> PosixPlatform::isLink(std::string_view name) {
  if (interrupted()) return {false, kInterrupted};
  if (dosDevice(name, ports_)) return {false, kOk};
  const ResolvedName resolved = resolve(name);
  struct stat status;
  if (::lstat(resolved.path.c_str(), &status) == 0) {
    return {S_ISLNK(status.st_mode), kOk};
  }
  if (errno == ENOENT || errno == ENOTDIR) return {false, kOk};
  return {false, errnoCode(ErrnoTarget::File, true)};
}

ErrorCode PosixPlatform::checkWrite(std::string_view name) {
  if (interrupted()) return kInterrupted;
  if (std::optional<DosDevice> device = dosDevice(name, ports_)) {
    return checkDeviceWrite(*device);
  }
  ResolvedName resolved = resolve(name);
  if (!resolved.pathFound) return kPathNotFound;
  struct stat status;
  if (::stat(resolved.path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return kPathFileAccessError;
    // An append reads the end of a file that holds bytes (its end mark).
    const int wanted =
        S_ISREG(status.st_mode) && status.st_size > 0 ? W_OK | R_OK : W_OK;
    if (::faccessat(AT_FDCWD, resolved.path.c_str(), wanted, AT_EACCESS) != 0) {
      return errnoCode(ErrnoTarget::File);
    }
    return kOk;
  }
  if (errno != ENOENT) return errnoCode(ErrnoTarget::File);
  // A link that points nowhere yet: the open creates the file it names, so
  // it is that file's directory that must take it. The stat above ended in
  // ENOENT, not ELOOP, so the chain of links ends.
  std::string path = resolved.path;
  bool throughLink = false;
  if (ErrorCode error = followDanglingLinks(path, &throughLink); error != kOk) {
    return error;
  }
  // A new file: its directory must take it. Past a link, a missing
  // directory is what the open itself finds: the file is not found.
  if (::faccessat(AT_FDCWD, parentOf(path).c_str(), W_OK | X_OK, AT_EACCESS) !=
      0) {
    return errnoCode(ErrnoTarget::File, errno == ENOENT && !throughLink);
  }
  return kOk;
}

ErrorCode PosixPlatform::checkDeviceWrite(const DosDevice& device) const {
  struct stat status;
  if (device.console) {
    return ::fstat(options_.consoleOutput, &status) == 0
               ? kOk
               : errnoCode(ErrnoTarget::Device);
  }
  if (::stat(device.path.c_str(), &status) != 0 ||
      ::faccessat(AT_FDCWD, device.path.c_str(), W_OK, AT_EACCESS) != 0) {
    return errnoCode(ErrnoTarget::Device);
  }
  return kOk;
}

Result<std::unique_ptr<File>> PosixPlatform::openStandardStream(
    StandardStream stream) {
  int source =
      stream == StandardStream::Output ? options_.consoleOutput : STDERR_FILENO;
  int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed(errnoCode(ErrnoTarget::Device));
  return wrapDescriptor(fd, true, ErrnoTarget::Device);
}

Result<std::vector<std::string>> PosixPlatform::findFiles(
    std::string_view pattern) {
  if (interrupted()) return {{}, kInterrupted};
  DosNameParts parts = splitDosName(pattern);
  if (!hasDosWildcard(parts.last)) {
    ResolvedName resolved = resolve(pattern);
    if (!resolved.found) {
      return {{}, resolved.pathFound ? kFileNotFound : kPathNotFound};
    }
    return {{resolved.path}, kOk};
  }

  ResolvedName directory = resolve(parts.directory);
  if (!directory.found) return {{}, kPathNotFound};
  std::string prefix;
  if (!parts.directory.empty()) {
    prefix = directory.path;
    if (prefix.back() != '/') prefix += '/';
  }
  DIR* dir = openDirectoryListing(directory.path, options_.keepAccessTimes);
  if (dir == nullptr) return {{}, errnoCode(ErrnoTarget::File, true)};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!matchesDosWildcard(parts.last, name)) continue;
    // Files only, as DOS matched them; a link is a file to delete.
    struct stat status;
    if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISDIR(status.st_mode)) {
      continue;
    }
    names.push_back(prefix + std::string(name));
  }
  ::closedir(dir);
  if (names.empty()) return {{}, kFileNotFound};
  std::sort(names.begin(), names.end());
  return {std::move(names), kOk};
}

ErrorCode PosixPlatform::deleteFile(std::string_view name) {
  if (interrupted()) return kInterrupted;
  parking_->closeAll();
  // A device is no file of the disk.
  if (dosDevice(name, ports_)) return kPathFileAccessError;
  ResolvedName resolved = resolve(name);
  if (!resolved.found) {
    return resolved.pathFound ? kFileNotFound : kPathNotFound;
  }
  if (::unlink(resolved.path.c_str()) != 0) {
    return errnoCode(ErrnoTarget::File, !resolved.pathFound);
  }
  ownFiles_.erase(resolved.path);
  return kOk;
}

ErrorCode PosixPlatform::checkMovable(const ResolvedName& source) const {
  if (!source.found) return source.pathFound ? kFileNotFound : kPathNotFound;
  if (!source.regularFile) return kPathFileAccessError;
  auto own = ownFiles_.find(source.path);
  if (own != ownFiles_.end() && own->second.id != source.id) {
    return kPathFileAccessError;
  }
  return kOk;
}

ErrorCode PosixPlatform::prepareMove(std::string_view from, std::string_view to,
                                     bool replacing, ResolvedName& source,
                                     ResolvedName& target) {
  if (interrupted()) return kInterrupted;
  parking_->closeAll();
  // A device exists in every directory, so no file can take its name.
  if (dosDevice(from, ports_)) return kFileNotFound;
  if (dosDevice(to, ports_)) return kFileAlreadyExists;
  source = resolve(from);
  if (ErrorCode error = checkMovable(source); error != kOk) return error;
  target = resolve(to);
  if (!target.pathFound) return kPathNotFound;
  // Another spelling of an existing name is that name: a rename never
  // replaces it.
  if (!replacing && target.found) return kFileAlreadyExists;
  return flushBeforeMove(source.path);
}

void PosixPlatform::noteMoved(const ResolvedName& source,
                              const ResolvedName& target) {
  unsynced_.renamed(source.path, target.path);
  ownFiles_.erase(source.path);
}

ErrorCode PosixPlatform::renameFile(std::string_view from,
                                    std::string_view to) {
  ResolvedName source;
  ResolvedName target;
  if (ErrorCode error = prepareMove(from, to, false, source, target);
      error != kOk) {
    return error;
  }
  if (renameNoReplace(source.path, target.path) != 0) {
    return errnoCode(ErrnoTarget::Rename, true);
  }
  noteMoved(source, target);
  return kOk;
}

ErrorCode PosixPlatform::checkReplace(std::string_view name) {
  if (interrupted()) return kInterrupted;
  if (dosDevice(name, ports_)) return kPathFileAccessError;
  ResolvedName resolved = resolve(name);
  if (!resolved.found) {
    return resolved.pathFound ? kFileNotFound : kPathNotFound;
  }
  // What unlink(2) and rename(2) ask of the directory: write and search
  // access, and in a sticky one the file or the directory must be ours.
  const std::string directory = parentOf(resolved.path);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errnoCode(ErrnoTarget::File, true);
  }
  struct stat folder;
  struct stat file;
  if (::stat(directory.c_str(), &folder) != 0 ||
      ::lstat(resolved.path.c_str(), &file) != 0) {
    return errnoCode(ErrnoTarget::File, true);
  }
  const uid_t me = ::geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me &&
      folder.st_uid != me) {
    return kPathFileAccessError;
  }
  return kOk;
}

ErrorCode PosixPlatform::syncFiles() {
  if (interrupted()) return kInterrupted;
  if (ErrorCode error = parking_->takeCloseFailure(); error != kOk) {
    return error;
  }
  return unsynced_.syncAll();
}

ErrorCode PosixPlatform::flushBeforeMove(const std::string& path) {
  // A parked descriptor's close came after its writes: a failure it met
  // stops the move as a failed write would.
  if (ErrorCode error = parking_->takeCloseFailure(); error != kOk) {
    return error;
  }
  if (!options_.syncBeforeReplace) return kOk;
  return unsynced_.syncAll(&path);
}

ErrorCode PosixPlatform::replaceFile(std::string_view from,
                                     std::string_view to) {
  ResolvedName source;
  ResolvedName target;
  if (ErrorCode error = prepareMove(from, to, true, source, target);
      error != kOk) {
    return error;
  }
  // A link in the place of `to` is replaced, and lends nothing: the new file
  // stays the user's, readable by the user alone.
  struct stat old;
  if (target.found && ::lstat(target.path.c_str(), &old) == 0 &&
      S_ISREG(old.st_mode)) {
    takeModeAndOwner(source.path, old);
  }
  if (::rename(source.path.c_str(), target.path.c_str()) != 0) {
    return errnoCode(ErrnoTarget::Rename, true);
  }
  noteMoved(source, target);
  return kOk;
}

ErrorCode PosixPlatform::syncDirectoryOf(std::string_view name) {
  if (interrupted()) return kInterrupted;
  if (!options_.syncBeforeReplace) return kOk;
  return syncDirectory(parentOf(resolve(name).path));
}

Result<std::unique_ptr<DirectoryLock>> PosixPlatform::lockDirectory(
    std::string_view name) {
  if (interrupted()) return {nullptr, kInterrupted};
  auto nothing = [] {
    return Result<std::unique_ptr<DirectoryLock>>{
        std::make_unique<PosixDirectoryLock>(-1), kOk};
  };
  const std::string path = resolve(name).path;
  int fd = openRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == EINTR) return {nullptr, kInterrupted};
    return nothing();
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return {std::make_unique<PosixDirectoryLock>(fd), kOk};
    }
    if (errno == EINTR && !interrupted()) continue;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return {nullptr, kPermissionDenied};
    if (error == EINTR) return {nullptr, kInterrupted};
    // No locks on this file system (ENOLCK, EOPNOTSUPP, ...).
    return nothing();
  }
}

Result<bool> PosixPlatform::isDirectoryLocked(std::string_view name) {
  if (interrupted()) return {false, kInterrupted};
  const std::string path = resolve(name).path;
  const int fd =
      openRetrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == EINTR) return {false, kInterrupted};
    return {false, kOk};
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR && !interrupted());
  const int error = result == 0 ? 0 : errno;
  // Closing the descriptor lets go of a shared lock taken.
  ::close(fd);
  if (error == EWOULDBLOCK) return {true, kOk};
  if (error == EINTR) return {false, kInterrupted};
  // Free, or no locks on this file system.
  return {false, kOk};
}

ErrorCode PosixPlatform::changeDirectory(std::string_view path) {
  if (interrupted()) return kInterrupted;
  parking_->closeAll();
  ResolvedName resolved = resolve(path);
  if (::chdir(resolved.path.c_str()) != 0) {
    return errnoCode(ErrnoTarget::File, true);
  }
  // Their names were relative to the directory left.
  ownFiles_.clear();
  return kOk;
}

ErrorCode PosixPlatform::replaceProcess(std::string_view name) {
  if (interrupted()) return kInterrupted;
  parking_->closeAll();
  ResolvedName resolved = resolve(name);
  if (!resolved.found) {
    return resolved.pathFound ? kFileNotFound : kPathNotFound;
  }
  struct stat status;
  if (::stat(resolved.path.c_str(), &status) != 0) {
    return errnoCode(ErrnoTarget::File, true);
  }
  if (S_ISDIR(status.st_mode) || ::access(resolved.path.c_str(), X_OK) != 0) {
    return kPathFileAccessError;
  }

  // The new program gets the terminal as we found it and SIGPIPE as it was
  // given to us (an ignored signal would stay ignored across execv). Our
  // handlers go back to the default by themselves; every descriptor we
  // opened is close-on-exec, and the background work is done first.
  background_->finish();
  if (options_.terminal != nullptr) options_.terminal->restoreTerminal();
  signals_.restorePipe();
  // The host is started under the name asked for ("reader.exe"), not as its
  // file happens to be spelled on this disk.
  std::string program(name);
  char* const arguments[] = {program.data(), nullptr};
  ::execv(resolved.path.c_str(), arguments);
  int error = errno;
  // Still here (a file of another system, say): the run reports it.
  if (options_.terminal != nullptr) options_.terminal->reclaimTerminal();
  signals_.ignorePipe();
  return error == ENOENT ? kFileNotFound
                         : errorFromErrno(error, ErrnoTarget::File);
}

void PosixPlatform::sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000,
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (!interrupted() && ::nanosleep(&remaining, &remaining) != 0 &&
         errno == EINTR) {
  }
}

int PosixPlatform::interruptSignal() { return signals_.received(); }

void PosixPlatform::allowOperationsAfterInterrupt() {
  signals_.allowOperations();
}

}  // namespace grpsift::platform
