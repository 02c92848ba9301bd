#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_watch.h"
#include "platform/scratch_directory.h"
#include "platform/unprivileged_user.h"
#include "terminal/terminal_screen.h"
#include "terminal/test_pty.h"

namespace grpsift::platform {
namespace {

using terminal::TerminalScreen;
using terminal::TestPty;

// Reads what is there, waiting up to a second for the first bytes.
std::string drain(int fd, std::size_t expected) {
  // One deadline covers the whole loop. Too few bytes are returned as they are, so a loss shows as
  // a failed comparison in the caller and not as a hang.
  std::string bytes;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (bytes.size() < expected &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd request{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, at most 50 ms later.
    if (::poll(&request, 1, 50) <= 0) continue;
    char buffer[256];
    // May return more than was expected when more is waiting, so surplus bytes also fail the
    // caller's comparison.
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

// The exit status of a child, or -1 when it had to be killed.
int waitForChild(pid_t child) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // WNOHANG gives 0 while the child still runs, which leaves room to kill a hung one after five
  // seconds. The blocking waitpid after the kill reaps it, so that no zombie stays behind.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal gives -1 too, so it cannot be mistaken for one that exited with 128
  // + signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PosixPlatformTest : public ::testing::Test {
 protected:
  PosixPlatformTest() {
    // The console is a pipe here, so that CON can be read back and the
    // terminal of whoever runs the tests is left alone.
    int fds[2];
    // Close-on-exec keeps the pipe out of programs that a test starts through replaceProcess.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    consoleRead_ = fds[0];
    consoleWrite_ = fds[1];
    // Reading /dev/null gives end of file at once, so no test can wait for a key.
    consoleInput_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A path that does not exist, so that COM1 cannot reach a real port of the machine.
    // PtyPortTest puts a pseudo-terminal here instead.
    ports_.com1 = scratch_.path() + "/no-such-port";
  }
  ~PosixPlatformTest() override {
    ::close(consoleRead_);
    ::close(consoleWrite_);
    ::close(consoleInput_);
  }

  PosixPlatform& platform() {
    if (!platform_) {
      PosixOptions options{true, consoleInput_, consoleWrite_};
      options.keepClosedFilesOpen = keepClosedFilesOpen_;
      options.syncFile = syncFile_;
      options.privateNameFreed = privateNameFreed_;
      platform_ = std::make_unique<PosixPlatform>(ports_, options);
    }
    return *platform_;
  }

  // Reports a failed open but cannot stop the test, since gtest's ASSERT macros need a function
  // returning void. Callers therefore check the handle with ASSERT_TRUE before using it.
  std::unique_ptr<File> open(std::string_view name, FileAccess access) {
    Result<std::unique_ptr<File>> opened = platform().openFile(name, access);
    EXPECT_EQ(opened.error, kOk) << name;
    return std::move(opened.value);
  }
  ErrorCode openError(std::string_view name, FileAccess access) {
    return platform().openFile(name, access).error;
  }
  // Reads from the current position, not from the start, until a read succeeds with 0 bytes. If
  // each read fills the buffer, "new file" comes as 7 bytes, 1 byte and then 0.
  std::string readAll(File& file) {
    std::string bytes;
    char buffer[7];  // small, so that reading takes several calls
    for (;;) {
      Result<std::size_t> got = file.read(buffer, sizeof buffer);
      EXPECT_EQ(got.error, kOk);
      if (!got.ok() || got.value == 0) return bytes;
      bytes.append(buffer, got.value);
    }
  }
  // Writes from the start of the file without cutting it, so the tail of longer content survives:
  // "XY" over "abc" leaves "XYc". The ASSERT leaves only this function, not the calling test.
  void writeThrough(std::string_view name, std::string_view bytes) {
    std::unique_ptr<File> file = open(name, FileAccess::Write);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write(bytes.data(), bytes.size()), kOk);
    EXPECT_EQ(file->close(), kOk);
  }

  ScratchDirectory scratch_;
  PortMap ports_;
  int consoleRead_ = -1;
  int consoleWrite_ = -1;
  int consoleInput_ = -1;
  bool keepClosedFilesOpen_ = false;
  std::function<int(int fd)> syncFile_;
  std::function<void(const std::string& path)> privateNameFreed_;
  std::unique_ptr<PosixPlatform> platform_;
};

// Counts the open descriptors below 1024; F_GETFD fails on a number that is not open. The total
// depends on how the tests were started, so only differences between two counts mean something.
long openDescriptors() {
  long count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

TEST_F(PosixPlatformTest, AKeptDescriptorServesOnlyTheFileStillUnderItsName) {
  keepClosedFilesOpen_ = true;
  ScratchDirectory::write("other.txt", "o");
  // Taken before the platform exists. The count of one more below therefore also shows that
  // building the platform leaves no descriptor of its own open.
  const long before = openDescriptors();
  writeThrough("work.tmp", "abc");
  EXPECT_EQ(openDescriptors(), before + 1);  // kept

  // What a handle opened for reading says to writing and cutting.
  std::unique_ptr<File> plain = open("other.txt", FileAccess::Read);
  ASSERT_TRUE(plain);
  // The codes of an ordinary reading handle are recorded here and compared later, so the test
  // demands the same refusal from a kept descriptor without fixing which code it is.
  const ErrorCode writeRefused = plain->write("x", 1);
  const ErrorCode cutRefused = plain->truncate(0);
  EXPECT_NE(writeRefused, kOk);
  EXPECT_NE(cutRefused, kOk);
  EXPECT_EQ(plain->close(), kOk);

  // Another spelling is the same file; the kept descriptor, opened for
  // writing, refuses as a reading handle does.
  std::unique_ptr<File> file = open("WORK.TMP", FileAccess::Read);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size().value, 3);
  EXPECT_EQ(readAll(*file), "abc");
  EXPECT_EQ(file->write("x", 1), writeRefused);
  EXPECT_EQ(file->truncate(0), cutRefused);
  EXPECT_EQ(file->close(), kOk);
  // The handle before this one read to the end, offset 3. A reused descriptor has to start at 0
  // again, or the result would be "abcXY" instead of "XYc".
  writeThrough("work.tmp", "XY");
  EXPECT_EQ(ScratchDirectory::read("work.tmp"), "XYc");

  // A new file under the name is read, not the one kept open.
  ASSERT_EQ(::unlink("work.tmp"), 0);
  ScratchDirectory::write("work.tmp", "new file");
  file = open("work.tmp", FileAccess::Read);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size().value, 8);
  EXPECT_EQ(readAll(*file), "new file");
  EXPECT_EQ(file->close(), kOk);

  // Deleting closes every kept descriptor.
  EXPECT_GT(openDescriptors(), before);
  // Deleting one file releases the descriptors of the others as well, here that of work.tmp, which
  // brings the count back to where it began.
  EXPECT_EQ(platform().deleteFile("other.txt"), kOk);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(PosixPlatformTest, ReadsLowerCaseFilesThroughUpperCasedNames) {
  ScratchDirectory::makeDirectory("home/ann/mail");
  ScratchDirectory::write("home/ann/mail/mail.dlu", "+OK\r\nFrom: a\r\n");

  // Mixes both separators and upper-cases the directories, which are lower case on disk, so each
  // of them has to be matched ignoring case.
  std::string name = upper(scratch_.path()) + "/HOME/ANN/MAIL\\mail.dlu";
  std::unique_ptr<File> file = open(name, FileAccess::Read);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->isDevice());
  EXPECT_EQ(file->size().value, 14);
  EXPECT_EQ(readAll(*file), "+OK\r\nFrom: a\r\n");
  // The first line, "+OK" with CR LF, takes 5 of the 14 bytes, so offset 5 is the start of
  // "From:". The seek also has to work after the end of the file was reached.
  EXPECT_EQ(file->seek(5), kOk);
  EXPECT_EQ(readAll(*file), "From: a\r\n");
  EXPECT_EQ(file->close(), kOk);
}

TEST_F(PosixPlatformTest, WriteCreatesWithGivenSpellingAndKeepsContent) {
  ScratchDirectory::makeDirectory("sub");
  // The existing directory is matched ignoring case, while the new file gets exactly the spelling
  // given.
  writeThrough("SUB\\New.TXT", "abcdef");
  EXPECT_EQ(ScratchDirectory::read("sub/New.TXT"), "abcdef");

  // Opening for writing cuts nothing: that is the channel layer's choice.
  writeThrough("sub\\NEW.txt", "XY");
  EXPECT_EQ(ScratchDirectory::read("sub/New.TXT"), "XYcdef");

  std::unique_ptr<File> file = open("SUB/NEW.TXT", FileAccess::Write);
  ASSERT_TRUE(file);
  // The cut leaves "XY", so offset 2 is the new end, and writing "!" there makes three bytes.
  EXPECT_EQ(file->truncate(2), kOk);
  EXPECT_EQ(file->seek(2), kOk);
  EXPECT_EQ(file->write("!", 1), kOk);
  EXPECT_EQ(file->size().value, 3);
  EXPECT_EQ(file->close(), kOk);
  EXPECT_EQ(ScratchDirectory::read("sub/New.TXT"), "XY!");
}

TEST_F(PosixPlatformTest, OpenFailuresGiveTheirCodes) {
  ScratchDirectory::makeDirectory("sub");
  ScratchDirectory::write("file.txt", "x");
  struct Case {
    std::string name;
    FileAccess access;
    ErrorCode code;
  };
  // The code depends on which part of the name fails. A missing last part is "file not found"; a
  // missing directory, or a file used as one, is "path not found"; a directory opened as a file is
  // an access error. The 300 letters exceed the usual limit of 255 bytes for one file name.
  for (const Case& c : std::initializer_list<Case>{
           {"missing.txt", FileAccess::Read, kFileNotFound},
           {"NODIR\\x.txt", FileAccess::Read, kPathNotFound},
           {"NODIR\\x.txt", FileAccess::Write, kPathNotFound},
           {"FILE.TXT\\x", FileAccess::Read, kPathNotFound},
           {"FILE.TXT\\x", FileAccess::Write, kPathNotFound},
           {"SUB", FileAccess::Read, kPathFileAccessError},
           {"SUB", FileAccess::Write, kPathFileAccessError},
           {std::string(300, 'a'), FileAccess::Write, kBadFileName},
       }) {
    EXPECT_EQ(openError(c.name, c.access), c.code) << c.name;
  }
  // A failed open for writing must not create the directories it lacked.
  EXPECT_FALSE(ScratchDirectory::exists("NODIR"));
}

// The files an open for Write of a name in the cases below can make.
constexpr const char* kMadeByAnOpen[] = {"NEW.GRP", "sub/NEW.GRP",
                                         "sub/target.grp", "sub/inner/x.grp",
                                         "shut/NEW.GRP"};

// After checkWrite(`name`): it made none of them.
void expectNoneMade(const std::string& name) {
  for (const char* made : kMadeByAnOpen) {
    EXPECT_FALSE(ScratchDirectory::exists(made)) << name << ": " << made;
  }
}

void removeMade() {
  for (const char* made : kMadeByAnOpen) ::unlink(made);
}

// The question changes nothing, and its answer is what opening for Write
// then gives: for root, who may write what the modes refuse, and for a user.
TEST_F(PosixPlatformTest, CheckWriteForetellsTheOpenForWriting) {
  ScratchDirectory::makeDirectory("sub");
  ScratchDirectory::write("file.txt", "x");
  ScratchDirectory::write("locked.txt", "keep");
  ::chmod("locked.txt", 0444);
  ScratchDirectory::makeDirectory("shut");
  ::chmod("shut", 0555);
  // Links that point nowhere yet: the open creates their target, so it is
  // the target's directory that decides, taken from the link's own.
  ScratchDirectory::makeDirectory("sub/inner");
  ASSERT_EQ(::symlink("nodir/x.grp", "gone.grp"), 0);
  ASSERT_EQ(::symlink("sub/target.grp", "link.grp"), 0);
  ASSERT_EQ(::symlink("inner/x.grp", "sub/rel.grp"), 0);
  auto check = [this](bool root) {
    struct Case {
      std::string name;
      ErrorCode code;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"NEW.GRP", kOk},
             {"SUB\\NEW.GRP", kOk},
             {"FILE.TXT", kOk},
             {"NODIR\\x.grp", kPathNotFound},
             {"FILE.TXT\\x", kPathNotFound},
             {"SUB", kPathFileAccessError},
             {"NUL", kOk},
             {"LOCKED.TXT", root ? kOk : kPathFileAccessError},
             {"SHUT\\NEW.GRP", root ? kOk : kPathFileAccessError},
             {"GONE.GRP", kFileNotFound},
             {"LINK.GRP", kOk},
             {"SUB\\REL.GRP", kOk},
         }) {
      EXPECT_EQ(platform().checkWrite(c.name), c.code) << c.name;
      expectNoneMade(c.name);
      EXPECT_EQ(openError(c.name, FileAccess::Write), c.code) << c.name;
      removeMade();
    }
  };
  const bool root = ::geteuid() == 0;
  if (root) check(true);
  platform_.reset();
  asUnprivilegedUser([&] { check(false); });
  ::chmod("shut", 0755);
}

