// Failure reports of whole runs as the user sees them: where each report
// line is put, its exact text, and that the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "mail/no_loss_invariant.h"
#include "platform/fake_platform.h"

namespace grpsift {
namespace {

const std::string kBlanked = "<LOC 22,1>" + std::string(44, ' ') + "<LE>";

class RunReportsTest : public ::testing::Test {
 protected:
  RunReportsTest() {
    fake_.setEndOfKeys(true);
    fake_.writeFile("grpsift.cfg", "1\r\n<pets.example.org>\r\npets.grp\r\n");
    fake_.writeFile("mail.dlu",
                    "+OK\r\nList-Id: <pets.example.org>\r\n\r\nMoved.\r\n.\r\n"
                    "+OK\r\nFrom: a@example.org\r\n\r\nKept.\r\n.\r\n");
    fake_.writeFile("grpsift.rbo", "C:\\PL\r\n");
    fake_.writeFile("grpsift.chn", "one\r\ntwo\r\n");
    fake_.writeFile("C:\\PL\\reader.exe", "");
  }

  int run(const std::vector<std::string>& arguments) {
    grpsift::Run run(fake_, fake_, commandTailFrom(arguments));
    return run.execute();
  }

  // Every report line, in order, as printed (without its line end).
  std::vector<std::string> reports() const {
    std::vector<std::string> found;
    const std::string& log = fake_.streamLog();
    for (std::size_t at = 0; (at = log.find("Code ", at)) != std::string::npos;
         ++at) {
      found.push_back(log.substr(at, log.find("<LE>", at) - at));
    }
    return found;
  }

  int count(const std::string& text) const {
    int found = 0;
    const std::string& log = fake_.streamLog();
    for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos;
         at += text.size()) {
      ++found;
    }
    return found;
  }

  platform::FakePlatform fake_;
};

// The talk channel is opened before the terse flag is read, so its failure
// goes to the report row; every later spoken line fails in turn, with the
// step label in force, at the cursor as TerseMode wants.
TEST_F(RunReportsTest, TalkChannelThatCannotOpenIsReportedThenEverySpokenLine) {
  EXPECT_EQ(run({"terse", "talk{/no/such/dir/x}"}), kFailureStatus);
  const std::string bad = "Code  52 Bad file name or number ";
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Code  76 Path not found ",
                           bad + "mail file cleanup - aft lof",
                           bad + "process mail.dlu",
                           bad + "process mail.dlu",
                           "Code  76 Path not found process mail.dlu",
                           bad + "process mail.dlu",
                           bad + "process mail.dlu",
                           bad + "process mail.dlu",
                           "Code  76 Path not found ",
                           bad,
                       }));
  const std::string& log = fake_.streamLog();
  EXPECT_EQ(log.find(kBlanked + "<LOC 22,1>Code  76 Path not found <LE>"),
            log.find("<LOC"));
  EXPECT_EQ(count("<LOC"), 2);
  EXPECT_LT(log.find("<LOC"), log.find("G R P Sift 2 point 4"));
  // The screen output of the same moments is all there.
  EXPECT_NE(log.find("Processing complete<LE> 1 <LE>messages moved.<LE>"),
            std::string::npos);
  EXPECT_EQ(fake_.replacedWith(), std::vector<std::string>{"reader.exe"});
}

TEST_F(RunReportsTest,
       DirWithoutClosingBracketGivesTwoReportsAndTheCurrentDirectory) {
  EXPECT_EQ(run({"-pl", "dir[c:\\mail"}), kFailureStatus);
  const std::string illegal = "Code  5 Illegal function call ";
  // The second is shown again once the panel stands.
  EXPECT_EQ(reports(), (std::vector<std::string>{illegal, illegal, illegal}));
  EXPECT_EQ(count(kBlanked + "<LOC 22,1>" + illegal + "<LE>"), 3);
  EXPECT_EQ(fake_.readFile("pets.grp"),
            "+OK\r\nList-Id: <pets.example.org>\r\n\r\nMoved.\r\n.\r\n");
}

