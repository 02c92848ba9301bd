// An in-memory machine for unit tests, both halves in one object, Platform
// and Terminal: a small DOS-like file system, ports and OS devices that
// record what is written to them, a screen model, a readable log of the
// streamed console output and a queue of keys.
//
// Names follow the platform's rules: "\" and "/" separate components, a
// leading "C:" or separator starts at the root, other names start at the
// current directory, and each component matches an existing entry exactly
// first, then case-insensitively. Any other drive letter is a drive that does
// not exist (76), except that renaming between two drives gives 74.
#ifndef GRPSIFT_PLATFORM_FAKE_PLATFORM_H_
#define GRPSIFT_PLATFORM_FAKE_PLATFORM_H_

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/terminal.h"

namespace grpsift::platform {

class FakePlatform : public Platform, public Terminal {
 public:
  FakePlatform();
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // --- Test helpers for files. Names as above; missing directories on the
  // way of writeFile are created.
  void writeFile(std::string_view name, std::string_view bytes);
  // The content of a file or the bytes written to a device; "" when missing.
  std::string readFile(std::string_view name) const;
  bool exists(std::string_view name) const;
  void makeDirectory(std::string_view name);
  // Opening for Write and deleting then fail with 75.
  void makeReadOnly(std::string_view name);
  // The existing file `name` counts as a symbolic link (isLink); it is
  // read and written as the file it is.
  void makeLink(std::string_view name);
  // An OS character device (isDevice() true): its writes are recorded and
  // read back by readFile; reads give end of file.
  void makeDevice(std::string_view name);
  // Every later write to the file or device `name` fails with `code`.
  void failWrites(std::string_view name, ErrorCode code);
  // The total size of all files may not pass `bytes`; a write that would
  // passes what fits, then fails with 61.
  void setDiskCapacity(std::int64_t bytes);
  // The current directory as "C:\DIR\SUB" ("C:\" at the root).
  std::string currentDirectory() const;
  // How many File objects are open now.
  int openFileCount() const;

  // --- Ports: a recording device per port.
  std::string portOutput(Port port) const;
  std::string portSettings(Port port) const;
  bool portOpened(Port port) const;
  // Opening the port fails with `code` (68 "Device unavailable", ...).
  void failPort(Port port, ErrorCode code);

  // --- Console helpers.
  // The streamed output: text as is, "<LE>", "<CLS>", "<LOC r,c>" (a value's
  // place: "<VAL r,c>"), "<COL c>".
  const std::string& streamLog() const { return streamLog_; }
  void clearStreamLog() { streamLog_.clear(); }
  int presentCount() const { return presentCount_; }
  bool streaming() const { return streaming_; }
  void pushKey(std::string key) { keys_.push_back(std::move(key)); }
  // Once the queued keys are used up, every poll returns "\r", so that key
  // waits end.
  void setEndOfKeys(bool on) { endOfKeys_ = on; }
  int pollCount() const { return pollCount_; }
  int flushCount() const { return flushCount_; }
  int restoreCount() const { return restoreCount_; }
  std::int64_t sleptMilliseconds() const { return sleptMilliseconds_; }
  void setInteractive(bool on) { interactive_ = on; }
  // Off: the output is plain lines, not a screen.
  void setShowsScreen(bool on) { showsScreen_ = on; }
  // The size fitScreen was last asked for; 0 by 0 while it was not.
  int fittedRows() const { return fittedRows_; }
  int fittedColumns() const { return fittedColumns_; }
  // While set, every file, port and directory operation returns kInterrupted
  // (until allowOperationsAfterInterrupt) and interruptSignal() gives it.
  void setInterruptSignal(int signal) { interruptSignal_ = signal; }
  // The names given to replaceProcess, in order.
  const std::vector<std::string>& replacedWith() const { return replaced_; }
  // How often syncFiles and syncDirectoryOf were called.
  int fileSyncCount() const { return fileSyncs_; }
  int directorySyncCount() const { return directorySyncs_; }