// An append first reads the end of a file that holds bytes (for its end
// mark), so such a file must be readable too; an empty one need not be.
TEST_F(PosixPlatformTest, CheckWriteWantsAFileWithBytesReadable) {
  ScratchDirectory::write("full.grp", "+OK\r\n.\r\n");
  ScratchDirectory::write("empty.grp", "");
  ::chmod("full.grp", 0200);
  ::chmod("empty.grp", 0200);
  asUnprivilegedUser([&] {
    EXPECT_EQ(platform().checkWrite("FULL.GRP"), kPathFileAccessError);
    EXPECT_EQ(platform().checkWrite("EMPTY.GRP"), kOk);
  });
}

// Reading, and listing a directory to find a name in another letter case,
// leave the access times alone with keepAccessTimes, and only then.
TEST_F(PosixPlatformTest, KeepAccessTimesReadsWithoutTouchingThem) {
  ScratchDirectory::makeDirectory("inbox");
  ScratchDirectory::write("inbox/mail.dlu", "+OK\r\n.\r\n");
  const timespec old[2] = {{1000000000, 0}, {1100000000, 0}};  // atime, mtime
  ASSERT_EQ(::utimensat(AT_FDCWD, "inbox/mail.dlu", old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, "inbox", old, 0), 0);
  auto accessTime = [](const char* path) {
    struct stat status {};
    ::stat(path, &status);
    return status.st_atim.tv_sec;
  };
  auto readThrough = [&](PosixPlatform& platform) {
    auto opened = platform.openFile("INBOX\\MAIL.DLU", FileAccess::Read);
    ASSERT_EQ(opened.error, kOk);
    EXPECT_EQ(readAll(*opened.value), "+OK\r\n.\r\n");
    EXPECT_EQ(opened.value->close(), kOk);
  };

  PosixOptions options{true, consoleInput_, consoleWrite_};
  options.keepAccessTimes = true;
  {
    PosixPlatform keeping(ports_, options);
    readThrough(keeping);
  }
  EXPECT_EQ(accessTime("inbox/mail.dlu"), old[0].tv_sec);
  EXPECT_EQ(accessTime("inbox"), old[0].tv_sec);

  // Without it the same reads are seen, where the file system shows them.
  readThrough(platform());
  if (accessTime("inbox/mail.dlu") == old[0].tv_sec) {
    GTEST_SKIP() << "this file system does not show access times";
  }
  EXPECT_NE(accessTime("inbox"), old[0].tv_sec);
}

