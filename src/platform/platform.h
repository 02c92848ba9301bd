// The operating system as the rest of GRPSIFT sees it: files, devices, the
// program start, the clock and the termination signals. The user's terminal
// is the other half, an interface of its own (terminal.h).
//
// The program was written for a DOS console, DOS file names and DOS devices.
// Everything above this folder talks to these interfaces only; the POSIX
// implementations are the only code that calls the operating system. Tests
// put an in-memory fake or a fault-injecting wrapper in its place; a wrapper
// passes on what it leaves alone through a forwarding base
// (platform_wrapper.h).
//
// Every operation returns its result or a failure code as a value; nothing here
// throws. Failure codes are the program's own numbers (53 "File not found",
// 61 "Disk full", ...), so the layers above never see errno.
#ifndef GRPSIFT_PLATFORM_PLATFORM_H_
#define GRPSIFT_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace grpsift::platform {

// 0 is success; anything else is one of the program's failure codes.
using ErrorCode = int;
inline constexpr ErrorCode kOk = 0;

// Failure codes the platform produces. The texts belong to the error trap.
inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kBadFileNameOrNumber = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kBadFileMode = 54;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kFileAlreadyExists = 58;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kTooManyFiles = 67;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kRenameAcrossDisks = 74;
inline constexpr ErrorCode kPathFileAccessError = 75;
inline constexpr ErrorCode kPathNotFound = 76;

// Not a failure of the run: a termination signal arrived while the operation
// was under way (or before it started). The layers above end the run.
inline constexpr ErrorCode kInterrupted = -1;

template <class T>
struct Result {
  T value{};
  ErrorCode error = kOk;
  bool ok() const { return error == kOk; }
};

// Identifies the file behind a name or an open handle, so that two channels
// never write the same file and an open file is never deleted or renamed.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Whether a file is open for writing elsewhere.
enum class Writers {
  None,     // the system tells that no other handle is open for writing
  Some,     // one is
  Unknown,  // the system cannot tell
};

// An open file or device. Reads and writes are raw blocks; buffering belongs
// to the caller. Short writes and EINTR are retried inside.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at the current position; 0 at the end of a file.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Writes all `size` bytes at the current position, or fails.
  virtual ErrorCode write(const char* data, std::size_t size) = 0;
  virtual ErrorCode seek(std::int64_t position) = 0;
  virtual Result<std::int64_t> size() = 0;
  virtual ErrorCode truncate(std::int64_t length) = 0;
  // Forces what this file holds to the disk (its data, and its length), so
  // that it survives a power loss: for a record that must be there before
  // other files change. Where the platform does not flush (a test's choice,
  // a device) it does nothing.
  virtual ErrorCode sync() = 0;
  // Flushes what the operating system may still hold; reports a failure that
  // only shows at the end. The handle is unusable afterwards.
  virtual ErrorCode close() = 0;

  // Whether the file is open for writing through another handle, of this
  // program or another: once a replaced file has none, nothing more can
  // reach it.
  virtual Result<Writers> otherWriters() { return {Writers::Unknown}; }

  // A character device or FIFO: no positions, no length, written unbuffered.
  virtual bool isDevice() const = 0;
  virtual FileId id() const = 0;
};

// Every file the program creates is readable and writable by the user alone
// (0600), as mail delivery programs make mail files; an existing file keeps
// its mode.
enum class FileAccess {
  Read,  // an existing file, read from its first byte
  // Created when missing; existing content is kept (the caller cuts it).
  // A regular file can be read through the same handle. A FIFO that no
  // program reads fails at once (68), as a device that is not there.
  Write,
  // As Write, for a device that another program reads, such as a speech
  // program reading a FIFO: a FIFO without a reader is waited for a few
  // seconds (a reader that opens it anew for each run of lines is back
  // within moments), then fails (68).
  WriteAwaitingReader,
  // Every write goes to the end of the file as it is at that moment, also
  // when another program appends to it at the same time. The file must
  // exist.
  Append,
  // A new file of the program's own for a scratch copy: whatever entry of
  // that name exists (a file, a link, a device, a FIFO) is removed first,
  // never followed, and the new file is created exclusively; a directory is
  // refused (75). Until the name is renamed, replaced or deleted, every
  // later Read or Write open of it must find that very file, not a link or
  // another file put in its place (75). Readable as Write is.
  CreatePrivate,
  // As CreatePrivate, for a scratch file that the program deletes again and
  // never needs on the disk (the sorting pass's work file): what is written
  // to it, through this handle or a later Write open of the name, is not
  // pushed towards the disk early, and no flush before a replace waits for
  // it.
  CreateScratch,
};

// A lock held while the object lives.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// The devices that the channel layer names with "NAME:". The console and the
// screen are not files: the console layer above writes them to the Terminal
// (terminal.h).
enum class Port { Com1, Com2, Lpt1, Lpt2, Lpt3 };

