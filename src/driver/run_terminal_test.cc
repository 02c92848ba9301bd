// Whole runs on the real platform in a scratch directory, with a
// pseudo-terminal as the console or as the serial port COM1: the bytes the
// program sends, exactly as a screen reader or a speech device gets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"
#include "terminal/terminal_screen.h"
#include "terminal/test_pty.h"

namespace grpsift {
namespace {

using platform::ScratchDirectory;
using terminal::TestPty;

class RunTerminalTest : public ::testing::Test {
 protected:
  RunTerminalTest() { prepare(); }

  // A fresh scratch directory: one message to the group, two kept; a host
  // directory without reader.exe, so the hand-back reports 53 and the run
  // returns.
  void prepare() {
    scratch_.reset();
    scratch_.emplace();
    ScratchDirectory::write("grpsift.cfg",
                            "1\r\n<pets.example.org>\r\npets.grp\r\n");
    ScratchDirectory::write("mail.dlu",
                            "+OK\r\nList-Id: <pets.example.org>\r\n\r\n"
                            "Moved.\r\n.\r\n"
                            "+OK\r\nFrom: a@example.org\r\n\r\nKept.\r\n.\r\n"
                            "+OK\r\nFrom: b@example.org\r\n\r\nKept.\r\n.\r\n");
    ScratchDirectory::write("grpsift.rbo", "HOST\r\n");
    ScratchDirectory::write("grpsift.chn", "one\r\ntwo\r\n");
    ScratchDirectory::makeDirectory("host");
  }

  // The whole run with `console` as standard input and output, answering
  // `prompt` with a key; returns the exit status.
  int runOn(TestPty& console, const std::vector<std::string>& arguments,
            const std::string& prompt, platform::PortMap ports = {},
            RunSeams seams = {}) {
    console.startReading(prompt, "x");
    terminal::TerminalScreen terminal(console.slave(), console.slave());
    platform::PosixOptions options;
    options.syncBeforeReplace = false;
    options.consoleInput = console.slave();
    options.consoleOutput = console.slave();
    options.terminal = &terminal;
    platform::PosixPlatform posix(std::move(ports), options);
    int status = 0;
    {
      grpsift::Run run(posix, terminal, commandTailFrom(arguments), seams);
      status = run.execute();
    }
    terminal.restoreTerminal();
    return status;
  }