TEST_F(PosixPlatformTest, ReadOnlyFileRefusesWriting) {
  ScratchDirectory::write("locked.txt", "keep");
  ::chmod("locked.txt", 0444);
  asUnprivilegedUser([&] {
    EXPECT_EQ(openError("LOCKED.TXT", FileAccess::Write), kPathFileAccessError);
  });
  EXPECT_EQ(ScratchDirectory::read("locked.txt"), "keep");
}

TEST_F(PosixPlatformTest, NullAndFifoAreDevices) {
  for (std::string_view name : {"NUL", "nul:", "C:\\DEV\\NULL"}) {
    std::unique_ptr<File> file = open(name, FileAccess::Write);
    ASSERT_TRUE(file) << name;
    EXPECT_TRUE(file->isDevice()) << name;
    EXPECT_EQ(file->write("gone", 4), kOk);
    EXPECT_EQ(file->close(), kOk);
  }
  EXPECT_FALSE(ScratchDirectory::exists("nul"));
  // With an extension a device name is a file's, for every operation.
  ScratchDirectory::makeDirectory("lists");
  for (std::string_view name : {"nul.grp", "AUX.txt", "lists\\con.grp"}) {
    writeThrough(name, "kept");
    EXPECT_EQ(platform().checkWrite(name), kOk) << name;
    EXPECT_EQ(platform().checkReplace(name), kOk) << name;
    EXPECT_EQ(platform().fileId(name).error, kOk) << name;
    EXPECT_EQ(platform().deleteFile(name), kOk) << name;
  }
  writeThrough("nul.grp", "kept");
  EXPECT_EQ(ScratchDirectory::read("nul.grp"), "kept");

  ASSERT_EQ(::mkfifo("speech", 0600), 0);
  // Held open for reading and writing, so that opening the other end does
  // not wait.
  int reader = ::open("speech", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::unique_ptr<File> fifo = open("SPEECH", FileAccess::Write);
  ASSERT_TRUE(fifo);
  EXPECT_TRUE(fifo->isDevice());
  EXPECT_EQ(fifo->write("Hello\r\n", 7), kOk);
  EXPECT_EQ(drain(reader, 7), "Hello\r\n");

  // The reader goes away: a device fault, not the end of the program.
  ::close(reader);
  EXPECT_EQ(fifo->write("more", 4), kDeviceIoError);
  EXPECT_EQ(fifo->close(), kOk);
}

TEST_F(PosixPlatformTest, ConIsTheConsoleOutput) {
  std::unique_ptr<File> con = open("CON", FileAccess::Write);
  ASSERT_TRUE(con);
  EXPECT_TRUE(con->isDevice());
  EXPECT_EQ(con->write("spoken\r\n", 8), kOk);
  EXPECT_EQ(con->close(), kOk);
  EXPECT_EQ(drain(consoleRead_, 8), "spoken\r\n");

  // The standard output of a report is the same stream, and stays open.
  auto out = platform().openStandardStream(StandardStream::Output);
  ASSERT_EQ(out.error, kOk);
  EXPECT_TRUE(out.value->isDevice());
  EXPECT_EQ(out.value->write("list\n", 5), kOk);
  EXPECT_EQ(out.value->close(), kOk);
  EXPECT_EQ(drain(consoleRead_, 5), "list\n");
  EXPECT_NE(::fcntl(consoleWrite_, F_GETFD), -1);
}

TEST_F(PosixPlatformTest, FindsAndDeletesByWildcardIgnoringCase) {
  ScratchDirectory::makeDirectory("Sub/d.txt");  // a directory: never found
  for (const char* name :
       {"Sub/A.TXT", "Sub/b.txt", "Sub/c.dat", "Sub/noext", "Sub/b.txt.bak"}) {
    ScratchDirectory::write(name, "");
  }
  // The directory comes back as spelled on disk, "Sub", not as in the pattern. The file b.txt.bak
  // does not match, because its name goes on after ".txt".
  Result<std::vector<std::string>> found = platform().findFiles("SUB\\*.TXT");
  ASSERT_EQ(found.error, kOk);
  EXPECT_EQ(found.value, (std::vector<std::string>{"Sub/A.TXT", "Sub/b.txt"}));

  // As in DOS, "*.*" also matches a name without a dot, such as noext.
  found = platform().findFiles("sub\\*.*");
  ASSERT_EQ(found.error, kOk);
  EXPECT_EQ(found.value,
            (std::vector<std::string>{"Sub/A.TXT", "Sub/b.txt", "Sub/b.txt.bak",
                                      "Sub/c.dat", "Sub/noext"}));

  // An absolute pattern gives absolute names, and "?" stands for the single letter of c.dat.
  found = platform().findFiles(backslashed(upper(scratch_.path())) +
                               "\\SUB\\?.DAT");
  ASSERT_EQ(found.error, kOk);
  EXPECT_EQ(found.value,
            (std::vector<std::string>{scratch_.path() + "/Sub/c.dat"}));

  EXPECT_EQ(platform().findFiles("SUB\\*.XYZ").error, kFileNotFound);
  EXPECT_EQ(platform().findFiles("NODIR\\*.*").error, kPathNotFound);
  EXPECT_EQ(platform().findFiles("SUB\\C.DAT").value,
            (std::vector<std::string>{"Sub/c.dat"}));

  // The names found go straight into deleteFile, so findFiles has to return them in a form the
  // other calls accept. The loop's range is a member of the temporary Result, which keeps that
  // Result alive until the loop ends.
  for (const std::string& name : platform().findFiles("SUB\\*.txt").value) {
    EXPECT_EQ(platform().deleteFile(name), kOk) << name;
  }
  EXPECT_FALSE(ScratchDirectory::exists("Sub/A.TXT"));
  EXPECT_FALSE(ScratchDirectory::exists("Sub/b.txt"));
  EXPECT_TRUE(ScratchDirectory::exists("Sub/b.txt.bak"));

  EXPECT_EQ(platform().deleteFile("SUB\\NOEXT"), kOk);
  EXPECT_FALSE(ScratchDirectory::exists("Sub/noext"));
  EXPECT_EQ(platform().deleteFile("SUB\\NOEXT"), kFileNotFound);
  EXPECT_EQ(platform().deleteFile("NODIR\\X"), kPathNotFound);
  // Directories and devices are both refused with the access error, not reported as missing.
  EXPECT_EQ(platform().deleteFile("SUB\\D.TXT"), kPathFileAccessError);
  EXPECT_EQ(platform().deleteFile("NUL"), kPathFileAccessError);
}

TEST_F(PosixPlatformTest, RenameNeverReplaces) {
  ScratchDirectory::makeDirectory("sub");
  ScratchDirectory::write("mail.$$$", "new mail");
  ScratchDirectory::write("mail.dlu", "old mail");

  // The target is refused both in another case and in its exact spelling, and both files keep
  // their content.
  EXPECT_EQ(platform().renameFile("MAIL.$$$", "MAIL.DLU"), kFileAlreadyExists);
  EXPECT_EQ(platform().renameFile("mail.$$$", "mail.dlu"), kFileAlreadyExists);
  EXPECT_EQ(ScratchDirectory::read("mail.$$$"), "new mail");
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "old mail");

  EXPECT_EQ(platform().renameFile("missing", "x"), kFileNotFound);
  EXPECT_EQ(platform().renameFile("NODIR\\missing", "x"), kPathNotFound);
  EXPECT_EQ(platform().renameFile("MAIL.DLU", "NODIR\\x"), kPathNotFound);
  // A device name counts as a target that already exists.
  EXPECT_EQ(platform().renameFile("MAIL.DLU", "NUL"), kFileAlreadyExists);
  EXPECT_TRUE(ScratchDirectory::exists("mail.dlu"));

  EXPECT_EQ(platform().renameFile("MAIL.DLU", "SUB\\Old.Dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("sub/Old.Dlu"), "old mail");
  EXPECT_FALSE(ScratchDirectory::exists("mail.dlu"));
  // The rename refused at the start succeeds now that the old file has been moved away. A caller
  // that replaces a file must clear the target name first.
  EXPECT_EQ(platform().renameFile("Mail.$$$", "Mail.Dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("Mail.Dlu"), "new mail");
}

// The mode bits of a file, and its inode.
mode_t modeOf(const std::string& name) {
  struct stat status;
  EXPECT_EQ(::lstat(name.c_str(), &status), 0) << name;
  return status.st_mode & 07777;
}
ino_t inodeOf(const std::string& name) {
  struct stat status;
  EXPECT_EQ(::lstat(name.c_str(), &status), 0) << name;
  return status.st_ino;
}

// Sets the process's umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// Whatever stands in the place of a scratch file is removed, never written
// through: the file it led to keeps its bytes, and the new file is the
// user's alone.
TEST_F(PosixPlatformTest, APrivateFileNeverWritesThroughWhatStoodInItsPlace) {
  Umask mask(022);
  struct Planted {
    const char* what;
    void (*plant)();
  };
  const Planted cases[] = {
      {"nothing", [] {}},
      {"a file", [] { ScratchDirectory::write("work.tmp", "old work"); }},
      {"a symbolic link",
       [] { ASSERT_EQ(::symlink("victim.txt", "work.tmp"), 0); }},
      {"a dangling link",
       [] { ASSERT_EQ(::symlink("nowhere/x", "work.tmp"), 0); }},
      {"a hard link", [] { ASSERT_EQ(::link("victim.txt", "work.tmp"), 0); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("work.tmp", 0666), 0); }},
  };
  for (bool keep : {false, true}) {
    for (const Planted& planted : cases) {
      SCOPED_TRACE(std::string(planted.what) + (keep ? ", kept open" : ""));
      ScratchDirectory scratch;
      keepClosedFilesOpen_ = keep;
      platform_.reset();
      ScratchDirectory::write("victim.txt", "the user's file");
      ::chmod("victim.txt", 0644);
      planted.plant();
      std::unique_ptr<File> file = open("work.tmp", FileAccess::CreatePrivate);
      ASSERT_TRUE(file);
      EXPECT_FALSE(file->isDevice());
      EXPECT_EQ(file->size().value, 0);
      EXPECT_EQ(file->write("mail", 4), kOk);
      EXPECT_EQ(file->close(), kOk);
      EXPECT_EQ(ScratchDirectory::read("victim.txt"), "the user's file");
      EXPECT_EQ(modeOf("victim.txt"), 0644u);
      EXPECT_EQ(ScratchDirectory::read("work.tmp"), "mail");
      EXPECT_EQ(modeOf("work.tmp"), 0600u);
      EXPECT_NE(inodeOf("work.tmp"), inodeOf("victim.txt"));
      // Read again and written again as itself.
      file = open("work.tmp", FileAccess::Read);
      ASSERT_TRUE(file);
      EXPECT_EQ(readAll(*file), "mail");
      EXPECT_EQ(file->close(), kOk);
      writeThrough("work.tmp", "MAIL");
      EXPECT_EQ(ScratchDirectory::read("work.tmp"), "MAIL");
      platform_.reset();
    }
  }
  ScratchDirectory::makeDirectory("work.dir");
  EXPECT_EQ(openError("WORK.DIR", FileAccess::CreatePrivate),
            kPathFileAccessError);
  EXPECT_EQ(openError("NUL", FileAccess::CreatePrivate), kPathFileAccessError);
  EXPECT_EQ(openError("NODIR\\x", FileAccess::CreatePrivate), kPathNotFound);
}

// Another program may put a link or a file in the name's place after the
// platform removed what stood there and before it creates its own: what is
// put there is never written through. Put there once, it is removed in its
// turn and the file made; put there every time, the name counts as taken.
TEST_F(PosixPlatformTest,
       APrivateFileIsNeverWrittenThroughWhatIsPutInItsPlace) {
  struct Planted {
    const char* what;
    void (*plant)(const std::string& path);
  };
  const Planted cases[] = {
      {"a symbolic link",
       [](const std::string& path) {
         ASSERT_EQ(::symlink("victim.txt", path.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& path) {
         ASSERT_EQ(::symlink("elsewhere.txt", path.c_str()), 0);
       }},
      {"a hard link",
       [](const std::string& path) {
         ASSERT_EQ(::link("victim.txt", path.c_str()), 0);
       }},
      {"a FIFO",
       [](const std::string& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
       }},
  };
  for (bool everyTime : {false, true}) {
    for (const Planted& planted : cases) {
      SCOPED_TRACE(std::string(planted.what) +
                   (everyTime ? ", every time" : ""));
      ScratchDirectory scratch;
      platform_.reset();
      ScratchDirectory::write("victim.txt", "the user's file");
      int planting = 0;
      privateNameFreed_ = [&](const std::string& path) {
        EXPECT_EQ(path, "work.tmp");
        if (planting++ == 0 || everyTime) planted.plant(path);
      };
      Result<std::unique_ptr<File>> opened =
          platform().openFile("work.tmp", FileAccess::CreatePrivate);
      if (everyTime) {
        EXPECT_EQ(opened.error, kFileAlreadyExists);
      } else {
        ASSERT_EQ(opened.error, kOk);
        EXPECT_FALSE(opened.value->isDevice());
        EXPECT_EQ(opened.value->write("mail", 4), kOk);
        EXPECT_EQ(opened.value->close(), kOk);
        struct stat status {};
        ASSERT_EQ(::lstat("work.tmp", &status), 0);
        ASSERT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(ScratchDirectory::read("work.tmp"), "mail");
        EXPECT_EQ(modeOf("work.tmp"), 0600u);
      }
      EXPECT_EQ(ScratchDirectory::read("victim.txt"), "the user's file");
      EXPECT_FALSE(ScratchDirectory::exists("elsewhere.txt"));
      EXPECT_EQ(planting, everyTime ? 3 : 2);
      privateNameFreed_ = nullptr;
      platform_.reset();
    }
  }
}

// Once created, the name leads only to that file: a link or another file put
// in its place is refused, for reading, writing, renaming and replacing.
TEST_F(PosixPlatformTest, APrivateFileSwappedForAnotherIsRefused) {
  for (bool keep : {false, true}) {
    for (bool hardLink : {false, true}) {
      SCOPED_TRACE(std::string(hardLink ? "hard link" : "symbolic link") +
                   (keep ? ", kept open" : ""));
      ScratchDirectory scratch;
      keepClosedFilesOpen_ = keep;
      platform_.reset();
      ScratchDirectory::write("victim.txt", "the user's file");
      std::unique_ptr<File> file = open("work.tmp", FileAccess::CreatePrivate);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->write("mail", 4), kOk);
      EXPECT_EQ(file->close(), kOk);
      ASSERT_EQ(::unlink("work.tmp"), 0);
      ASSERT_EQ(hardLink ? ::link("victim.txt", "work.tmp")
                         : ::symlink("victim.txt", "work.tmp"),
                0);
      EXPECT_EQ(openError("work.tmp", FileAccess::Write), kPathFileAccessError);
      EXPECT_EQ(openError("work.tmp", FileAccess::Read), kPathFileAccessError);
      EXPECT_EQ(platform().replaceFile("work.tmp", "mail.dlu"),
                kPathFileAccessError);
      EXPECT_EQ(platform().renameFile("work.tmp", "mail.dlu"),
                kPathFileAccessError);
      EXPECT_EQ(ScratchDirectory::read("victim.txt"), "the user's file");
      EXPECT_FALSE(ScratchDirectory::exists("mail.dlu"));
      // Deleting the name ends the claim.
      EXPECT_EQ(platform().deleteFile("work.tmp"), kOk);
      writeThrough("work.tmp", "plain");
      EXPECT_EQ(ScratchDirectory::read("work.tmp"), "plain");
      platform_.reset();
    }
  }
}

TEST_F(PosixPlatformTest, NewFilesAreTheUsersAloneAndOldOnesKeepTheirMode) {
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ScratchDirectory scratch;
    Umask umask(mask);
    ScratchDirectory::write("old.grp", "old");
    ::chmod("old.grp", 0644);
    writeThrough("new.grp", "new");
    writeThrough("old.grp", "OLD");
    EXPECT_EQ(modeOf("new.grp"), 0600u);
    EXPECT_EQ(modeOf("old.grp"), 0644u);
  }
}

TEST_F(PosixPlatformTest, ReplaceTakesTheOldNameAndMode) {
  Umask mask(077);
  ScratchDirectory::makeDirectory("sub");
  ScratchDirectory::write("mail.dlu", "old mail");
  ::chmod("mail.dlu", 0640);
  writeThrough("mail.$$$", "new mail");
  ASSERT_EQ(modeOf("mail.$$$"), 0600u);

  EXPECT_EQ(platform().replaceFile("MAIL.$$$", "Mail.Dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new mail");
  EXPECT_FALSE(ScratchDirectory::exists("mail.$$$"));
  EXPECT_FALSE(ScratchDirectory::exists("Mail.Dlu"));
  EXPECT_EQ(modeOf("mail.dlu"), 0640u);
  EXPECT_EQ(platform().syncDirectoryOf("mail.dlu"), kOk);

  // Into a place that is empty, and the failures.
  writeThrough("sub/a.$$$", "a");
  EXPECT_EQ(platform().replaceFile("SUB\\A.$$$", "SUB\\A.DLU"), kOk);
  EXPECT_EQ(ScratchDirectory::read("sub/A.DLU"), "a");
  EXPECT_EQ(modeOf("sub/A.DLU"), 0600u);
  EXPECT_EQ(platform().replaceFile("missing", "mail.dlu"), kFileNotFound);
  EXPECT_EQ(platform().replaceFile("NODIR\\x", "mail.dlu"), kPathNotFound);
  EXPECT_EQ(platform().replaceFile("mail.dlu", "NODIR\\x"), kPathNotFound);
  EXPECT_EQ(platform().replaceFile("mail.dlu", "SUB"), kFileAlreadyExists);
  EXPECT_EQ(platform().replaceFile("mail.dlu", "NUL"), kFileAlreadyExists);
  ASSERT_EQ(::symlink("mail.dlu", "link.$$$"), 0);
  EXPECT_EQ(platform().replaceFile("link.$$$", "x.dlu"), kPathFileAccessError);
  EXPECT_EQ(platform().renameFile("link.$$$", "x.dlu"), kPathFileAccessError);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new mail");
}

// The replace is one rename over the old name: "mail.dlu" is never deleted
// or moved away first, so that at no moment is there no "mail.dlu".
TEST_F(PosixPlatformTest, AReplaceNeverLeavesTheNameWithoutAFile) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "over a link" : "over a file");
    ScratchDirectory scratch;
    platform_.reset();
    if (link) {
      ScratchDirectory::write("victim.txt", "old mail");
      ASSERT_EQ(::symlink("victim.txt", "mail.dlu"), 0);
    } else {
      ScratchDirectory::write("mail.dlu", "old mail");
    }
    writeThrough("mail.$$$", "new mail");
    DirectoryWatch watch;
    EXPECT_EQ(platform().replaceFile("MAIL.$$$", "MAIL.DLU"), kOk);
    EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new mail");
    EXPECT_EQ(watch.events(), (std::vector<std::string>{"moved from mail.$$$",
                                                        "moved to mail.dlu"}));
  }
}

// Before a file takes another's place, the replace itself forces it to the
// disk, however it was written, and with it every file written since the
// last flush: while "mail.dlu" still holds the old mail.
TEST_F(PosixPlatformTest, AReplaceForcesWhatItMovesAndWhatWasWrittenFirst) {
  struct Flush {
    ino_t inode;
    std::string mail;  // what "mail.dlu" held then
  };
  std::vector<Flush> flushes;
  syncFile_ = [&](int fd) {
    struct stat status {};
    ::fstat(fd, &status);
    flushes.push_back({status.st_ino, ScratchDirectory::read("mail.dlu")});
    return ::fdatasync(fd);
  };
  // Each writes "mail.$$$" and maybe another file, and names the file that
  // must be flushed.
  struct Case {
    const char* what;
    const char* flushed;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"written by another program", "mail.$$$",
       [] { ScratchDirectory::write("mail.$$$", "new"); }},
      {"written on after a flush", "mail.$$$",
       [this] {
         std::unique_ptr<File> file =
             open("mail.$$$", FileAccess::CreatePrivate);
         ASSERT_TRUE(file);
         EXPECT_EQ(file->write("ne", 2), kOk);
         EXPECT_EQ(platform().syncFiles(), kOk);
         EXPECT_EQ(file->write("w", 1), kOk);
         EXPECT_EQ(file->close(), kOk);
       }},
      {"another file written on after a flush", "pets.grp",
       [this] {
         ScratchDirectory::write("mail.$$$", "new");
         std::unique_ptr<File> group = open("pets.grp", FileAccess::Write);
         ASSERT_TRUE(group);
         EXPECT_EQ(group->write("one", 3), kOk);
         EXPECT_EQ(platform().syncFiles(), kOk);
         EXPECT_EQ(group->write("two", 3), kOk);
         EXPECT_EQ(group->close(), kOk);
       }},
  };
  for (bool keep : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", kept open" : ""));
      ScratchDirectory scratch;
      keepClosedFilesOpen_ = keep;
      platform_.reset();
      ScratchDirectory::write("mail.dlu", "old");
      c.write();
      const ino_t inode = inodeOf(c.flushed);
      flushes.clear();
      EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
      EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new");
      EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(),
                              [&](const Flush& flush) {
                                return flush.inode == inode &&
                                       flush.mail == "old";
                              }))
          << c.flushed << " was not flushed before the replace";
      platform_.reset();
    }
  }
  syncFile_ = nullptr;
}

