// The platform on a POSIX system: DOS-like names on the local file system,
// DOS devices mapped to local ones, termios serial ports, execv for the hand-
// back, and the termination signals. The terminal is not part of it: the
// program makes a terminal::TerminalScreen (src/terminal) and gives it to
// both the console and this platform (PosixOptions::terminal).
//
// Signals (termination_signals.h): after SIGINT, SIGTERM or SIGHUP every
// file and device operation returns kInterrupted, so the run unwinds and the
// terminal is restored on the way out; a second signal restores the terminal
// and ends the process at once with status 128 + signal. SIGPIPE is ignored,
// so a reader that went away shows as "Device I/O error".
//
// One PosixPlatform at a time: the signal handlers are the process's.
#ifndef GRPSIFT_PLATFORM_POSIX_PLATFORM_H_
#define GRPSIFT_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/termination_signals.h"
#include "platform/unsynced_files.h"

namespace grpsift::platform {

struct PosixOptions {
  // Before a file is replaced or renamed (and at syncFiles), flush every
  // file written since the last such flush to the disk, and after a replace
  // the directory too (syncDirectoryOf): so a group file holds its appended
  // messages and "mail.$$$" is complete before it takes the place of
  // "mail.dlu", even after a power loss, and a failure of the disk shows
  // before anything is replaced. Once per replacement, not once per closed
  // file: a pass may close a file many times before its replace (the work
  // file twice for each message that spills out of memory).
  bool syncBeforeReplace = true;
  // The console device (CON) and the standard output of a report: standard
  // input and standard output.
  int consoleInput = 0;
  int consoleOutput = 1;
  // A closed regular file keeps its descriptor for a while, so that opening
  // the same name again costs one lstat instead of an open, an fstat and a
  // close. Only where close() cannot report a failure (local disk file
  // systems, tmpfs); deleting, renaming or changing the directory closes
  // them. The program turns it on; off, every close releases its descriptor.
  bool keepClosedFilesOpen = false;
  // Forces one file's data to the disk; returns 0, or -1 with errno set.
  // Empty: fdatasync. A test puts its own here to see which files reach the
  // disk before "mail.dlu" is replaced, and to make the disk fail there.
  std::function<int(int fd)> syncFile = nullptr;
  // Called when a file of the program's own (FileAccess::CreatePrivate) is
  // made, between the removal of whatever had its name and the creation,
  // with the path: the moment another program could put a link or a file
  // there. A test plants one to see that it is never written through.
  std::function<void(const std::string& path)> privateNameFreed = nullptr;
  // Reading a file, and listing a directory to match a name's letter case,
  // leave their access times as they were (O_NOATIME), wherever the system
  // lets this user do so (on the user's own files); elsewhere they are read
  // as usual. For a program that promises to touch nothing.
  bool keepAccessTimes = false;
  // The terminal the program draws on, which must outlive the platform: it
  // is given back as it was found before another program is started in this
  // one's place (and taken again when that fails), and restored by a second
  // termination signal. Null: there is none to give back.
  Terminal* terminal = nullptr;
};

// The standard streams, for a program that prints a report instead of
// drawing the console.
enum class StandardStream { Output, Error };

class BackgroundWork;
class FileParking;
class PosixFile;
struct DosDevice;
struct ResolvedName;

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(PortMap ports = {}, PosixOptions options = {});
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Result<std::unique_ptr<File>> openFile(std::string_view name,
                                         FileAccess access) override;
  // Serial ports take "speed,parity,data,stop" and named words such as "LF"
  // (the form is in serial_settings.h); fields left out keep the port's
  // current setting, and malformed settings are 5 "Illegal function call".
  // The port is put in raw mode (no output processing). A mapped device that
  // is not a terminal is opened as it is. Printer ports ignore settings.
  Result<std::unique_ptr<File>> openPort(Port port, std::string_view settings,
                                         bool* crlf) override;
  Result<FileId> fileId(std::string_view name) override;
  Result<bool> isLink(std::string_view name) override;
  // By stat and access(2) with the effective ids: the directory on the way,
  // the kind of an existing entry and the write permission of it (or, for a
  // new file, of its directory).
  ErrorCode checkWrite(std::string_view name) override;
  // The names come back sorted, with the directory part resolved.
  Result<std::vector<std::string>> findFiles(std::string_view pattern) override;
  ErrorCode deleteFile(std::string_view name) override;
  ErrorCode renameFile(std::string_view from, std::string_view to) override;
  ErrorCode checkReplace(std::string_view name) override;
  ErrorCode syncFiles() override;
  ErrorCode replaceFile(std::string_view from, std::string_view to) override;
  // Not when syncBeforeReplace is off.
  ErrorCode syncDirectoryOf(std::string_view name) override;
  Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view name) override;
  Result<bool> isDirectoryLocked(std::string_view name) override;
  ErrorCode changeDirectory(std::string_view path) override;
  ErrorCode replaceProcess(std::string_view name) override;

  void sleepMilliseconds(int milliseconds) override;
  int interruptSignal() override;
  // A further signal still ends the process at once.
  void allowOperationsAfterInterrupt() override;

  // A handle of its own on standard output (PosixOptions::consoleOutput) or
  // standard error, written unbuffered as a device is; closing it leaves the
  // stream open.
  Result<std::unique_ptr<File>> openStandardStream(StandardStream stream);

 private:
  Result<std::unique_ptr<File>> openDevice(const std::string& path,
                                           FileAccess access);

  ResolvedName resolve(std::string_view name) const;
  Result<std::unique_ptr<File>> openDosDevice(const DosDevice& device,
                                              FileAccess access);
  ErrorCode checkDeviceWrite(const DosDevice& device) const;
  // The descriptor parked at the close of the file `resolved` names, as a
  // file opened for `access`; null when there is none to take.
  std::unique_ptr<File> takeParked(const ResolvedName& resolved,
                                   FileAccess access);
  // Opens the file by its name; `own`: the identity of the file of the
  // program's own that the name must lead to.
  Result<std::unique_ptr<File>> openNamed(const ResolvedName& resolved,
                                          FileAccess access,
                                          const std::optional<FileId>& own);

  // Opens the file for `access` (creating it for Write), not through a link
  // when `ownFile`; -1 with errno on failure. *accessMode: O_RDONLY,
  // O_WRONLY or O_RDWR, as opened.
  int openByName(const ResolvedName& resolved, FileAccess access, bool ownFile,
                 int* accessMode);
  Result<std::unique_ptr<File>> createPrivate(const ResolvedName& resolved,
                                              bool scratch);
  // Where a file just opened by name parks at its close, and whether it is
  // flushed before the next replacement.
  void registerOpened(PosixFile& file, const std::string& path,
                      FileAccess access, bool readable, bool writable);
  // Whether `source` may be renamed or moved into another's place: a regular
  // file, and for a file of ours the one created.
  ErrorCode checkMovable(const ResolvedName& source) const;
  // Before the regular file `path` takes a name (parked descriptors closed
  // already): every file written since the last flush and `path` itself
  // forced to the disk, whoever wrote it, and no close of a written file
  // failed.
  ErrorCode flushBeforeMove(const std::string& path);
  // What a rename and a replace of `from` into the name `to` do before the
  // move, in this order: no device on either side, the source movable, the
  // target's directory there (and, unless `replacing`, no file of that
  // name), then flushBeforeMove. Resolves both names into `source` and
  // `target`.
  ErrorCode prepareMove(std::string_view from, std::string_view to,
                        bool replacing, ResolvedName& source,
                        ResolvedName& target);
  // After the move: the written file and the file of our own go by the new
  // name.
  void noteMoved(const ResolvedName& source, const ResolvedName& target);

  PortMap ports_;
  PosixOptions options_;
  // Regular files opened for writing since the last flush.
  UnsyncedFiles unsynced_;
  // The files made by CreatePrivate and CreateScratch, by path, with the
  // identity each was created with.
  struct OwnFile {
    FileId id;
    bool scratch = false;
  };
  std::map<std::string, OwnFile> ownFiles_;
  TerminationSignals signals_;
  // Shared with the open files: the writeback they start early and the
  // close of a file they free happen there.
  std::shared_ptr<BackgroundWork> background_;
  // Shared with the open files, which park their descriptors there when
  // closed.
  std::shared_ptr<FileParking> parking_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_POSIX_PLATFORM_H_