TEST_F(RunReportsTest, MissingMailFileIsReportedUnderItsStep) {
  fake_.deleteFile("mail.dlu");
  EXPECT_EQ(run({"-pl"}), kFailureStatus);
  EXPECT_NE(
      fake_.streamLog().find(
          kBlanked + "<LOC 22,1>Code  53 File not found mail file cleanup - "
                     "mail.dlu<LE>"),
      std::string::npos);
  EXPECT_FALSE(fake_.exists("mail.dlu"));
  EXPECT_FALSE(fake_.exists("pets.grp"));
}

// What the panel's clearing wiped is shown again on the report line once the
// panel stands, exactly as a report; a stream (TerseMode, plain lines) has
// it already and gets it once.
TEST_F(RunReportsTest, TheLastReportBeforeThePanelIsShownAgainOnIt) {
  struct Case {
    std::vector<std::string> arguments;
    bool screen;
    int row;  // 0: not shown again
  } cases[] = {
      {{"-pl"}, true, 22},
      {{"-pl", "40col"}, true, 11},
      {{"-pl", "terse"}, true, 0},
      {{"-pl"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "plain");
    platform::FakePlatform fake;
    // Empty, so that no cleanup notice covers row 11 of the 40-column form.
    fake.writeFile("mail.dlu", "");
    fake.setShowsScreen(c.screen);
    grpsift::Run(fake, fake, commandTailFrom(c.arguments)).execute();
    const std::string& log = fake.streamLog();
    const std::string missing = "Code  53 File not found grpsift.cfg read<LE>";
    const std::string unreadable =
        "Code  52 Bad file name or number grpsift.cfg read<LE>";
    const std::size_t panel = log.find(
        c.arguments.size() > 1 && c.arguments[1] == "terse" ? "G R P Sift"
                                                            : "GRPSIFT  2.7");
    ASSERT_NE(panel, std::string::npos);
    EXPECT_LT(log.find(missing), panel);
    EXPECT_LT(log.find(unreadable), panel);
    const std::size_t again = log.find(unreadable, panel);
    if (c.row == 0) {
      EXPECT_EQ(again, std::string::npos);
      continue;
    }
    const std::string place = "<LOC " + std::to_string(c.row) + ",1>";
    EXPECT_NE(
        log.find(place + std::string(44, ' ') + "<LE>" + place + unreadable,
                 panel),
        std::string::npos);
    EXPECT_EQ(fake.screen().rowText(c.row).substr(0, 49),
              "Code  52 Bad file name or number grpsift.cfg read");
  }
}

// The 40-column form's cleanup notice shares the report row, and its erase
// blanks the start of what stands there: the early report is shown once more
// after it, but never over a report made since.
TEST_F(RunReportsTest,
       TheFortyColumnFormShowsTheEarlyReportAgainAfterTheNotice) {
  const std::string unreadable =
      "Code  52 Bad file name or number grpsift.cfg read";
  fake_.deleteFile("grpsift.cfg");
  run({"-pl", "40col"});
  EXPECT_EQ(fake_.screen().rowText(11).substr(0, unreadable.size()),
            unreadable);

  platform::FakePlatform fake;
  fake.setEndOfKeys(true);
  fake.writeFile("mail.dlu", fake_.readFile("mail.dlu"));
  fake.makeReadOnly("mail.dlu");
  grpsift::Run(fake, fake, commandTailFrom({"-pl", "40col"})).execute();
  const std::string& log = fake.streamLog();
  const std::size_t later = log.find("Code  75 Path/File access error");
  ASSERT_NE(later, std::string::npos);
  EXPECT_EQ(log.find(unreadable, later), std::string::npos);
}

// A mail file that cannot be deleted stays as it came, and each pass says so
// twice: the delete's refusal and the rename's, since a rename never
// replaces a file.
TEST_F(RunReportsTest, UndeletableMailFileGivesTheDeletesAndTheRenamesReport) {
  const std::string mail = fake_.readFile("mail.dlu");
  fake_.makeReadOnly("mail.dlu");
  EXPECT_EQ(run({"-pl"}), kFailureStatus);
  const std::string refused = "Code  75 Path/File access error ";
  const std::string exists = "Code  58 File already exists ";
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           refused + "mail file cleanup - aft lof",
                           exists + "mail file cleanup - aft lof",
                           refused + "process mail.dlu",
                           exists + "process mail.dlu",
                       }));
  EXPECT_EQ(fake_.readFile("mail.dlu"), mail);
}