// A scratch file, written when made and after a later open of its name, is
// not among the files a replace forces to the disk; the others still are.
TEST_F(PosixPlatformTest, AReplaceLeavesAScratchFileUnflushed) {
  std::vector<ino_t> flushed;
  syncFile_ = [&](int fd) {
    struct stat status {};
    ::fstat(fd, &status);
    flushed.push_back(status.st_ino);
    return ::fdatasync(fd);
  };
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept open" : "closed");
    ScratchDirectory scratch;
    keepClosedFilesOpen_ = keep;
    platform_.reset();
    ScratchDirectory::write("mail.dlu", "old");
    std::unique_ptr<File> work = open("work.tmp", FileAccess::CreateScratch);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->write("held", 4), kOk);
    EXPECT_EQ(work->close(), kOk);
    work = open("work.tmp", FileAccess::Write);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->write("again", 5), kOk);
    EXPECT_EQ(work->close(), kOk);
    std::unique_ptr<File> mail = open("mail.$$$", FileAccess::CreatePrivate);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->write("new", 3), kOk);
    EXPECT_EQ(mail->close(), kOk);
    const ino_t mailInode = inodeOf("mail.$$$");
    flushed.clear();
    EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), inodeOf("work.tmp")),
              0);
    EXPECT_GE(std::count(flushed.begin(), flushed.end(), mailInode), 1);
    platform_.reset();
  }
  syncFile_ = nullptr;
}

