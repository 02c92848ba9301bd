/*
 * Runs the whole program on an in-memory platform and checks what it leaves behind: exit status,
 * printed stream, screen, files and requests to the host. The fixture supplies the configuration
 * and the key state; a test adds mail and hand-back files, runs the program with its arguments and
 * then inspects the same fake, which outlives the run. The printed stream is cut into plain lines
 * first, and the searches for reports and messages work on those. Tests that compare several runs
 * build a new fake for each, so that no file, limit or log carries over.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "driver/options.h"
#include "platform/fake_platform.h"

namespace grpsift {
namespace {

// Whole runs on the in-memory platform.
class RunTest : public ::testing::Test {
 protected:
  // The configuration is a count of 1 and one pair of lines: the header text to find and the group
  // file for its messages. No "mail.dlu" is written here; the tests of a missing mail file depend
  // on that.
  RunTest() {
    fake_.setEndOfKeys(true);
    fake_.writeFile("grpsift.cfg", "1\r\nList-Id: <pets>\r\npets.txt\r\n");
  }

  // The fake is passed twice because Run takes two platform arguments. Run is qualified because
  // ::testing::Test has a member of that name, which an unqualified use inside the fixture would
  // find first.
  int run(const std::vector<std::string>& arguments, RunSeams seams = {}) {
    grpsift::Run run(fake_, fake_, commandTailFrom(arguments), seams);
    return run.execute();
  }

  // The host's files, so that the hand-back itself reports nothing.
  void writeHandBackFiles() {
    fake_.writeFile("grpsift.rbo", "C:\\PL\r\n");
    // Two lines, because the hand-back reads two; a shorter file would add a report to the run and
    // change its status.
    fake_.writeFile("grpsift.chn", "one\r\ntwo\r\n");
    fake_.writeFile("C:\\PL\\reader.exe", "");
  }

  // The printed lines of the run, in order, without positions and colours.
  std::vector<std::string> printedLines() const {
    // "<LE>" is not among the markers, since the loop below cuts the text at it. For example "<LOC
    // 11,1><COL 7>Code  53 x<LE>" becomes "Code  53 x<LE>".
    static const std::regex kMarkers(
        "<((LOC|VAL) [0-9]+,[0-9]+|COL [0-9]+|CLS)>");
    const std::string text =
        std::regex_replace(fake_.streamLog(), kMarkers, "");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The step of 4 is the length of "<LE>". Text after the last "<LE>" is not returned, and two
    // in a row give an empty line.
    for (std::size_t end; (end = text.find("<LE>", start)) != std::string::npos;
         start = end + 4) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // A search backwards from position 0 can match only at the start of the line, so "Code " further
  // on does not count. A report shown twice is returned twice.
  std::vector<std::string> reports() const {
    std::vector<std::string> found;
    for (const std::string& line : printedLines()) {
      if (line.rfind("Code ", 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Compares whole lines: a trailing blank or a longer message is no match.
  bool printed(const std::string& line) const {
    for (const std::string& each : printedLines()) {
      if (each == line) return true;
    }
    return false;
  }

  // Gives what the screen holds at the end, whereas the stream log also keeps text that was
  // cleared or overwritten later.
  std::string row(int number) { return fake_.screen().rowText(number); }

  platform::FakePlatform fake_;
};

TEST_F(RunTest, HelpAnywhereOnlyPrintsTheOptionList) {
  fake_.writeFile("mail.dlu", "+OK\r\n");
  // A mark on a row the help text does not reach, with the cursor put back to the top so that the
  // help starts on row 1. It would be gone if the screen were cleared.
  fake_.screen().locate(20, 1);
  fake_.screen().print("kept");
  fake_.screen().locate(1, 1);

  // The word is found inside another option's value: "helpers" contains "help".
  EXPECT_EQ(run({"-pl", "dir[c:\\helpers]"}), 0);

  EXPECT_EQ(row(1).substr(0, 29), "GRPSIFT command line options:");
  EXPECT_EQ(row(10).substr(0, 26), "-pl              Do not re");
  EXPECT_EQ(row(20).substr(0, 4), "kept");
  EXPECT_EQ(fake_.streamLog().find("<CLS>"), std::string::npos);
  EXPECT_FALSE(fake_.exists("mail.$$$"));
  EXPECT_EQ(fake_.readFile("mail.dlu"), "+OK\r\n");
  EXPECT_EQ(fake_.openFileCount(), 0);
  EXPECT_GE(fake_.presentCount(), 1);
}

TEST_F(RunTest, MissingMailFileIsReportedThenEveryUseOfItsChannel) {
  EXPECT_EQ(run({"-pl"}), kFailureStatus);
  const std::vector<std::string> found = reports();
  // Stops the test here when there are fewer reports, because the indexes below would then read
  // past the end.
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(found[0], "Code  53 File not found mail file cleanup - mail.dlu");
  // Shown again once the panel stands, which cleared it away.
  EXPECT_EQ(found[1], found[0]);
  // The failed open left the channel closed, and the run goes on, so the next uses of it fail with
  // 52 and not with 53 again.
  EXPECT_EQ(found[2],
            "Code  52 Bad file name or number mail file cleanup - lof");
  EXPECT_EQ(found[3],
            "Code  52 Bad file name or number mail file cleanup - aft lof");
  EXPECT_EQ(fake_.openFileCount(), 0);
}

// An earlier version stopped between deleting "mail.dlu" and renaming
// "mail.$$$" left the mail in "mail.$$$" only: it is put back and sorted,
// never emptied, and the user is told.
TEST_F(RunTest, AMailFileWaitingAsTheNewOneIsPutBackAndSorted) {
  // It has no List-Id line to match and no folded header, so neither pass changes it and the
  // result must equal it byte for byte.
  const std::string mail = "+OK\r\nFrom: a\r\n\r\nbody\r\n.\r\n";
  fake_.writeFile("mail.$$$", mail);
  EXPECT_EQ(run({"-PL", "TERSE"}), 0);
  EXPECT_EQ(fake_.readFile("mail.dlu"), mail);
  EXPECT_FALSE(fake_.exists("mail.$$$"));
  EXPECT_TRUE(printed("mail.$$$ put back as mail.dlu"));
  EXPECT_EQ(reports(), std::vector<std::string>{});
}

// 0 when no failure was reported, 1 when one was, in either part of the run
// (before and after the reset of the hand-back).
TEST_F(RunTest, TheExitStatusTellsWhetherAFailureWasReported) {
  // One message matches the configuration and one does not, so a run has to write both the group
  // file and the new mail file.
  const std::string mail =
      "+OK\r\nList-Id: <pets>\r\n\r\nMoved.\r\n.\r\n"
      "+OK\r\nFrom: a\r\n\r\nKept.\r\n.\r\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    // Called after the common files are written, so a case states just its one difference from a
    // clean run.
    std::function<void(platform::FakePlatform&)> setUp;
    int status;
  } cases[] = {
      {"a clean run", {"-pl"}, [](auto&) {}, 0},
      {"a clean run handing back", {}, [](auto&) {}, 0},
      {"no mail.dlu",
       {"-pl"},
       [](auto& fake) { fake.deleteFile("mail.dlu"); },
       kFailureStatus},
      {"no grpsift.cfg",
       {"-pl"},
       [](auto& fake) { fake.deleteFile("grpsift.cfg"); },
       kFailureStatus},
      {"a group file that cannot be opened",
       {"-pl"},
       [](auto& fake) {
         fake.writeFile("pets.txt", "");
         fake.makeReadOnly("pets.txt");
       },
       kFailureStatus},
      {"a full disk",
       {"-pl"},
       [&](auto& fake) {
         // The limit counts the files already there: 61 bytes of mail, 30 of configuration, 7 and
         // 10 of hand-back files, 108 in all. Of 122 that leaves 14, too few for even the shorter
         // message of 26. This lambda captures because it needs the size of the mail.
         fake.setDiskCapacity(static_cast<std::int64_t>(2 * mail.size()));
       },
       kFailureStatus},
      {"a mail.dlu that may not be replaced",
       {"-pl"},
       [](auto& fake) { fake.makeReadOnly("mail.dlu"); },
       kFailureStatus},
      {"no reader.exe to hand back to",
       {},
       [](auto& fake) { fake.deleteFile("C:\\PL\\reader.exe"); },
       kFailureStatus},
      {"no grpsift.rbo, though the host starts",
       {},
       [](auto& fake) {
         // With no directory read, the hand-back stays where it is and finds this "reader.exe".
         // The start succeeds, so the status must come from the failures reported before it.
         fake.deleteFile("grpsift.rbo");
         fake.writeFile("reader.exe", "");
       },
       kFailureStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::FakePlatform fake;
    fake.setEndOfKeys(true);
    fake.writeFile("grpsift.cfg", "1\r\nList-Id: <pets>\r\npets.txt\r\n");
    fake.writeFile("mail.dlu", mail);
    fake.writeFile("grpsift.rbo", "C:\\PL\r\n");
    fake.writeFile("grpsift.chn", "one\r\ntwo\r\n");
    fake.writeFile("C:\\PL\\reader.exe", "");
    c.setUp(fake);
    grpsift::Run run(fake, fake, commandTailFrom(c.arguments));
    EXPECT_EQ(run.execute(), c.status);
  }
}

// The panel asks for a screen that holds it and the report row with the
// row below it: 80 columns, or 40 with "40COL". TerseMode and the help text
// are a stream, which fits any terminal.
TEST_F(RunTest, ThePanelAsksForTheScreenItNeeds) {
  const struct {
    std::vector<std::string> arguments;
    // Row 22 takes the reports and row 23 is the one below it. 0 by 0 means that no size was asked
    // for.
    int rows;
    int columns;
  } cases[] = {
      {{"-pl"}, 23, 80},
      {{"-pl", "40col"}, 23, 40},
      {{"-pl", "terse", "40col"}, 0, 0},
      {{"help"}, 0, 0},
  };
  for (const auto& c : cases) {
    platform::FakePlatform fake;
    fake.setEndOfKeys(true);
    grpsift::Run run(fake, fake, commandTailFrom(c.arguments));
    // The status is not checked: these fakes hold no files, so the runs that draw the panel report
    // failures that have no bearing on the size.
    run.execute();
    EXPECT_EQ(fake.fittedRows(), c.rows) << c.arguments.back();
    EXPECT_EQ(fake.fittedColumns(), c.columns) << c.arguments.back();
  }
}

// A report made before the panel is shown again once it stands, unless the
// output is a stream that holds it already; a screen that turns into plain
// lines while the panel is drawn (a resize) shows it again all the same,
// since the panel's clearing wiped it from the screen.
TEST_F(RunTest, AnEarlyReportIsShownAgainWhereThePanelWipedIt) {
  // Plain lines from the panel's clearing on.
  class ResizedDuringThePanel : public platform::FakePlatform {
   public:
    void streamClear() override {
      // The second clearing is the panel's. The switch comes before the base call, so the output
      // is already plain lines when that clearing is carried out.
      if (++clears_ == 2) setShowsScreen(false);
      FakePlatform::streamClear();
    }

   private:
    int clears_ = 0;
  };
  // Without grpsift.cfg its last report is the failed read of the count.
  const std::string report =
      "Code  52 Bad file name or number grpsift.cfg read";
  // Takes the fake by reference so that the overriding streamClear() is the one called. The mail
  // file is there, which leaves the configuration as the thing that fails.
  const auto timesShown = [&](platform::FakePlatform& fake) {
    fake.setEndOfKeys(true);
    fake.writeFile("mail.dlu", "+OK\r\n.\r\n");
    grpsift::Run run(fake, fake, commandTailFrom({"-pl"}));
    run.execute();
    int count = 0;
    for (std::size_t at = 0;
         (at = fake.streamLog().find(report, at)) != std::string::npos;
         at += report.size()) {
      ++count;
    }
    return count;
  };
  platform::FakePlatform screen;
  EXPECT_EQ(timesShown(screen), 2);
  platform::FakePlatform plain;
  plain.setShowsScreen(false);
  EXPECT_EQ(timesShown(plain), 1);
  ResizedDuringThePanel resized;
  EXPECT_EQ(timesShown(resized), 2);
  // Shows that the switch did happen; without it the count of 2 would prove no more than the first
  // case does.
  EXPECT_FALSE(resized.showsScreen());
}

TEST_F(RunTest, InTerseModeTheInputSizeIsNotAsked) {
  EXPECT_EQ(run({"-pl", "terse"}), kFailureStatus);
  const std::vector<std::string> found = reports();
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0], "Code  53 File not found mail file cleanup - mail.dlu");
  // Compared with the run that draws the panel, two lines are gone: the repeat of the first
  // report, and the "lof" failure of asking for the size.
  EXPECT_EQ(found[1],
            "Code  52 Bad file name or number mail file cleanup - aft lof");
}

TEST_F(RunTest, EmptyMailFileIsLeftAsItWasBesideAnEmptyNewOne) {
  fake_.writeFile("mail.dlu", "");
  EXPECT_EQ(run({"-PL", "TERSE"}), 0);
  EXPECT_TRUE(fake_.exists("mail.dlu"));
  EXPECT_EQ(fake_.readFile("mail.dlu"), "");
  EXPECT_TRUE(fake_.exists("mail.$$$"));
  EXPECT_EQ(fake_.readFile("mail.$$$"), "");
  EXPECT_FALSE(fake_.exists("grpsift.wrk"));
  EXPECT_EQ(reports(), std::vector<std::string>{});
  // With nothing to sort, the run ends before the counts are printed, yet an empty mail file is no
  // failure and the status is 0.
  EXPECT_FALSE(printed("Processing complete"));
  EXPECT_FALSE(printed("Returning to Postlark..."));
  EXPECT_EQ(fake_.openFileCount(), 0);
}

TEST_F(RunTest, EmptyMailFileWithoutNoReturnGoesOnToTheHandBack) {
  fake_.writeFile("mail.dlu", "");
  writeHandBackFiles();
  // The fake's start of the host returns, unlike a real one that succeeds, so the run still gives
  // a status.
  EXPECT_EQ(run({"terse"}), 0);
  EXPECT_TRUE(printed("press any key for post lark"));
  EXPECT_TRUE(printed("Returning to Postlark..."));
  EXPECT_EQ(reports(), std::vector<std::string>{});
  EXPECT_EQ(fake_.openFileCount(), 0);
}

TEST_F(RunTest, FortyColumnsMovesReportsOfTheFirstPartOnly) {
  fake_.writeFile("mail.dlu", "");
  writeHandBackFiles();
  // The talk device cannot be opened, so every spoken line fails.
  EXPECT_EQ(run({"40col", "talk{nowhere\\device}"}), kFailureStatus);
  // With "40COL" the reports of the first part go to row 11. The 61 characters are the report's 60
  // and a blank after it.
  EXPECT_EQ(row(11).substr(0, 61),
            "Code  52 Bad file name or number mail file cleanup - aft lof ");
  // After the reset a report has no context text. The first 33 characters are code and message;
  // the 12 blanks show that nothing follows them.
  EXPECT_EQ(row(22).substr(0, 45),
            "Code  52 Bad file name or number " + std::string(12, ' '));
  const std::vector<std::string> found = reports();
  ASSERT_GE(found.size(), 2u);
  // The host's files are in place, so the last two reports come from the talk device: 76 for
  // opening it, then 52 for the line spoken to it.
  EXPECT_EQ(found[found.size() - 2], "Code  76 Path not found ");
  const std::string log = fake_.streamLog();
  const std::size_t returning = log.find("Returning to Postlark...");
  ASSERT_NE(returning, std::string::npos);
  // Equal positions mean that the first report on row 22 comes after the return message, so the
  // first part put none there.
  EXPECT_EQ(log.find("<LOC 22,1>"), log.find("<LOC 22,1>", returning));
  EXPECT_NE(log.find("<LOC 11,1>"), std::string::npos);
}

TEST_F(RunTest, NoReturnEndsAfterTheCountsWithoutTheHandBack) {
  fake_.writeFile("mail.dlu", "+OK\r\nFrom: a\r\n\r\nbody\r\n.\r\n");
  writeHandBackFiles();
  // The host's files exist, so it is the option that prevents the hand-back and not a failure.
  EXPECT_EQ(run({"terse", "-pl"}), 0);
  EXPECT_TRUE(printed("Processing complete"));
  EXPECT_TRUE(printed("messages moved."));
  EXPECT_FALSE(printed("press any key for post lark"));
  EXPECT_FALSE(printed("Returning to Postlark..."));
  EXPECT_EQ(fake_.replacedWith(), std::vector<std::string>{});
  EXPECT_EQ(fake_.openFileCount(), 0);
}

TEST_F(RunTest, PastTheErrorLimitTheRunStopsWithNoResume) {
  fake_.setInteractive(false);
  // The first failure, 53, is within the limit and is reported. The second, at "lof", exceeds it
  // and appears as the "No RESUME" line instead of a report.
  EXPECT_EQ(run({}, RunSeams{.errorLimit = 1}), kFatalStopStatus);
  const std::vector<std::string> lines = printedLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "No RESUME in mail file cleanup - lof");
  // The one report, and once more after the panel.
  EXPECT_EQ(reports(), std::vector<std::string>(
                           2,
                           "Code  53 File not found mail file cleanup - "
                           "mail.dlu"));
  EXPECT_EQ(fake_.flushCount(), 0);
  EXPECT_GE(fake_.restoreCount(), 1);
  EXPECT_EQ(fake_.openFileCount(), 0);
  EXPECT_FALSE(fake_.exists("mail.dlu"));
}

TEST_F(RunTest, OnATerminalTheFatalStopWaitsForAKey) {
  fake_.setInteractive(true);
  EXPECT_EQ(run({}, RunSeams{.errorLimit = 1}), kFatalStopStatus);
  const std::vector<std::string> lines = printedLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "No RESUME in mail file cleanup - lof");
  EXPECT_EQ(lines.back(), "Hit any key to return to system");
  // The wait for a key shows in the counts: one flush here, none in the run that is not on a
  // terminal.
  EXPECT_EQ(fake_.flushCount(), 1);
  EXPECT_GE(fake_.pollCount(), 1);
}

TEST_F(RunTest, ATerminationSignalEndsTheRunAtOnce) {
  fake_.writeFile("mail.dlu", "+OK\r\n");
  fake_.setInterruptSignal(15);
  // 143, the shell's convention for a process ended by signal 15.
  EXPECT_EQ(run({}), 128 + 15);
  EXPECT_GE(fake_.restoreCount(), 1);
  EXPECT_EQ(fake_.openFileCount(), 0);
  EXPECT_FALSE(fake_.exists("mail.$$$"));
}

}  // namespace
}  // namespace grpsift
