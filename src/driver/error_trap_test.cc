/*
 * Checks the trap against a fake platform, by the text left on its screen rows and by the log of
 * what was streamed to it. Failures are raised inside steps, which hand them to the trap, so the
 * tests cover the path from a raised code to the printed line. They also cover the erased width,
 * terse output, a bad report place, the limit, and the time before arming.
 */
#include "driver/error_trap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "platform/fake_platform.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() {
    trap_.arm();
    state_.errorLimit = kErrorLimit;
    state_.reportRow = 22;
    state_.reportColumn = 1;
  }

  void fail(int code) {
    steps_.run([&] { raiseFailure(code); });
  }
  // A row as 80 bytes, from a text padded with blanks.
  static std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
  }
  std::string row(int number) { return fake_.screen().rowText(number); }

  // The order of these members matters: each is built from references to earlier ones, and members
  // are initialized in the order of declaration.
  platform::FakePlatform fake_;
  Console console_{fake_, fake_};
  RunState state_;
  ErrorTrap trap_{console_, state_};
  Steps steps_{trap_};
};

TEST_F(ErrorTrapTest, ReportsCodeTextAndStepLabelOnTheReportRow) {
  state_.stepLabel = "mail file cleanup - mail.dlu";
  fail(53);
  EXPECT_EQ(row(22),
            padded("Code  53 File not found mail file cleanup - mail.dlu"));
  EXPECT_EQ(fake_.screen().row(), 23);
  EXPECT_EQ(fake_.screen().column(), 1);
  EXPECT_EQ(state_.errorCount, 1);
}

TEST_F(ErrorTrapTest, EmptyStepLabelLeavesTheBlankAfterTheText) {
  state_.reportRow = 11;
  fail(52);
  // The report is 33 characters long with its closing blank; the 34th is a column blanked
  // beforehand.
  EXPECT_EQ(row(11).substr(0, 34), "Code  52 Bad file name or number  ");
  EXPECT_EQ(fake_.streamLog(), "<LOC 11,1>" + std::string(44, ' ') +
                                   "<LE><LOC 11,1>"
                                   "Code  52 Bad file name or number <LE>");
}

TEST_F(ErrorTrapTest, BlanksOnly44ColumnsOfALongerEarlierReport) {
  state_.stepLabel = std::string(60, 'L');
  fail(62);  // 32 + 60 characters: runs on into row 23
  // 92 characters from column 1 fill the 80 of row 22 and leave 12 for the next.
  EXPECT_EQ(row(23), padded(std::string(12, 'L')));
  state_.stepLabel.clear();
  fail(5);
  // "Code  5 Illegal function call " is 30 characters; 31-44 are blanked,
  // the old report shows from column 45 on.
  const std::string old =
      "Code  62 Input past end of file " + std::string(60, 'L');
  EXPECT_EQ(row(22), "Code  5 Illegal function call " + std::string(14, ' ') +
                         old.substr(44, 36));
  // The blanking stays within row 22, so the overflow of the first report is still there.
  EXPECT_EQ(row(23), padded(std::string(12, 'L')));
}

TEST_F(ErrorTrapTest, TerseModeReportsAtTheCursorWithoutBlanking) {
  state_.options.terse = true;
  fake_.screen().locate(5, 1);
  fake_.screen().print(std::string(60, 'x'));
  fake_.screen().locate(5, 1);
  fail(53);
  // The report's 24 characters cover the first 24 of the 60 x's; 36 stay, and the last 20 columns
  // were blank from the start.
  EXPECT_EQ(row(5), "Code  53 File not found " + std::string(36, 'x') +
                        std::string(20, ' '));
  EXPECT_EQ(row(22), padded(""));
  EXPECT_EQ(fake_.streamLog(), "Code  53 File not found <LE>");
}

TEST_F(ErrorTrapTest, ABadReportPlaceStillGivesTheReportAtTheCursor) {
  state_.reportRow = 30;
  fail(53);
  EXPECT_EQ(row(1).substr(0, 24), std::string(24, ' '));
  // Both moves to row 30 fail. The blanks are printed on row 1, where the cursor stands, and their
  // line end takes the report to row 2.
  EXPECT_EQ(row(2), padded("Code  53 File not found "));
  EXPECT_EQ(state_.errorCount, 1);
}

// The cases take codes on both sides of gaps in the table, and values below its first and beyond
// its last entry, where a search could go wrong by one.
TEST(ErrorCodeTextTest, TableTextsAndUnknownCodes) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "NEXT without FOR"},
      {8, "Label not definded"},
      {14, "Out of string space"},
      {15, "Unknown error"},
      {16, "String formula too complex"},
      {19, "No resume"},
      {20, "RESUME without error"},
      {21, "Unknown error"},
      {23, "Unknown error"},
      {24, "Device timeout"},
      {28, "Unknown error"},
      {39, "CASE ELSE expected"},
      {41, "Unknown error"},
      {49, "Unknown error"},
      {50, "FIELD overflow"},
      {60, "Unknown error"},
      {61, "Disk full"},
      {66, "Unknown error"},
      {69, "Communication buffer overflow"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {77, "Unknown error"},
      {0, "Unknown error"},
      {-1, "Unknown error"},
      {32767, "Unknown error"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(errorCodeText(code), text) << code;
  }
}

TEST_F(ErrorTrapTest, FailuresUpToTheLimitArePassedOverTheNextStopsTheRun) {
  state_.errorLimit = 3;
  state_.stepLabel = "process mail.dlu";
  fail(53);
  fail(53);
  fail(19);
  // The two earlier reports were 40 characters long, within the 44 blanked columns, so nothing of
  // them shows behind this shorter one.
  EXPECT_EQ(row(22), padded("Code  19 No resume process mail.dlu"));
  // Emptied here so that the check at the end sees only what the fourth failure prints.
  fake_.clearStreamLog();
  try {
    fail(61);
    FAIL() << "the run went on past the limit";
  } catch (const RunStopped& stop) {
    EXPECT_EQ(stop.reason, RunStopped::Reason::FatalStop);
  }
  EXPECT_EQ(state_.errorCount, 4);
  EXPECT_EQ(trap_.stopPlace(), "process mail.dlu");
  EXPECT_EQ(fake_.streamLog(), "");  // nothing printed for the last one
}

TEST_F(ErrorTrapTest, AFailureBeforeArmingIsPassedOverUnseen) {
  // A second trap is needed because the fixture arms its own; it shares the state, so a count made
  // by either would show.
  ErrorTrap unarmed(console_, state_);
  Steps steps(unarmed);
  EXPECT_FALSE(steps.run([] { raiseFailure(53); }));
  EXPECT_EQ(state_.errorCount, 0);
  EXPECT_EQ(fake_.streamLog(), "");
}

TEST_F(ErrorTrapTest, AFailedStepOfAnOperationSkipsOnlyThatStep) {
  std::string done;
  std::string target = "before";
  auto operation = [&] {
    steps_.run([&] { done += "a"; });
    steps_.run([&] {
      done += "b";
      raiseFailure(57);
      done += "never";
    });
    // The return type is spelled out because a body without a return statement would be deduced as
    // void.
    steps_.assign(target, []() -> std::string { raiseFailure(5); });
    steps_.run([&] { done += "c"; });
  };
  operation();
  // The b stays because it was added before the failure: a failed step is cut short, not undone.
  EXPECT_EQ(done, "abc");
  EXPECT_EQ(target, "before");
  EXPECT_EQ(state_.errorCount, 2);
  EXPECT_EQ(row(22), padded("Code  5 Illegal function call "));
}

}  // namespace
}  // namespace grpsift