  // --- Platform.
  Result<std::unique_ptr<File>> openFile(std::string_view name,
                                         FileAccess access) override;
  Result<std::unique_ptr<File>> openPort(Port port, std::string_view settings,
                                         bool* crlf) override;
  Result<FileId> fileId(std::string_view name) override;
  // Only an entry made by makeLink is one.
  Result<bool> isLink(std::string_view name) override;
  ErrorCode checkWrite(std::string_view name) override;
  Result<std::vector<std::string>> findFiles(std::string_view pattern) override;
  ErrorCode deleteFile(std::string_view name) override;
  ErrorCode renameFile(std::string_view from, std::string_view to) override;
  // 75 for a read-only file, as deleting it would be.
  ErrorCode checkReplace(std::string_view name) override;
  ErrorCode syncFiles() override;
  // A read-only file in the place of `to` is not replaced (58).
  ErrorCode replaceFile(std::string_view from, std::string_view to) override;
  ErrorCode syncDirectoryOf(std::string_view name) override;
  // A directory locked by a lock of this platform that still lives is
  // refused (70); a test takes one to play another program holding it.
  Result<std::unique_ptr<DirectoryLock>> lockDirectory(
      std::string_view name) override;
  // Whether a lock of this platform that still lives holds it.
  Result<bool> isDirectoryLocked(std::string_view name) override;
  ErrorCode changeDirectory(std::string_view path) override;
  // Records the name; returns 53 when no such file is in the current
  // directory, otherwise kOk (where the real platform would not return).
  ErrorCode replaceProcess(std::string_view name) override;
  void sleepMilliseconds(int milliseconds) override {
    sleptMilliseconds_ += milliseconds;
  }
  int interruptSignal() override { return interruptSignal_; }
  void allowOperationsAfterInterrupt() override { allowedAfterSignal_ = true; }

  // --- Terminal.
  ScreenModel& screen() override { return screen_; }
  bool showsScreen() override { return showsScreen_; }
  // Only recorded: the fake's screen keeps its size.
  void fitScreen(int rows, int columns) override {
    fittedRows_ = rows;
    fittedColumns_ = columns;
  }
  void present() override { ++presentCount_; }
  bool frameDue() override { return false; }
  void setStreaming(bool on) override { streaming_ = on; }
  void streamText(std::string_view bytes) override;
  void streamLineEnd() override;
  void streamClear() override;
  void streamLocate(int row, int column, Placement placement) override;
  void streamColour(int colour) override;
  bool interactive() override { return interactive_; }
  std::string pollKey() override;
  void flushKeys() override;
  void restoreTerminal() override { ++restoreCount_; }
  void reclaimTerminal() override {}

 private:
  friend class FakeFile;

  // A file's data, shared by the directory entry and its open handles.
  struct Node {
    enum class Kind { File, Directory, Device };
    Kind kind = Kind::File;
    std::string data;
    bool readOnly = false;
    bool link = false;
    ErrorCode writeError = kOk;
    std::uint64_t inode = 0;
    // Open handles that may write it.
    int writers = 0;
  };

  // A name resolved to its place: `path` is the canonical key of the entry
  // (existing spelling, or the given spelling for the last component when
  // it is new); `node` is null when the entry does not exist.
  struct Place {
    ErrorCode error = kOk;
    std::string path;
    std::string parent;
    std::string leaf;
    std::shared_ptr<Node> node;
    char drive = 'C';
  };
  Place resolve(std::string_view name) const;
  // What deleting the entry at `place` gives, which checkReplace answers
  // too: 53 when there is none, 75 for a directory or a read-only file.
  static ErrorCode deletable(const Place& place);
  // What a rename and a replace of the entry at `source` into the name at
  // `target` ask first: one drive, a source there, the target's directory.
  static ErrorCode movable(const Place& source, const Place& target);
  std::string childPath(const std::string& parent, std::string_view leaf) const;
  std::shared_ptr<Node> add(const std::string& path, Node::Kind kind);
  // Creates the missing directories of `name` (all of it, or all but its
  // last component); the canonical path reached.
  std::string makeDirectories(std::string_view name, bool lastToo);
  // How many more bytes the disk takes; -1 for no limit.
  std::int64_t room() const;

  std::map<std::string, std::shared_ptr<Node>> entries_;  // "" is the root
  std::string current_;
  std::uint64_t nextInode_ = 1;
  std::int64_t capacity_ = -1;
  int openFiles_ = 0;

  struct PortState {
    std::shared_ptr<Node> node;
    std::string settings;
    ErrorCode openError = kOk;
  };
  std::array<PortState, 5> ports_;

  ScreenModel screen_;
  std::string streamLog_;
  int presentCount_ = 0;
  bool streaming_ = false;
  std::deque<std::string> keys_;
  bool endOfKeys_ = false;
  int pollCount_ = 0;
  int flushCount_ = 0;
  int restoreCount_ = 0;
  std::int64_t sleptMilliseconds_ = 0;
  bool interactive_ = true;
  bool showsScreen_ = true;
  int fittedRows_ = 0;
  int fittedColumns_ = 0;
  int interruptSignal_ = 0;
  bool allowedAfterSignal_ = false;
  bool interrupting() const {
    return interruptSignal_ != 0 && !allowedAfterSignal_;
  }
  std::vector<std::string> replaced_;
  int fileSyncs_ = 0;
  int directorySyncs_ = 0;
  // The directories locked now, by canonical path; shared with the locks.
  std::shared_ptr<std::set<std::string>> locked_ =
      std::make_shared<std::set<std::string>>();
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_FAKE_PLATFORM_H_