// The program's own files have their blocks reserved ahead of the writes
// (where the file system can): what was not written to is given back when
// the file is closed, or kept open for later, and neither the size seen
// meanwhile nor the bytes differ from a file written without.
TEST_F(PosixPlatformTest, AnOwnFileKeepsNoBlocksBeyondItsEnd) {
  const auto blocksBeyondEnd = [](const char* name) {
    struct stat status {};
    EXPECT_EQ(::stat(name, &status), 0);
    const std::int64_t used = std::int64_t{status.st_blocks} * 512;
    const std::int64_t needed = (status.st_size + 4095) / 4096 * 4096;
    return used - needed;
  };
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept open" : "closed");
    ScratchDirectory scratch;
    keepClosedFilesOpen_ = keep;
    platform_.reset();
    std::unique_ptr<File> mail = open("mail.$$$", FileAccess::CreatePrivate);
    ASSERT_TRUE(mail);
    std::string expected;
    std::string piece(65536, 'x');
    for (int i = 0; i < 100; ++i) {
      piece[0] = static_cast<char>('a' + i % 26);
      ASSERT_EQ(mail->write(piece.data(), piece.size()), kOk);
      expected += piece;
      if (i % 25 == 24) {
        EXPECT_EQ(mail->size().value, std::ssize(expected));
      }
    }
    // A cut in the middle, and writing on from there.
    ASSERT_EQ(mail->truncate(2 << 20), kOk);
    expected.resize(2 << 20);
    ASSERT_EQ(mail->seek(2 << 20), kOk);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(mail->write(piece.data(), 1000), kOk);
      expected.append(piece, 0, 1000);
    }
    EXPECT_EQ(mail->size().value, std::ssize(expected));
    EXPECT_EQ(mail->close(), kOk);
    EXPECT_EQ(ScratchDirectory::read("mail.$$$"), expected);
    // Looked at once every descriptor is closed: a kept one may still hold
    // what a file system reserves of its own accord for a growing file.
    platform_.reset();
    EXPECT_LT(blocksBeyondEnd("mail.$$$"), 65536);
  }
}

