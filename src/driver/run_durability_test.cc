// Whole runs on real files, with the platform's flush to the disk observed:
// the mail of every pass is on the disk before "mail.dlu" is removed or
// replaced, so that a power loss at any moment leaves it whole somewhere,
// and a disk that fails the flush leaves "mail.dlu" as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/directory_watch.h"
#include "platform/fault_platform.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"
#include "terminal/terminal_screen.h"

namespace grpsift {
namespace {

using platform::ScratchDirectory;

constexpr char kConfig[] =
    "2\r\n<pets.example.org>\r\npets.grp\r\ncars news\r\ncars.grp\r\n";
const std::string kEarlierPets =
    "+OK\r\nList-Id: <pets.example.org>\r\n\r\nOld.\r\n.\r\n";
const std::string kToPets =
    "+OK\r\nList-Id: <pets.example.org>\r\n\r\nMoved.\r\n.\r\n";
// Only unfolded does the subject hold the pattern "cars news".
const std::string kToCars =
    "+OK\r\nSubject: cars\r\n   news\r\n\r\nMoved too.\r\n.\r\n";
const std::string kToCarsUnfolded =
    "+OK\r\nSubject: cars news\r\n\r\nMoved too.\r\n.\r\n";
const std::string kKept = "+OK\r\nFrom: a@example.org\r\n\r\nKept.\r\n.\r\n";
const std::string kMail = kToPets + kToCars + kKept;
const std::string kUnfolded = kToPets + kToCarsUnfolded + kKept;

class RunDurabilityTest : public ::testing::Test {
 protected:
  // What the disk was asked to keep, and what "mail.dlu" held at that
  // moment.
  struct Sync {
    std::string file;
    bool mailThere = false;
    std::string mail;
    // Whether the recovery record was there.
    bool recordThere = false;
  };

  RunDurabilityTest() {
    ScratchDirectory::write("grpsift.cfg", kConfig);
    ScratchDirectory::write("mail.dlu", kMail);
    ScratchDirectory::write("pets.grp", kEarlierPets);
  }

  // A run of "-PL TERSE", the console a file; every flush is recorded and,
  // with `failingDisk`, fails as a disk's input/output error. `refusedReplace`
  // refuses the sorting pass's replace (58).
  void run(bool failingDisk, bool refusedReplace = false) {
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output =
        ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    platform::PosixOptions options;
    options.consoleInput = input;
    options.consoleOutput = output;
    options.keepClosedFilesOpen = true;  // as the program runs
    options.syncFile = [this, failingDisk](int fd) {
      syncs_.push_back(
          {ScratchDirectory::read("/proc/self/fd/" + std::to_string(fd)),
           ScratchDirectory::exists("mail.dlu"),
           ScratchDirectory::read("mail.dlu"),
           ScratchDirectory::exists("grpsift.jnl")});
      if (!failingDisk) return 0;
      errno = EIO;
      return -1;
    };
    {
      terminal::TerminalScreen terminal(input, output);
      options.terminal = &terminal;
      platform::PosixPlatform posix(platform::PortMap{}, options);
      platform::FaultPlatform faults(posix);
      if (refusedReplace) {
        faults.failAt(2, platform::kFileAlreadyExists,
                      platform::operations({platform::Operation::ReplaceFile}));
      }
      grpsift::Run run(faults, terminal, "-PL TERSE");
      EXPECT_EQ(run.execute(),
                failingDisk || refusedReplace ? kFailureStatus : 0);
    }
    ::close(input);
    ::close(output);
  }

  // Whether `file` was flushed, whole, while "mail.dlu" still held `mail`.
  bool flushedWhile(const std::string& file, const std::string& mail) const {
    for (const Sync& sync : syncs_) {
      if (sync.file == file && sync.mailThere && sync.mail == mail) return true;
    }
    return false;
  }

  std::string syncsText() const {
    std::string text;
    for (const Sync& sync : syncs_) {
      text += "flushed " + ::testing::PrintToString(sync.file) +
              (sync.mailThere ? " while mail.dlu held " +
                                    ::testing::PrintToString(sync.mail)
                              : " while mail.dlu was gone") +
              "\n";
    }
    return text;
  }