// Another run, or a downloader holding `flock` on the mail directory: the
// run waits three seconds for it, then says so on the report line and
// touches no mail file. A lock on another directory is no hindrance.
TEST_F(RunReportsTest, ALockedMailDirectoryIsReportedAndNoMailIsTouched) {
  const std::string mail = fake_.readFile("mail.dlu");
  fake_.makeDirectory("C:\\OTHER");
  auto elsewhere = fake_.lockDirectory("C:\\OTHER");
  auto held = fake_.lockDirectory("");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(run({"-pl"}), kFailureStatus);
  // Once, and again when the panel stands.
  EXPECT_EQ(reports(), std::vector<std::string>(
                           2,
                           "Code  70 Permission denied mail directory "
                           "locked by another program"));
  EXPECT_EQ(fake_.sleptMilliseconds(), kLockWaitMilliseconds);
  EXPECT_EQ(fake_.readFile("mail.dlu"), mail);
  for (const char* untouched : {"mail.$$$", "grpsift.wrk", "pets.grp"}) {
    EXPECT_FALSE(fake_.exists(untouched)) << untouched;
  }
  EXPECT_EQ(count("Processing complete"), 0);
  EXPECT_EQ(fake_.openFileCount(), 0);

  // Let go of, the next run sorts; the lock is its own no longer after it.
  held.value.reset();
  EXPECT_EQ(run({"-pl"}), 0);
  EXPECT_TRUE(fake_.exists("pets.grp"));
  EXPECT_TRUE(fake_.lockDirectory("").ok());
}

// With the mail in another directory, the current one, where a run keeps
// "grpsift.jnl" and "grpsift.wrk", is kept apart the same way: another run
// holding it is waited for, then named on the report line, and no file of
// either directory is touched.
TEST_F(RunReportsTest, ALockedCurrentDirectoryIsReportedAndNoMailIsTouched) {
  const std::string mail = fake_.readFile("mail.dlu");
  fake_.deleteFile("mail.dlu");
  fake_.writeFile("C:\\MAIL\\mail.dlu", mail);
  fake_.writeFile("grpsift.jnl", "another run's record");
  auto held = fake_.lockDirectory("");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(run({"-pl", "dir[c:\\mail]"}), kFailureStatus);
  EXPECT_EQ(reports(), std::vector<std::string>(
                           2,
                           "Code  70 Permission denied current directory "
                           "locked by another program"));
  EXPECT_EQ(fake_.sleptMilliseconds(), kLockWaitMilliseconds);
  EXPECT_EQ(fake_.readFile("C:\\MAIL\\mail.dlu"), mail);
  EXPECT_EQ(fake_.readFile("grpsift.jnl"), "another run's record");
  for (const char* untouched :
       {"C:\\MAIL\\mail.$$$", "grpsift.wrk", "pets.grp"}) {
    EXPECT_FALSE(fake_.exists(untouched)) << untouched;
  }
  EXPECT_EQ(fake_.openFileCount(), 0);
}

// A file written with LF line ends (made by hand, or copied from a Unix
// mailbox) would be read as one line: one giant message. It is refused
// whole, with one report that says why, and every file stays as it was.
TEST_F(RunReportsTest, AMailFileOfLfLineEndsIsRefusedAndNothingMoves) {
  const std::string mail =
      "+OK\nList-Id: <pets.example.org>\n\nMoved?\n.\n"
      "+OK\nFrom: a@example.org\n\nKept.\n.\n";
  fake_.writeFile("mail.dlu", mail);
  EXPECT_EQ(run({"-pl"}), kFailureStatus);
  // Once, and again when the panel stands.
  EXPECT_EQ(reports(), std::vector<std::string>(
                           2,
                           "Code  54 Bad file mode mail.dlu lines end in LF "
                           "only"));
  EXPECT_EQ(fake_.readFile("mail.dlu"), mail);
  EXPECT_FALSE(fake_.exists("mail.$$$"));
  EXPECT_FALSE(fake_.exists("pets.grp"));
  EXPECT_EQ(fake_.openFileCount(), 0);
}

