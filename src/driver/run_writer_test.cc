// Whole runs beside a program that holds "mail.dlu" open for writing when a
// pass is to replace it (a downloader that does not take the lock): the
// replace waits for it, and when it still holds the file then, nothing is
// replaced, nothing stays appended to a group file, and everything it
// writes stays in "mail.dlu", for the next run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FaultPlatform;
using platform::FileAccess;
using platform::Operation;

constexpr char kConfig[] = "1\r\nList-Id: <pets.example>\r\npets.grp\r\n";
const std::string kEarlierPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: old\r\n\r\nkept\r\n.\r\n";
const std::string kPets =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: new\r\n\r\npets\r\n.\r\n";
const std::string kFolded = "+OK\r\nSubject: a\r\n  fold\r\n\r\nstays\r\n.\r\n";
const std::string kUnfolded = "+OK\r\nSubject: a fold\r\n\r\nstays\r\n.\r\n";
const std::string kWritten =
    "+OK\r\nList-Id: <pets.example>\r\nSubject: late\r\n\r\nlate\r\n.\r\n";
const std::string kHeldOpen =
    "Code  70 Permission denied mail.dlu open for writing by another program";

class RunWriterTest : public ::testing::Test {
 protected:
  RunWriterTest() {
    fake_.setEndOfKeys(true);
    fake_.writeFile("grpsift.cfg", kConfig);
    fake_.writeFile("mail.dlu", kPets + kFolded);
    fake_.writeFile("pets.grp", kEarlierPets);
  }

  // A run in which the writer opens "mail.dlu" just before the `nth`
  // replace of a run (1: the unfolding pass's, 2: the sorting pass's) and
  // writes a message; it holds the file until the test closes it.
  int runWithWriterAt(int nth) {
    FaultPlatform faults(fake_);
    int replaces = 0;
    faults.setBeforeOperation([&](std::uint64_t, Operation kind) {
      if (kind != Operation::CheckReplace || ++replaces != nth) return;
      auto opened = fake_.openFile("mail.dlu", FileAccess::Append);
      ASSERT_TRUE(opened.ok());
      writer_ = std::move(opened.value);
      ASSERT_EQ(writer_->write(kWritten.data(), kWritten.size()), 0);
    });
    grpsift::Run run(faults, fake_, "-PL TERSE");
    return run.execute();
  }

  std::vector<std::string> reports() const {
    std::vector<std::string> found;
    const std::string& log = fake_.streamLog();
    for (std::size_t at = 0; (at = log.find("Code ", at)) != std::string::npos;
         ++at) {
      found.push_back(log.substr(at, log.find("<LE>", at) - at));
    }
    return found;
  }

  std::string read(const std::string& name) const {
    return fake_.exists(name) ? fake_.readFile(name) : "<missing>";
  }

  FakePlatform fake_;
  std::unique_ptr<platform::File> writer_;
};

TEST_F(RunWriterTest, AMailFileHeldOpenThroughTheWaitIsNotReplaced) {
  struct Case {
    const char* what;
    int nth;
    std::string mail;  // what "mail.dlu" holds before the writer's message
  };
  const Case cases[] = {
      {"held at the unfolding pass's replace: nothing is sorted", 1,
       kPets + kFolded},
      {"held at the sorting pass's replace: its appends are taken back", 2,
       kPets + kUnfolded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.writeFile("mail.dlu", kPets + kFolded);
    fake_.writeFile("pets.grp", kEarlierPets);
    fake_.clearStreamLog();
    EXPECT_EQ(runWithWriterAt(c.nth), kFailureStatus);
    EXPECT_EQ(reports(), std::vector<std::string>{kHeldOpen});
    EXPECT_GE(fake_.sleptMilliseconds(), 2000);
    // It goes on writing, and closes the file.
    ASSERT_EQ(writer_->write(kWritten.data(), kWritten.size()), 0);
    ASSERT_EQ(writer_->close(), 0);
    EXPECT_EQ(read("mail.dlu"), c.mail + kWritten + kWritten);
    EXPECT_EQ(read("pets.grp"), kEarlierPets);
    EXPECT_EQ(read("grpsift.jnl"), "<missing>");
    // The next run sorts all of it, once.
    grpsift::Run next(fake_, fake_, "-PL TERSE");
    EXPECT_EQ(next.execute(), 0);
    EXPECT_EQ(read("pets.grp"), kEarlierPets + kPets + kWritten + kWritten);
    EXPECT_EQ(read("mail.dlu"), kUnfolded);
  }
}

}  // namespace
}  // namespace grpsift