// A written file that cannot be opened to flush it is a failure, and the
// replace or rename does not happen; a file deleted since needs no flush.
TEST_F(PosixPlatformTest, AFileThatCannotBeFlushedStopsTheReplace) {
  ScratchDirectory::write("mail.dlu", "old");
  // Straight-line steps: what counts as complex here is gtest's assertions,
  // a switch, an if and an else each.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity)
  asUnprivilegedUser([&] {
    writeThrough("pets.grp", "moved");
    writeThrough("gone.grp", "moved");
    ASSERT_EQ(::unlink("gone.grp"), 0);
    ScratchDirectory::write("mail.$$$", "new");
    ::chmod("pets.grp", 0);
    EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"),
              kPathFileAccessError);
    EXPECT_EQ(platform().renameFile("mail.$$$", "new.dlu"),
              kPathFileAccessError);
    EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "old");
    EXPECT_EQ(ScratchDirectory::read("mail.$$$"), "new");
    ::chmod("pets.grp", 0200);  // written only: flushed all the same
    EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
    EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new");
  });
}

// A written file whose descriptor was kept open at its close is closed at
// the next replace; should that close fail, the replace does not happen.
// (Here the descriptor is closed behind the platform's back, so that its
// close fails as a close that reports a lost write would.)
TEST_F(PosixPlatformTest, AFailedCloseOfAKeptWrittenFileStopsTheReplace) {
  keepClosedFilesOpen_ = true;
  ScratchDirectory::write("mail.dlu", "old");
  writeThrough("pets.grp", "moved");
  const std::string kept = scratch_.path() + "/pets.grp";
  int parked = -1;
  for (int fd = 3; fd < 1024 && parked < 0; ++fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, length) == kept) parked = fd;
  }
  if (parked < 0) GTEST_SKIP() << "no descriptor is kept on this file system";
  ASSERT_EQ(::close(parked), 0);
  ScratchDirectory::write("mail.$$$", "new");
  EXPECT_NE(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "old");
  // Reported once; the next replace goes ahead.
  EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new");
}

// A link in the place of the replaced file is replaced itself; the file it
// led to is left alone and lends the new file neither mode nor owner.
TEST_F(PosixPlatformTest, ReplaceOverALinkLeavesItsTargetAlone) {
  Umask mask(022);
  ScratchDirectory::write("victim.txt", "the user's file");
  ::chmod("victim.txt", 0666);
  ASSERT_EQ(::symlink("victim.txt", "mail.dlu"), 0);
  writeThrough("mail.$$$", "new mail");
  EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
  EXPECT_EQ(ScratchDirectory::read("victim.txt"), "the user's file");
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "new mail");
  EXPECT_EQ(modeOf("mail.dlu"), 0600u);
}

TEST_F(PosixPlatformTest, ReplaceKeepsTheOwnerWhereTheUserMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  ScratchDirectory::write("mail.dlu", "old mail");
  ASSERT_EQ(::chown("mail.dlu", 1234, 5678), 0);
  writeThrough("mail.$$$", "new mail");
  EXPECT_EQ(platform().replaceFile("mail.$$$", "mail.dlu"), kOk);
  struct stat status;
  ASSERT_EQ(::stat("mail.dlu", &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
}

TEST_F(PosixPlatformTest, CheckReplaceChangesNothing) {
  ScratchDirectory::makeDirectory("sub");
  ScratchDirectory::write("sub/mail.dlu", "mail");
  EXPECT_EQ(platform().checkReplace("SUB\\MAIL.DLU"), kOk);
  EXPECT_EQ(platform().checkReplace("SUB\\MISSING"), kFileNotFound);
  EXPECT_EQ(platform().checkReplace("NODIR\\MAIL.DLU"), kPathNotFound);
  EXPECT_EQ(platform().checkReplace("NUL"), kPathFileAccessError);
  EXPECT_EQ(ScratchDirectory::read("sub/mail.dlu"), "mail");
  ::chmod("sub", 0555);
  platform_.reset();
  asUnprivilegedUser([&] {
    EXPECT_EQ(platform().checkReplace("SUB\\MAIL.DLU"), kPathFileAccessError);
  });
  EXPECT_EQ(ScratchDirectory::read("sub/mail.dlu"), "mail");
  ::chmod("sub", 0755);
}

TEST_F(PosixPlatformTest, AppendWritesAtTheEndWhateverOthersAppended) {
  ScratchDirectory::write("mail.dlu", "one\r\n");
  std::unique_ptr<File> file = open("mail.dlu", FileAccess::Append);
  ASSERT_TRUE(file);
  const int other = ::open("mail.dlu", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "two\r\n", 5), 5);
  EXPECT_EQ(file->write("three\r\n", 7), kOk);
  ASSERT_EQ(::write(other, "four\r\n", 6), 6);
  ::close(other);
  EXPECT_EQ(file->close(), kOk);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"),
            "one\r\ntwo\r\nthree\r\nfour\r\n");
  EXPECT_EQ(openError("missing", FileAccess::Append), kFileNotFound);
}

// What a replace watches the old file for: a handle still open for writing,
// also after the file lost its name.
TEST_F(PosixPlatformTest, TellsWhetherAFileIsOpenForWritingElsewhere) {
  ScratchDirectory::write("mail.dlu", "mail");
  std::unique_ptr<File> file = open("mail.dlu", FileAccess::Read);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->otherWriters().value, Writers::None);
  const int writer = ::open("mail.dlu", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(file->otherWriters().value, Writers::Some);
  ASSERT_EQ(::unlink("mail.dlu"), 0);
  EXPECT_EQ(file->otherWriters().value, Writers::Some);
  ::close(writer);
  EXPECT_EQ(file->otherWriters().value, Writers::None);
  EXPECT_EQ(file->close(), kOk);
  std::unique_ptr<File> written = open("other.txt", FileAccess::Write);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->otherWriters().value, Writers::Unknown);
  EXPECT_EQ(written->close(), kOk);
}