// A mail file that is a symbolic link is not followed: one report tells the
// user to name the directory of the real file, and nothing is opened, put
// back or moved.
TEST_F(RunReportsTest, AMailFileThatIsALinkIsRefusedAndNothingMoves) {
  const std::string mail = fake_.readFile("mail.dlu");
  fake_.makeDirectory("inbox");
  fake_.writeFile("inbox\\mail.dlu", mail);
  for (const char* tail : {"-pl", "-pl dir[inbox\\]"}) {
    SCOPED_TRACE(tail);
    const std::string name = tail[3] == '\0' ? "mail.dlu" : "inbox\\mail.dlu";
    fake_.makeLink(name);
    fake_.writeFile("inbox\\mail.$$$", "left by an earlier run");
    fake_.clearStreamLog();
    EXPECT_EQ(run({tail}), kFailureStatus);
    // Once, and again when the panel stands.
    EXPECT_EQ(reports(), std::vector<std::string>(
                             2,
                             "Code  75 Path/File access error mail.dlu is a "
                             "link, name its dir with DIR[...]"));
    EXPECT_EQ(fake_.readFile(name), mail);
    EXPECT_EQ(fake_.readFile("inbox\\mail.$$$"), "left by an earlier run");
    EXPECT_FALSE(fake_.exists("pets.grp"));
    EXPECT_FALSE(fake_.exists("grpsift.wrk"));
    EXPECT_EQ(fake_.openFileCount(), 0);
  }
}

// The same for the configuration: one report for the cause, none for each
// group line the one long line leaves missing; no group is read, so every
// message stays.
TEST_F(RunReportsTest, AConfigurationOfLfLineEndsIsReportedOnce) {
  fake_.writeFile("grpsift.cfg", "1\n<pets.example.org>\npets.grp\n");
  EXPECT_EQ(run({"-pl", "terse"}), kFailureStatus);
  EXPECT_EQ(reports(), std::vector<std::string>{
                           "Code  54 Bad file mode grpsift.cfg lines end in "
                           "LF only"});
  EXPECT_FALSE(fake_.exists("pets.grp"));
  EXPECT_EQ(testing::splitMessages(fake_.readFile("mail.dlu")).size(), 2u);
}

// Reported with the empty step label of the hand-back: each report line ends
// in the blank after its text. The last one stays on row 22.
struct HandBackCase {
  const char* name;
  const char* missing;
  std::vector<std::string> reports;
};

class RunHandBackReportsTest
    : public RunReportsTest,
      public ::testing::WithParamInterface<HandBackCase> {};

TEST_P(RunHandBackReportsTest, EndsAfterItsReportsWithTheFailureStatus) {
  fake_.deleteFile(GetParam().missing);
  EXPECT_EQ(run({}), kFailureStatus);
  EXPECT_EQ(reports(), GetParam().reports);
  EXPECT_EQ(fake_.screen().rowText(22),
            GetParam().reports.back() +
                std::string(80 - GetParam().reports.back().size(), ' '));
  EXPECT_EQ(count(kBlanked + "<LOC 22,1>Code "),
            static_cast<int>(GetParam().reports.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunHandBackReportsTest,
    ::testing::Values(
        HandBackCase{
            "NoHostFile",
            "grpsift.rbo",
            {"Code  53 File not found ", "Code  52 Bad file name or number ",
             "Code  76 Path not found ", "Code  53 File not found "}},
        HandBackCase{
            "NoReader", "C:\\PL\\reader.exe", {"Code  53 File not found "}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace grpsift
