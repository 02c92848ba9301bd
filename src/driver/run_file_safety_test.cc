// Whole runs on real files that someone else could reach: names planted in
// the place of the program's scratch files, and the modes of the files a
// run makes and replaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"
#include "terminal/terminal_screen.h"

namespace grpsift {
namespace {

using platform::ScratchDirectory;

constexpr char kConfig[] = "1\r\n<pets.example.org>\r\npets.grp\r\n";
const std::string kToPets =
    "+OK\r\nList-Id: <pets.example.org>\r\n\r\nMoved.\r\n.\r\n";
const std::string kKept = "+OK\r\nFrom: a@example.org\r\n\r\nKept.\r\n.\r\n";
const std::string kVictim = "the user's own file\r\n";

mode_t modeOf(const std::string& name) {
  struct stat status;
  EXPECT_EQ(::lstat(name.c_str(), &status), 0) << name;
  return status.st_mode & 07777;
}

bool isRegularFile(const std::string& name) {
  struct stat status;
  return ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

class RunFileSafetyTest : public ::testing::Test {
 protected:
  RunFileSafetyTest() { writeFiles(); }

  // The files of a run, in the current directory.
  static void writeFiles() {
    ScratchDirectory::write("grpsift.cfg", kConfig);
    ScratchDirectory::write("mail.dlu", kToPets + kKept);
    ScratchDirectory::makeDirectory("host");
    ScratchDirectory::write("grpsift.rbo", "HOST\r\n");
    ScratchDirectory::write("grpsift.chn", "one\r\ntwo\r\n");
    ScratchDirectory::write("victim.txt", kVictim);
    ::chmod("victim.txt", 0640);
  }

  // A whole run, the console and the keys on /dev/null; the hand-back finds
  // no reader.exe. `hook` sees every file operation first; `freed` is
  // called where a file of the program's own is about to be made.
  static int run(const std::vector<std::string>& arguments = {},
                 platform::FaultPlatform::Hook hook = nullptr,
                 std::function<void(const std::string& path)> freed = nullptr) {
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The hand-back changes to the host's directory.
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int status = -1;
    {
      terminal::TerminalScreen terminal(input, output);
      platform::PosixOptions options{true, input, output};
      options.keepClosedFilesOpen = true;  // as the program runs
      options.terminal = &terminal;
      options.privateNameFreed = std::move(freed);
      platform::PosixPlatform posix(platform::PortMap{}, options);
      platform::FaultPlatform faults(posix);
      faults.setBeforeOperation(std::move(hook));
      std::string tail;
      for (const std::string& argument : arguments) tail += argument + " ";
      grpsift::Run run(faults, terminal, tail);
      status = run.execute();
    }
    EXPECT_EQ(::fchdir(here), 0);
    ::close(here);
    ::close(input);
    ::close(output);
    return status;
  }

  ScratchDirectory scratch_;
};

// A symbolic or hard link planted where a scratch file or the chain file
// goes is removed, not written through: the file it leads to keeps its
// bytes and its mode, and the mail is sorted as ever.
TEST_F(RunFileSafetyTest, PlantedLinksAreNeverWrittenThrough) {
  const char* const names[] = {"mail.$$$", "grpsift.wrk", "host/pl.chn",
                               "host/pl.$$$"};
  int tried = 0;
  for (const char* name : names) {
    for (bool hard : {false, true}) {
      SCOPED_TRACE(std::string(name) + (hard ? ", hard link" : ", symlink"));
      ScratchDirectory scratch;
      writeFiles();
      const std::string victim = scratch.path() + "/victim.txt";
      ASSERT_EQ(
          hard ? ::link("victim.txt", name) : ::symlink(victim.c_str(), name),
          0);
      EXPECT_EQ(run(), kFailureStatus);  // no reader.exe
      EXPECT_EQ(ScratchDirectory::read("victim.txt"), kVictim);
      EXPECT_EQ(modeOf("victim.txt"), 0640u);
      EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
      EXPECT_EQ(ScratchDirectory::read("pets.grp"), kToPets);
      EXPECT_EQ(ScratchDirectory::read("host/pl.chn"), "one\r\ntwo\r\n");
      EXPECT_TRUE(isRegularFile("host/pl.chn"));
      for (const char* gone :
           {"mail.$$$", "grpsift.wrk", "host/pl.$$$", "elsewhere.txt"}) {
        EXPECT_FALSE(ScratchDirectory::exists(gone)) << gone;
      }
      ++tried;
    }
  }
  // A dangling link does not make its target either.
  ASSERT_EQ(::symlink("elsewhere.txt", "mail.$$$"), 0);
  EXPECT_EQ(run({"-PL"}), 0);
  EXPECT_FALSE(ScratchDirectory::exists("elsewhere.txt"));
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  std::printf("link cases: %d, each left the other file as it was\n",
              tried + 1);
}

// DOS took a device name with an extension for the device; here it is a file
// the user named, and its messages reach it. A bare device name keeps its
// meaning: NUL throws messages away, as asked. The talk channel keeps the DOS
// reading of every device name.
TEST_F(RunFileSafetyTest, DeviceNamesWithAnExtensionAreGroupFiles) {
  const std::string toNul =
      "+OK\r\nList-Id: <gone.example.org>\r\n\r\nThrown away.\r\n.\r\n";
  const char* const files[] = {"nul.grp", "AUX.txt", "lists\\con.grp"};
  std::string config = "4\r\n";
  std::string mail;
  for (const char* file : files) {
    const std::string list = std::string("<") + file + ".example.org>";
    config += list + "\r\n" + file + "\r\n";
    mail += "+OK\r\nList-Id: " + list + "\r\n\r\nTo " + file + ".\r\n.\r\n";
  }
  config += "<gone.example.org>\r\nNUL\r\n";
  ScratchDirectory::makeDirectory("lists");
  ScratchDirectory::write("grpsift.cfg", config);
  ScratchDirectory::write("mail.dlu", mail + toNul + kKept);
  EXPECT_EQ(run({"-PL", "TALK{NUL.TXT}"}), 0);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  for (const char* file : files) {
    std::string path = file;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string list = std::string("<") + file + ".example.org>";
    EXPECT_EQ(ScratchDirectory::read(path),
              "+OK\r\nList-Id: " + list + "\r\n\r\nTo " + file + ".\r\n.\r\n")
        << file;
  }
  for (const char* none : {"NUL", "nul", "NUL.TXT", "nul.txt"}) {
    EXPECT_FALSE(ScratchDirectory::exists(none)) << none;
  }
}

// A FIFO named as a group file is not waited for: with no program reading
// it, each message for it is reported at once and stays in mail.dlu. With a
// reader, the messages go to it.
TEST_F(RunFileSafetyTest, AFifoGroupFileWithoutReaderKeepsItsMessages) {
  ASSERT_EQ(::mkfifo("pets.grp", 0600), 0);
  const std::string mail = kToPets + kKept + kToPets + kToPets;
  ScratchDirectory::write("mail.dlu", mail);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run({"-PL"}), kFailureStatus);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), mail);