// flock(2) on the directory: the lock another program takes with `flock DIR`.
// A file's own flush forces that file alone, with what it holds then; a
// handle that only reads has nothing to force, and a disk that fails gives
// its code.
TEST_F(PosixPlatformTest, SyncForcesTheOneFileToTheDisk) {
  std::vector<std::string> synced;
  int failWith = 0;
  syncFile_ = [&](int fd) {
    synced.push_back(
        ScratchDirectory::read("/proc/self/fd/" + std::to_string(fd)));
    errno = failWith;
    return failWith == 0 ? 0 : -1;
  };
  writeThrough("other.txt", "not this one");
  std::unique_ptr<File> file = open("record.txt", FileAccess::CreatePrivate);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->write("line\r\n", 6), kOk);
  EXPECT_EQ(file->sync(), kOk);
  EXPECT_EQ(synced, std::vector<std::string>{"line\r\n"});
  failWith = EIO;
  EXPECT_EQ(file->sync(), kDeviceIoError);
  EXPECT_EQ(file->close(), kOk);
  std::unique_ptr<File> reading = open("record.txt", FileAccess::Read);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->sync(), kOk);
  EXPECT_EQ(reading->close(), kOk);
  EXPECT_EQ(synced.size(), 2u);
}

TEST_F(PosixPlatformTest, OneLockOnADirectoryAtATime) {
  ScratchDirectory::makeDirectory("mail");
  Result<std::unique_ptr<DirectoryLock>> first =
      platform().lockDirectory("MAIL\\");
  ASSERT_EQ(first.error, kOk);
  EXPECT_EQ(platform().lockDirectory("mail").error, kPermissionDenied);
  EXPECT_EQ(platform().lockDirectory("").error, kOk);
  const int fd = ::open("mail", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  first.value.reset();
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(platform().lockDirectory("mail").error, kPermissionDenied);
  ::close(fd);
  EXPECT_EQ(platform().lockDirectory("mail").error, kOk);
  // Nothing to lock is no failure.
  Result<std::unique_ptr<DirectoryLock>> none =
      platform().lockDirectory("NODIR\\");
  EXPECT_EQ(none.error, kOk);
  EXPECT_TRUE(none.value);
}

// The look that tells whether another program holds a directory's lock
// leaves no lock behind: the lock can be taken right after it.
TEST_F(PosixPlatformTest, ALookTellsWhetherADirectoryIsLockedAndHoldsNothing) {
  ScratchDirectory::makeDirectory("mail");
  EXPECT_EQ(platform().isDirectoryLocked("MAIL").value, false);
  const int fd = ::open("mail", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Result<bool> held = platform().isDirectoryLocked("mail\\");
  EXPECT_EQ(held.error, kOk);
  EXPECT_TRUE(held.value);
  ::close(fd);
  EXPECT_FALSE(platform().isDirectoryLocked("mail").value);
  Result<std::unique_ptr<DirectoryLock>> lock =
      platform().lockDirectory("mail");
  ASSERT_EQ(lock.error, kOk);
  EXPECT_TRUE(platform().isDirectoryLocked("mail").value);
  lock.value.reset();
  Result<bool> none = platform().isDirectoryLocked("NODIR");
  EXPECT_EQ(none.error, kOk);
  EXPECT_FALSE(none.value);
}

TEST_F(PosixPlatformTest, ChangeDirectoryAndFileIds) {
  ScratchDirectory::makeDirectory("Host/Reader");
  ScratchDirectory::write("Host/Reader/pl.chn", "x");
  ScratchDirectory::write("other", "x");

  Result<FileId> id = platform().fileId("HOST\\READER\\PL.CHN");
  ASSERT_EQ(id.error, kOk);
  std::unique_ptr<File> file = open("host/reader/Pl.Chn", FileAccess::Read);
  ASSERT_TRUE(file);
  // The id taken from a name equals the one from an open handle, even though the two spellings
  // differ.
  EXPECT_EQ(file->id(), id.value);
  EXPECT_FALSE(platform().fileId("OTHER").value == id.value);
  EXPECT_EQ(platform().fileId("missing").error, kFileNotFound);
  // Unlike openFile, fileId reports a missing directory as a missing file.
  EXPECT_EQ(platform().fileId("NODIR\\missing").error, kFileNotFound);

  EXPECT_EQ(platform().changeDirectory("NODIR"), kPathNotFound);
  EXPECT_EQ(platform().changeDirectory("OTHER"), kPathNotFound);
  EXPECT_EQ(platform().changeDirectory(
                "C:" + backslashed(upper(scratch_.path())) + "\\HOST\\READER"),
            kOk);
  EXPECT_EQ(std::filesystem::current_path().string(),
            scratch_.path() + "/Host/Reader");
  // Bare names now resolve in the new directory, and the file keeps the id it had when reached by
  // the longer path.
  EXPECT_EQ(platform().fileId("pl.chn").value, id.value);
}

TEST_F(PosixPlatformTest, ChangeDirectoryRefusedIsAccessError) {
  ScratchDirectory::makeDirectory("closed");
  ::chmod("closed", 0);
  asUnprivilegedUser([&] {
    EXPECT_EQ(platform().changeDirectory("CLOSED"), kPathFileAccessError);
  });
}

// Gives COM1 one end of a pseudo-terminal: the platform opens the slave, and the test reads from
// the master what a serial device would receive.
class PtyPortTest : public PosixPlatformTest {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Skipping here leaves out the test body, but gtest still runs TearDown, which is why that
    // checks each descriptor before closing it.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    // Must come before the first platform() call. ptsname returns static storage, so the name is
    // copied at once.
    ports_.com1 = ::ptsname(master_);
    // Hold the slave open, so that the master keeps working between opens.
    slave_ = ::open(ports_.com1.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // The mode belongs to the terminal and not to a descriptor, so the fixture's own slave
  // descriptor shows what the platform has set.
  termios portMode() {
    termios mode{};
    EXPECT_EQ(::tcgetattr(slave_, &mode), 0);
    return mode;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyPortTest, AppliesSettingsAndSendsBytesUnchanged) {
  // Starts as true, so that the check for false proves openPort wrote to it.
  bool crlf = true;
  Result<std::unique_ptr<File>> port =
      platform().openPort(Port::Com1, "9600,N,8,1", &crlf);
  ASSERT_EQ(port.error, kOk);
  EXPECT_FALSE(crlf);
  EXPECT_TRUE(port.value->isDevice());
  termios mode = portMode();
  EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B9600));
  EXPECT_EQ(mode.c_cflag & PARENB, 0u);
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(mode.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(mode.c_oflag & OPOST, 0u);

  // Raw output: an LF is not turned into CR LF on the way.
  EXPECT_EQ(port.value->write("Hello\rA\nB", 9), kOk);
  EXPECT_EQ(drain(master_, 9), "Hello\rA\nB");
  EXPECT_EQ(port.value->close(), kOk);

  // The pty itself keeps 8 bits without parity, whatever it is told; the
  // parity and data bits are checked on the mode in serial_settings_test.
  port = platform().openPort(Port::Com1, " 1200 , e , 7 , 2 , LF", &crlf);
  ASSERT_EQ(port.error, kOk);
  EXPECT_TRUE(crlf);
  mode = portMode();
  EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B1200));
  EXPECT_EQ(mode.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

  // Missing fields keep what the port has.
  port = platform().openPort(Port::Com1, ",,,", &crlf);
  ASSERT_EQ(port.error, kOk);
  EXPECT_FALSE(crlf);
  mode = portMode();
  EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B1200));
  EXPECT_EQ(mode.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST_F(PtyPortTest, BadSettingsOpenNothing) {
  // Preset to true and with a valid LF in the settings: the bad parity X must still leave it
  // false.
  bool crlf = true;
  EXPECT_EQ(platform().openPort(Port::Com1, "9600,X,8,1,LF", &crlf).error,
            kIllegalFunctionCall);
  EXPECT_FALSE(crlf);
}

TEST_F(PosixPlatformTest, MissingPortsAreUnavailable) {
  ports_.lpt2 = scratch_.path() + "/no-printer";
  bool crlf = false;
  EXPECT_EQ(platform().openPort(Port::Com1, "9600", &crlf).error,
            kDeviceUnavailable);
  EXPECT_EQ(platform().openPort(Port::Lpt2, "", &crlf).error,
            kDeviceUnavailable);
  EXPECT_EQ(openError("COM1", FileAccess::Write), kDeviceUnavailable);
  EXPECT_EQ(openError("com1:", FileAccess::Write), kDeviceUnavailable);
}

// The host is started under the name the program asked for, however its
// file is spelled on the disk, and without arguments.
TEST_F(PosixPlatformTest, ReplaceProcessRunsTheProgramWithoutArguments) {
  const std::filesystem::path probe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() /
      "host_probe";
  ASSERT_TRUE(std::filesystem::exists(probe)) << probe;
  std::filesystem::copy_file(probe, "READER.EXE");
  platform();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform().replaceProcess("reader.exe");
    ::_exit(99);
  }
  EXPECT_EQ(waitForChild(child), 0);
  EXPECT_EQ(ScratchDirectory::read("started.txt"), "0 reader.exe\n");
}

TEST_F(PosixPlatformTest, ReplaceProcessFailures) {
  // The same name fails in three ways as the test goes on: nothing there, a file without execute
  // permission, and lastly a directory.
  EXPECT_EQ(platform().replaceProcess("reader.exe"), kFileNotFound);
  ScratchDirectory::write("reader.exe", "#!/bin/sh\n");
  ::chmod("reader.exe", 0644);
  EXPECT_EQ(platform().replaceProcess("READER.EXE"), kPathFileAccessError);
  ScratchDirectory::makeDirectory("prog.exe");
  EXPECT_EQ(platform().replaceProcess("PROG.EXE"), kPathFileAccessError);
}

// Signals are the process's: each of these runs in a child of its own.
TEST_F(PosixPlatformTest, PendingSignalInterruptsEveryOperation) {
  ScratchDirectory::write("mail.dlu", "x");
  std::unique_ptr<File> file = open("mail.dlu", FileAccess::Read);
  ASSERT_TRUE(file);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::raise(SIGTERM);
    char byte;
    bool crlf;
    bool all =
        platform().interruptSignal() == SIGTERM &&
        file->read(&byte, 1).error == kInterrupted &&
        platform().openFile("mail.dlu", FileAccess::Read).error ==
            kInterrupted &&
        platform().openPort(Port::Lpt1, "", &crlf).error == kInterrupted &&
        platform().deleteFile("mail.dlu") == kInterrupted &&
        platform().renameFile("mail.dlu", "x") == kInterrupted &&
        platform().checkReplace("mail.dlu") == kInterrupted &&
        platform().syncFiles() == kInterrupted &&
        platform().replaceFile("mail.dlu", "x") == kInterrupted &&
        platform().syncDirectoryOf("mail.dlu") == kInterrupted &&
        platform().lockDirectory("").error == kInterrupted &&
        platform().changeDirectory("..") == kInterrupted &&
        platform().findFiles("*.*").error == kInterrupted &&
        platform().replaceProcess("x") == kInterrupted &&
        file->close() == kInterrupted;
    ::_exit(all ? 0 : 1);
  }
  EXPECT_EQ(waitForChild(child), 0);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), "x");
}

