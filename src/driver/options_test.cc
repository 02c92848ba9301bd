/*
 * Checks how the command tail is built from the arguments and how the options, the talk device
 * name and the help text come out of it. Most cases stand in tables whose loops attach the tail to
 * a failed check. The fixture joins a fake platform to a real console, channel table, trap and
 * steps, so failures can be read from the screen, the stream log and the error count. The device
 * name table needs none of that and collects bare failure codes instead.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/error_trap.h"
#include "driver/run_state.h"
#include "platform/fake_platform.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

struct TailCase {
  std::vector<std::string> arguments;
  std::string tail;
};

// In the third case the trailing blank of the first argument and the joining blank both stay,
// which gives two blanks before HELP. The carriage return cuts the joined text, not just its own
// argument, so "c" is lost as well. The byte \x84 is no letter from "a" to "z" and passes
// unchanged.
TEST(CommandTailTest, JoinsTrimsTheFrontAndUpperCasesLettersOnly) {
  const std::vector<TailCase> cases = {
      {{}, ""},
      {{"a", "b"}, "A B"},
      {{"  dir[c:\\mail] ", "help"}, "DIR[C:\\MAIL]  HELP"},
      {{"terse  "}, "TERSE  "},
      {{"", "x"}, "X"},
      {{"talk{\x84z}"}, "TALK{\x84Z}"},
      {{"a\rb", "c"}, "A"},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(commandTailFrom(c.arguments), c.tail) << c.tail;
  }
}

// HELPERS inside a directory name counts as a request for help, since the search ignores word
// limits. A blank within the word breaks the match.
TEST(CommandTailTest, HelpIsFoundAnywhereInAnyCase) {
  EXPECT_TRUE(containsHelp(commandTailFrom({"help"})));
  EXPECT_TRUE(containsHelp(commandTailFrom({"dir[c:\\helpers]"})));
  EXPECT_TRUE(containsHelp(commandTailFrom({"-pl", "HeLp", "terse"})));
  EXPECT_FALSE(containsHelp(commandTailFrom({"hel p"})));
}

// Members are built in the order they are declared: the trap needs the console and the state, the
// steps need the trap, and the presentation needs all of these, so the order must be kept.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    trap_.arm();
    state_.errorLimit = kErrorLimit;
    state_.reportRow = 22;
    state_.reportColumn = 1;
  }

  void read(const std::string& tail) {
    readOptions(tail, state_, steps_, presentation_);
  }

  std::string row(int number) { return fake_.screen().rowText(number); }

  platform::FakePlatform fake_;
  Console console_{fake_, fake_};
  ChannelTable channels_{fake_, console_};
  RunState state_;
  ErrorTrap trap_{console_, state_};
  Steps steps_{trap_};
  Presentation presentation_{console_, channels_, steps_, state_.options};
};

struct OptionCase {
  std::string tail;
  // The flags set, as "P D 4 K T" for -PL, DEBUG, 40COL, TALK, TERSE.
  std::string flags;
  std::string mailDirectory;
  int failures;
};

// The letters come out in this fixed order, whatever order the tail names the options in, and a
// repeated option adds no second letter.
std::string flagsOf(const RunOptions& options) {
  std::string flags;
  auto add = [&](bool on, const char* letter) {
    if (!on) return;
    if (!flags.empty()) flags += ' ';
    flags += letter;
  };
  add(options.noReturn, "P");
  add(options.debugListing, "D");
  add(options.fortyColumns, "4");
  add(options.talk, "K");
  add(options.terse, "T");
  return flags;
}

TEST_F(OptionsTest, TableOfTails) {
  const std::vector<OptionCase> cases = {
      {"", "", "", 0},
      {"-PL DEBUG 40COL TALK TERSE", "P D 4 K T", "", 0},
      {"TERSE TERSE -PL-PL", "P T", "", 0},
      {"DIR[C:\\MAIL]", "", "C:\\MAIL\\", 0},
      {"DIR[C:\\MAIL\\]", "", "C:\\MAIL\\", 0},
      {"DIR[]", "", "\\", 0},
      {"DIR[ A B ] ", "", " A B \\", 0},
      {"DIR[\\TERSE\\DEBUG-PL40COL]", "P D 4 T", "\\TERSE\\DEBUG-PL40COL\\", 0},
      {"DIR[\\STALK]", "K", "\\STALK\\", 0},
      {"TALK[COM1] DIR[D:\\X]", "K", "D:\\X\\", 0},
      {"DIR[A]DIR[B]", "", "A\\", 0},
      {"] DIR[C:\\MAIL", "", "", 2},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.tail);
    // Assigned in place, because the trap was built on this very object. The assignment also wipes
    // the error limit and the report place, so they are set again for each row.
    state_ = RunState{};
    state_.errorLimit = kErrorLimit;
    state_.reportRow = 22;
    state_.reportColumn = 1;
    // A row with TALK leaves the talk channel open, which must not carry over into the next row.
    channels_.closeAllChannels();
    read(c.tail);
    EXPECT_EQ(flagsOf(state_.options), c.flags);
    EXPECT_EQ(state_.mailDirectory, c.mailDirectory);
    EXPECT_EQ(state_.errorCount, c.failures);
    // 40COL moves the report row from 22 to 11; the column stays 1.
    EXPECT_EQ(state_.reportRow, state_.options.fortyColumns ? 11 : 22);
    EXPECT_EQ(state_.reportColumn, 1);
  }
}

// Without TERSE each report returns to row 22, blanks 44 columns and writes its text there, so the
// second covers the first on the screen. Only the stream log shows that there were two.
TEST_F(OptionsTest, DirWithoutClosingBracketIsReportedTwiceWithCode5) {
  read("DIR[C:\\MAIL");
  EXPECT_EQ(fake_.streamLog(), "<LOC 22,1>" + std::string(44, ' ') +
                                   "<LE><LOC 22,1>" +
                                   "Code  5 Illegal function call <LE>"
                                   "<LOC 22,1>" +
                                   std::string(44, ' ') + "<LE><LOC 22,1>" +
                                   "Code  5 Illegal function call <LE>");
  EXPECT_EQ(state_.mailDirectory, "");
}

TEST_F(OptionsTest, TalkOpensTheTalkChannelBeforeTerseIsRead) {
  // The talk channel's open fails before TERSE is read, so its report stands
  // on the report row; the DIR[ failures after it follow the cursor.
  read("40COL TALK{NOWHERE\\DEVICE} TERSE DIR[X");
  EXPECT_EQ(row(11).substr(0, 36), "Code  76 Path not found             ");
  EXPECT_EQ(row(12).substr(0, 30), "Code  5 Illegal function call ");
  EXPECT_EQ(row(13).substr(0, 30), "Code  5 Illegal function call ");
  // One failure from opening the talk device and two from the unclosed DIR[.
  EXPECT_EQ(state_.errorCount, 3);
  EXPECT_TRUE(state_.options.talk);
}

// Nothing has been written before, so the line lands on the first row of the screen, which shows
// that the default device leads to the console.
TEST_F(OptionsTest, TalkWithoutDeviceOpensTheConsoleDevice) {
  read("TALK");
  channels_.writeLine(kTalkChannel, "spoken");
  EXPECT_EQ(row(1).substr(0, 7), "spoken ");
}

// Returns after noting the code, so the name is still built after a failure and both results can
// be compared.
class RecordingHandler : public FailureHandler {
 public:
  void handleFailure(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};

TEST(TalkDeviceNameTest, TableOfTails) {
  struct Case {
    std::string_view tail;
    std::string_view name;
    std::vector<int> failures;
  };
  const Case cases[] = {
      {"TALK", "CONS:", {}},
      {"X TALK Y", "CONS:", {}},
      {"TALK{notes.txt}", "NOTES.TXT", {}},   // upper-cased, no ":"
      {"talk[notes.txt]", "NOTES.TXT:", {}},  // ":" appended
      {"TALK[COM1:9600,N,8,1]", "COM1:9600,N,8,1", {}},
      {"TALK{A.TXT} TALK[B.TXT]", "B.TXT:", {}},  // the bracket wins
      {"TALK[B.TXT] TALK{A.TXT}", "B.TXT:", {}},  // wherever it stands
      {"DIR[X] TALK[C.TXT]", "C.TXT:", {}},       // an earlier "]" is no end
      {"TALK[a b]", "A B:", {}},                  // blanks are kept
      {"TALK{COM1", "", {5}},   // the cut fails and leaves the name empty
      {"TALK[COM1", ":", {5}},  // ... and the bracket form adds its ":"
  };
  for (const Case& c : cases) {
    // A new handler for each row keeps the codes of earlier rows out of the comparison.
    RecordingHandler handler;
    Steps steps(handler);
    EXPECT_EQ(talkDeviceName(c.tail, steps), c.name) << c.tail;
    EXPECT_EQ(handler.codes, c.failures) << c.tail;
  }
}

TEST_F(OptionsTest, HelpPrintsTheTenLinesAtTheCursor) {
  fake_.screen().locate(3, 1);
  showHelp(console_, steps_);
  const std::vector<std::string> lines = {
      "GRPSIFT command line options:",
      "debug            Display results of cfg file input before run.",
      "dir[path]        Runs program on files in directory [path].",
      "help             Display this help only.",
      "talk",
      "talk[<device>]   Verbal messages to <device>.",
      "talk{<device>}",
      "terse            Terse screen messages (for screen-readers).",
      "40col            Use 40 column status screens.",
      "-pl              Do not return to Post-Lark.",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string expected = lines[i];
    // Padded to the full 80 columns, so stray text to the right of a help line fails the check
    // too.
    expected.resize(80, ' ');
    EXPECT_EQ(row(3 + static_cast<int>(i)), expected);
  }
  // Ten lines from row 3 fill rows 3 to 12, and the last one also ends its line, which leaves the
  // cursor at the start of row 13.
  EXPECT_EQ(fake_.screen().row(), 13);
  EXPECT_EQ(fake_.screen().column(), 1);
}

}  // namespace
}  // namespace grpsift