  // Held for reading and writing, so that the reader is there throughout.
  const int reader = ::open("pets.grp", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(run({"-PL"}), 0);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  std::string received(4096, '\0');
  const ssize_t count = ::read(reader, received.data(), received.size());
  received.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  EXPECT_EQ(received, kToPets + kToPets + kToPets);
  ::close(reader);
}

// A mail.dlu that is a symbolic link, to a file or to nowhere, is left as it
// is with what it leads to: nothing is sorted, a mail.$$$ beside it is not
// put back. Named by its own directory, the real file is sorted; a
// directory reached through a link is the user's to name.
TEST_F(RunFileSafetyTest, AMailFileThatIsALinkIsNotFollowed) {
  const std::string mail = kToPets + kKept;
  ScratchDirectory::makeDirectory("real");
  ScratchDirectory::write("real/mail.dlu", mail);
  ::unlink("mail.dlu");
  for (const char* target : {"real/mail.dlu", "real/nowhere"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink(target, "mail.dlu"), 0);
    ScratchDirectory::write("mail.$$$", "left by an earlier run");
    EXPECT_EQ(run({"-PL"}), kFailureStatus);
    EXPECT_FALSE(isRegularFile("mail.dlu"));
    EXPECT_EQ(ScratchDirectory::read("real/mail.dlu"), mail);
    EXPECT_EQ(ScratchDirectory::read("mail.$$$"), "left by an earlier run");
    EXPECT_FALSE(ScratchDirectory::exists("pets.grp"));
    ASSERT_EQ(::unlink("mail.dlu"), 0);
  }
  ASSERT_EQ(::symlink("real", "inbox"), 0);
  EXPECT_EQ(run({"-PL", "DIR[INBOX]"}), 0);
  EXPECT_EQ(ScratchDirectory::read("real/mail.dlu"), kKept);
  EXPECT_EQ(ScratchDirectory::read("pets.grp"), kToPets);
}

// Where each file of the program's own is made, another program puts a link
// to the user's file in its place just after the old entry went: the file
// it leads to keeps its bytes, and the run goes on as ever.
TEST_F(RunFileSafetyTest, ALinkPutInPlaceOfAFreshFileIsNeverWrittenThrough) {
  const std::string victim = scratch_.path() + "/victim.txt";
  std::set<std::string> planted;
  EXPECT_EQ(run({}, nullptr,
                [&](const std::string& path) {
                  if (!planted.insert(path).second) return;
                  EXPECT_EQ(::symlink(victim.c_str(), path.c_str()), 0) << path;
                }),
            kFailureStatus);  // no reader.exe
  std::set<std::string> names;
  for (const std::string& path : planted) {
    names.insert(path.substr(path.find_last_of('/') + 1));
  }
  for (const char* name : {"mail.$$$", "grpsift.wrk", "pl.$$$"}) {
    EXPECT_EQ(names.count(name), 1u)
        << name << " not in " << ::testing::PrintToString(planted);
  }
  EXPECT_EQ(ScratchDirectory::read("victim.txt"), kVictim);
  EXPECT_EQ(modeOf("victim.txt"), 0640u);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  EXPECT_EQ(ScratchDirectory::read("pets.grp"), kToPets);
  EXPECT_EQ(ScratchDirectory::read("host/pl.chn"), "one\r\ntwo\r\n");
  EXPECT_TRUE(isRegularFile("host/pl.chn"));
}

// A name that cannot be made the program's own (here a directory) is
// refused with a report, and no mail moves.
TEST_F(RunFileSafetyTest, AScratchNameThatCannotBeMadeFreshIsRefused) {
  ScratchDirectory::makeDirectory("mail.$$$");
  EXPECT_EQ(run({"-PL"}), kFailureStatus);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kToPets + kKept);
  EXPECT_FALSE(ScratchDirectory::exists("pets.grp"));
  ::rmdir("mail.$$$");