TEST_F(PosixPlatformTest, SignalEndsAWaitForAFifoReader) {
  ASSERT_EQ(::mkfifo("speech", 0600), 0);
  platform();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<std::unique_ptr<File>> opened =
        platform().openFile("speech", FileAccess::WriteAwaitingReader);
    ::_exit(opened.error == kInterrupted &&
                    platform().interruptSignal() == SIGHUP
                ? 0
                : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGHUP);
  EXPECT_EQ(waitForChild(child), 0);
}

// A speech program that is not running must not hang the run: a FIFO that
// finds no reader within a few seconds is a device that is not there.
TEST_F(PosixPlatformTest, FifoWithoutReaderIsUnavailableInsteadOfHanging) {
  ASSERT_EQ(::mkfifo("speech", 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(openError("speech", FileAccess::WriteAwaitingReader),
            kDeviceUnavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A FIFO named as a file to write (a group file) is not waited for: without
// a reader it is unavailable at once, every time. With one, writes wait for
// the reader as they would on a blocking descriptor.
TEST_F(PosixPlatformTest, AFifoWithoutReaderFailsAtOnceForWriting) {
  ASSERT_EQ(::mkfifo("pets.grp", 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(openError("PETS.GRP", FileAccess::Write), kDeviceUnavailable);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(500));

  const std::string message(256 << 10, 'm');  // more than a pipe holds
  std::string received;
  std::thread reader([&] {
    int fd = ::open("pets.grp", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t count;
    while (fd >= 0 && (count = ::read(fd, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(count));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (fd >= 0) ::close(fd);
  });
  std::unique_ptr<File> fifo;
  for (int tries = 0; !fifo && tries < 500; ++tries) {
    Result<std::unique_ptr<File>> opened =
        platform().openFile("PETS.GRP", FileAccess::Write);
    if (opened.ok()) {
      fifo = std::move(opened.value);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->write(message.data(), message.size()), kOk);
  EXPECT_EQ(fifo->close(), kOk);
  reader.join();
  EXPECT_EQ(received.size(), message.size());
}

// A reader that opens the FIFO anew for each run of lines is waited for.
TEST_F(PosixPlatformTest, FifoWaitsForAReaderThatComesLate) {
  ASSERT_EQ(::mkfifo("speech", 0600), 0);
  std::thread reader([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = ::open("speech", O_RDONLY | O_CLOEXEC);
    char buffer[8];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  std::unique_ptr<File> fifo = open("speech", FileAccess::WriteAwaitingReader);
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->write("Hello\r\n", 7), kOk);
  EXPECT_EQ(fifo->close(), kOk);
  reader.join();
}

// Two quick Ctrl-C: the second comes before the run could unwind and ends
// the process at once, but the terminal must be given back as it was found,
// with the last changes shown and the cursor on.
TEST(PosixPlatformSignalTest,
     SecondSignalRestoresTheTerminalAndEndsTheProcess) {
  TestPty console;
  termios before{};
  ASSERT_EQ(::tcgetattr(console.slave(), &before), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalScreen terminal(console.slave(), console.slave());
    PosixOptions options;
    options.consoleInput = console.slave();
    options.consoleOutput = console.slave();
    options.terminal = &terminal;
    PosixPlatform platform({}, options);
    terminal.screen().print("drawn");
    terminal.present();
    terminal.screen().print(" pending");
    ::raise(SIGINT);
    ::raise(SIGINT);
    ::_exit(1);
  }
  EXPECT_EQ(waitForChild(child), 128 + SIGINT);
  termios after{};
  ASSERT_EQ(::tcgetattr(console.slave(), &after), 0);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  console.startReading();
  const std::string sent = console.stopReading();
  EXPECT_NE(sent.find("pending"), std::string::npos) << sent;
  const std::string shown = "\x1b[?25h";
  EXPECT_EQ(sent.rfind(shown), sent.size() - shown.size()) << sent;
}

// Started under nohup, a hang-up must not stop the run; the signals that
// were not ignored are still caught.
TEST_F(PosixPlatformTest, ASignalIgnoredAtTheStartStaysIgnored) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    PosixPlatform& posix = platform();
    ::raise(SIGHUP);
    const bool ignored =
        posix.interruptSignal() == 0 &&
        posix.openFile("after.txt", FileAccess::Write).error == kOk;
    ::raise(SIGTERM);
    const bool caught = posix.interruptSignal() == SIGTERM;
    ::_exit(ignored && caught ? 0 : 1);
  }
  EXPECT_EQ(waitForChild(child), 0);
  EXPECT_TRUE(ScratchDirectory::exists("after.txt"));
}

}  // namespace
}  // namespace grpsift::platform