  std::optional<ScratchDirectory> scratch_;
};

// What a screen reader reads, byte for byte, on a line that adds the CR to
// each LF as terminals do: the clear at the start and the one before the
// hand-back, text, and one CR LF a line, from the first byte to the last;
// no cursor placement, no colour, nothing hidden or redrawn.
TEST_F(RunTerminalTest, TerseModeIsOneStreamOfPlainLines) {
  for (const char* forty : {"", "40col"}) {
    SCOPED_TRACE(forty);
    prepare();
    TestPty console;
    EXPECT_EQ(runOn(console, {"terse", forty}, "press any key for post lark"),
              kFailureStatus);
    EXPECT_EQ(console.stopReading(),
              "\x1b[2J\x1b[H"
              "G R P Sift 2 point 4\r\n"
              "Cleaning up mail file.\r\n"
              "Regular mail\r\n"
              " 1 \r\n"
              " 2 \r\n"
              "Processing complete\r\n"
              " 1 \r\n"
              "messages moved.\r\n"
              "press any key for post lark\r\n"
              "\x1b[2J\x1b[H"
              "Returning to Postlark...\r\n"
              "Code  53 File not found \r\n");
    // The hand-back got as far as the start of the host.
    EXPECT_EQ(std::filesystem::current_path().string(),
              scratch_->path() + "/host");
    EXPECT_EQ(ScratchDirectory::read(scratch_->path() + "/host/pl.chn"),
              "one\r\ntwo\r\n");
  }
}

// The help text where the cursor stands, in the colour the terminal has:
// its ten lines and nothing else, so the lines before it stay.
TEST_F(RunTerminalTest, HelpIsTheTenLinesAloneAtTheCursor) {
  TestPty console;
  EXPECT_EQ(runOn(console, {"-pl", "help", "40col"}, ""), 0);
  const std::string help = console.stopReading();
  EXPECT_EQ(help.find('\x1b'), std::string::npos);
  EXPECT_EQ(help.substr(0, 31), "GRPSIFT command line options:\r\n");
  EXPECT_EQ(help.substr(help.size() - 29), "Do not return to Post-Lark.\r\n");
  std::size_t lines = 0;
  for (std::size_t at = help.find("\r\n"); at != std::string::npos;
       at = help.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10u);
  EXPECT_EQ(help.find("\r\r"), std::string::npos);
}

// Back at the shell the panel stays; the cursor waits, visible and with the
// colours reset, in column 1 below the lowest row that holds text: the
// panel's last (17 of the 80-column form, 10 of the 40-column one), or the
// fatal stop's prompt below the report line.
TEST_F(RunTerminalTest, TheShellGoesOnBelowThePanel) {
  struct Case {
    const char* forty;
    bool fatal;
    const char* end;
  } cases[] = {
      {"", false, "\x1b[0m\x1b[18;1H\x1b[?25h"},
      {"40col", false, "\x1b[0m\x1b[11;1H\x1b[?25h"},
      {"", true, "\x1b[0m\x1b[25;1H\x1b[?25h"},
      {"40col", true, "\x1b[0m\x1b[14;1H\x1b[?25h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forty) + (c.fatal ? " fatal" : ""));
    prepare();
    TestPty console;
    RunSeams seams;
    if (c.fatal) {
      // The second failure stops the run.
      std::filesystem::remove("mail.dlu");
      seams.errorLimit = 1;
    }
    // The prompt's last word: a frame skips the blanks between words.
    EXPECT_EQ(
        runOn(console, {"-pl", c.forty}, c.fatal ? "system" : "", {}, seams),
        c.fatal ? kFatalStopStatus : 0);
    const std::string bytes = console.stopReading();
    ASSERT_GE(bytes.size(), std::string_view(c.end).size());
    EXPECT_EQ(bytes.substr(bytes.size() - std::string_view(c.end).size()),
              c.end);
  }
}

// A reader.exe that the system cannot start (a DOS program, say) is found
// and the terminal given to it; the failure of the start is then still
// shown, on the terminal taken back.
TEST_F(RunTerminalTest, AHostThatCannotBeStartedIsReportedOnTheTerminal) {
  ScratchDirectory::write("host/reader.exe", "MZ\x90 not for this system");
  std::filesystem::permissions("host/reader.exe",
                               std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  TestPty console;
  EXPECT_EQ(runOn(console, {"terse"}, "press any key for post lark"),
            kFailureStatus);
  const std::string bytes = console.stopReading();
  const std::string end =
      "Returning to Postlark...\r\nCode  75 Path/File access error \r\n";
  ASSERT_GE(bytes.size(), end.size());
  EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);
}

struct PortCase {
  const char* name;
  const char* option;
  const char* lineEnd;
};

class RunSerialTest : public RunTerminalTest,
                      public ::testing::WithParamInterface<PortCase> {};

TEST_P(RunSerialTest, SpokenLinesOfTheWholeRunReachThePort) {
  TestPty console(false);
  TestPty port;
  port.startReading();
  platform::PortMap ports;
  ports.com1 = port.slaveName();
  EXPECT_EQ(runOn(console, {GetParam().option}, "menu.", ports),
            kFailureStatus);
  console.stopReading();

  std::string want;
  for (const char* line :
       {"G", "R", "P", "sift", "cleaning up mail file", "regular mail", " 1",
        " 2", "processing complete", " 1", "messages moved",
        "press any key to return to post lark", "returning to post lark"}) {
    want += line;
    want += GetParam().lineEnd;
  }
  EXPECT_EQ(port.stopReading(), want);
  EXPECT_EQ(port.outputBaud(), 9600);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, RunSerialTest,
    ::testing::Values(PortCase{"Cr", "talk[com1:9600,n,8,1]", "\r"},
                      PortCase{"CrLf", "talk[com1:9600,n,8,1,lf]", "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace grpsift