  ScratchDirectory::makeDirectory("grpsift.wrk");
  EXPECT_EQ(run({"-PL"}), kFailureStatus);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kToPets + kKept);
  EXPECT_FALSE(ScratchDirectory::exists("pets.grp"));
}

// The new "mail.dlu" keeps the mode of the one it replaces, whatever the
// umask; the scratch files and the files a run creates are the user's
// alone; a file that was there keeps its mode.
TEST_F(RunFileSafetyTest, FilesARunMakesAreTheUsersAlone) {
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (mode_t mailMode : {mode_t{0600}, mode_t{0644}}) {
      SCOPED_TRACE(std::to_string(mask) + " " + std::to_string(mailMode));
      ScratchDirectory scratch;
      writeFiles();
      const mode_t saved = ::umask(mask);
      ::chmod("mail.dlu", mailMode);
      ScratchDirectory::write("host/pl.chn", "old\r\n");
      ::chmod("host/pl.chn", 0644);
      std::vector<mode_t> scratchModes;
      EXPECT_EQ(run({},
                    [&](std::uint64_t, platform::Operation kind) {
                      // The two scratch files just before each goes.
                      if (kind == platform::Operation::ReplaceFile &&
                          ScratchDirectory::exists("mail.$$$")) {
                        scratchModes.push_back(modeOf("mail.$$$"));
                      }
                      if (kind == platform::Operation::DeleteFile &&
                          ScratchDirectory::exists("grpsift.wrk")) {
                        scratchModes.push_back(modeOf("grpsift.wrk"));
                      }
                    }),
                kFailureStatus);  // no reader.exe
      EXPECT_EQ(scratchModes, (std::vector<mode_t>{0600, 0600, 0600}));
      EXPECT_EQ(modeOf("mail.dlu"), mailMode);
      EXPECT_EQ(modeOf("pets.grp"), 0600u);
      EXPECT_EQ(modeOf("host/pl.chn"), 0644u);

      // A second run: the group file keeps the mode it has, and a new chain
      // file is the user's alone.
      ::chmod("pets.grp", 0640);
      ::unlink("host/pl.chn");
      ScratchDirectory::write("mail.dlu", kToPets);
      EXPECT_EQ(run(), kFailureStatus);
      EXPECT_EQ(ScratchDirectory::read("pets.grp"), kToPets + kToPets);
      EXPECT_EQ(modeOf("pets.grp"), 0640u);
      EXPECT_EQ(modeOf("host/pl.chn"), 0600u);
      ::umask(saved);
    }
  }
}

// Run by root on a user's mail, the mail stays the user's.
TEST_F(RunFileSafetyTest, AUsersMailSortedByRootStaysTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  ASSERT_EQ(::chown("mail.dlu", 1234, 5678), 0);
  ::chmod("mail.dlu", 0640);
  EXPECT_EQ(run({"-PL"}), 0);
  struct stat status;
  ASSERT_EQ(::stat("mail.dlu", &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
}

}  // namespace
}  // namespace grpsift