// Where the ports of the DOS machine are on this one. A parameter of the
// POSIX platform, so that tests can put a pty where "COM1" is.
struct PortMap {
  std::string com1 = "/dev/ttyS0";
  std::string com2 = "/dev/ttyS1";
  std::string lpt1 = "/dev/lp0";
  std::string lpt2 = "/dev/lp1";
  std::string lpt3 = "/dev/lp2";
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Files. Names are DOS-like: "\" and "/" both separate directories, a
  // leading "C:" names the root, each component is matched against existing
  // entries case-insensitively (an exact match first), and a new file takes
  // the spelling given. DOS device names (NUL, CON, PRN, AUX, COM1-4, LPT1-3,
  // with or without a colon) open their local counterparts; with an
  // extension ("nul.grp") they are ordinary file names.

  virtual Result<std::unique_ptr<File>> openFile(std::string_view name,
                                                 FileAccess access) = 0;
  // Opens a port; `settings` is the text after "COMn:" ("9600,N,8,1", ...).
  // *crlf is set when the settings ask for CR LF line ends.
  virtual Result<std::unique_ptr<File>> openPort(Port port,
                                                 std::string_view settings,
                                                 bool* crlf) = 0;
  // The identity of an existing file; 53 when there is none.
  virtual Result<FileId> fileId(std::string_view name) = 0;
  // Whether the entry `name` is a symbolic link itself (one that points
  // nowhere too), not following it; false when there is no such entry, a
  // device name included.
  virtual Result<bool> isLink(std::string_view name) = 0;
  // Whether `name` could be opened for Write now, found without opening or
  // creating anything: kOk, or the code such an open would most likely give
  // (76 when a directory on the way is missing; 75 for a directory, or for
  // a file, or the directory of a new one, that refuses writing, and for a
  // file holding bytes that refuses reading, as an append reads its end; 68 for
  // a device that is not there). A FIFO or device that exists counts as
  // openable. For a program that only looks at what a run would do.
  virtual ErrorCode checkWrite(std::string_view name) = 0;
  // The names of the existing files that match `pattern`, whose last
  // component may hold "*" and "?" (matched case-insensitively). Each
  // returned name can be given to deleteFile. 53 when none matches.
  virtual Result<std::vector<std::string>> findFiles(
      std::string_view pattern) = 0;
  virtual ErrorCode deleteFile(std::string_view name) = 0;
  // Never replaces: 58 when `to` exists. Only a regular file is renamed; a
  // link or a device is refused (75).
  virtual ErrorCode renameFile(std::string_view from, std::string_view to) = 0;
  // Whether `name` could be deleted or replaced now, changing nothing: 53
  // when it does not exist, 76 when a directory on the way does not, 75 when
  // the system would refuse (its directory read-only, ...).
  virtual ErrorCode checkReplace(std::string_view name) = 0;
  // Forces every file written since the last time to the disk, so that
  // what replaces a file survives a power loss; the first failure's code.
  virtual ErrorCode syncFiles() = 0;
  // Puts the regular file `from` in the place of `to` in one step: at no
  // moment is there no file of the name `to`, and a failure leaves both as
  // they were. Whatever was written is forced to the disk first (as
  // syncFiles). When `to` is a regular file, `from` first takes its
  // permission bits and, as far as the user may give them, its owner and
  // group. `to` may be missing; only a regular file is moved (75).
  virtual ErrorCode replaceFile(std::string_view from, std::string_view to) = 0;
  // Forces the directory that holds `name` to the disk, so that a replace
  // in it survives a power loss.
  virtual ErrorCode syncDirectoryOf(std::string_view name) = 0;
  // An exclusive lock on the directory `name` that other programs can take
  // as well (flock on the directory: `flock DIR command`). 70 while another
  // holds it. Where the directory cannot be locked at all (it does not
  // exist, its file system has no such locks) the result holds nothing and
  // is no failure: the lock keeps runs apart where it can and is never a
  // reason to refuse mail.
  virtual Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view name) = 0;
  // Whether another program holds the lock of lockDirectory on the
  // directory `name` now, changing nothing: a shared lock is tried without
  // waiting and let go within the call, so a lockDirectory elsewhere in
  // that moment is refused once, well within its callers' wait. False where
  // the directory cannot be locked at all. For a program that only looks.
  virtual Result<bool> isDirectoryLocked(std::string_view name) = 0;
  virtual ErrorCode changeDirectory(std::string_view path) = 0;

  // --- Program start. Replaces this process with the program `name` found
  // (case-insensitively) in the current directory, without arguments, never
  // through a search path or a shell. The program is started under `name` as
  // given, whatever the spelling of its file. Returns only on failure (53
  // when the file is not there).
  virtual ErrorCode replaceProcess(std::string_view name) = 0;

  // --- Time and signals. Here, not on the terminal: a signal is what stops
  // the file and device operations (kInterrupted), and the waits of the
  // channels and the file side sleep as the console's key wait does.
  virtual void sleepMilliseconds(int milliseconds) = 0;
  // The termination signal (SIGINT, SIGTERM, SIGHUP) received, or 0.
  virtual int interruptSignal() = 0;
  // Lets file and device operations run again after a termination signal
  // made them return kInterrupted, for the little that the run must still
  // do on its way out: cutting a partly appended message back out of its
  // group file. interruptSignal() still gives the signal. Called only while
  // the run is ending.
  virtual void allowOperationsAfterInterrupt() = 0;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_PLATFORM_H_