  std::vector<std::string> reports() const {
    std::vector<std::string> found;
    const std::string console = ScratchDirectory::read("console.txt");
    for (std::size_t at = 0;
         (at = console.find("Code ", at)) != std::string::npos; ++at) {
      found.push_back(console.substr(at, console.find('\n', at) - at));
    }
    return found;
  }

  ScratchDirectory scratch_;
  std::vector<Sync> syncs_;
};

// Each pass writes its files whole, then forces them to the disk, and only
// then lets "mail.$$$" take the place of "mail.dlu": the unfolded mail
// before the original goes, the sorted mail and both group files before the
// unfolded mail goes.
TEST_F(RunDurabilityTest, EveryFileOfAPassIsOnTheDiskBeforeMailDluIsReplaced) {
  run(false);
  ASSERT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  ASSERT_EQ(ScratchDirectory::read("pets.grp"), kEarlierPets + kToPets);
  ASSERT_EQ(ScratchDirectory::read("cars.grp"), kToCarsUnfolded);
  EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());

  EXPECT_TRUE(flushedWhile(kUnfolded, kMail)) << syncsText();
  EXPECT_TRUE(flushedWhile(kKept, kUnfolded)) << syncsText();
  EXPECT_TRUE(flushedWhile(kEarlierPets + kToPets, kUnfolded)) << syncsText();
  EXPECT_TRUE(flushedWhile(kToCarsUnfolded, kUnfolded)) << syncsText();
  // The record naming both group files, before either changed.
  ASSERT_FALSE(syncs_.empty());
  const auto record =
      std::find_if(syncs_.begin(), syncs_.end(), [](const Sync& sync) {
        return sync.file.starts_with("GRPSIFT recovery record");
      });
  ASSERT_NE(record, syncs_.end()) << syncsText();
  EXPECT_NE(record->file.find("pets.grp"), std::string::npos);
  EXPECT_NE(record->file.find("cars.grp"), std::string::npos);
  EXPECT_FALSE(ScratchDirectory::exists("grpsift.jnl"));
}

// A pass whose replace is refused takes back its appends: each cut is on
// the disk while the record still names it, so that a power loss after the
// record goes cannot bring the appends back.
TEST_F(RunDurabilityTest, ATakeBackIsOnTheDiskBeforeItsRecordGoes) {
  run(false, true);
  EXPECT_EQ(ScratchDirectory::read("pets.grp"), kEarlierPets);
  EXPECT_FALSE(ScratchDirectory::exists("cars.grp"));
  EXPECT_FALSE(ScratchDirectory::exists("grpsift.jnl"));
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kUnfolded);
  const auto cut =
      std::find_if(syncs_.rbegin(), syncs_.rend(),
                   [](const Sync& sync) { return sync.file == kEarlierPets; });
  ASSERT_NE(cut, syncs_.rend()) << syncsText();
  EXPECT_TRUE(cut->recordThere);
}

// Both passes put their new mail file in the place of "mail.dlu" by one
// rename over it: the name is never deleted or moved away, by any layer, so
// a reader or a downloader finds a "mail.dlu" at every moment.
TEST_F(RunDurabilityTest, MailDluIsThereAtEveryMomentOfARun) {
  platform::DirectoryWatch watch;
  run(false);
  ASSERT_EQ(ScratchDirectory::read("mail.dlu"), kKept);
  const std::vector<std::string> events = watch.events();
  for (const char* gone :
       {"deleted mail.dlu", "moved from mail.dlu", "events lost"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), gone), 0)
        << gone << " in " << ::testing::PrintToString(events);
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), "moved to mail.dlu"), 2)
      << ::testing::PrintToString(events);
}

// A disk whose flush fails may not have the new mail: "mail.dlu" keeps the
// mail as it came, and both passes say why.
TEST_F(RunDurabilityTest, AFailedFlushLeavesMailDluAsItWasAndIsReported) {
  run(true);
  EXPECT_FALSE(syncs_.empty());
  EXPECT_EQ(ScratchDirectory::read("mail.dlu"), kMail);
  const std::vector<std::string> found = reports();
  for (const char* label :
       {"mail file cleanup - aft lof", "process mail.dlu"}) {
    const std::string report =
        std::string("Code  57 Device I/O error ") + label;
    EXPECT_NE(std::find(found.begin(), found.end(), report), found.end())
        << report << " not in " << ::testing::PrintToString(found);
  }
}

}  // namespace
}  // namespace grpsift
