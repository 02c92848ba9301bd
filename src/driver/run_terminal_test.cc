// Whole runs on the real platform in a scratch directory, with a
// pseudo-terminal as the console or as the serial port COM1: the bytes the
// program sends, exactly as a screen reader or a speech device gets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/posix_platform.h"
#include "platform/scratch_directory.h"
#include "platform/test_pty.h"

namespace grpsift {
namespace {

using platform::ScratchDirectory;
using platform::TestPty;

class RunTerminalTest : public ::testing::Test {
 protected:
  // One message to the group, two kept; a host directory without
  // reader.exe, so the hand-back reports 53 and the run returns.
  RunTerminalTest() {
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
            const std::string& prompt, platform::PortMap ports = {}) {
    console.startReading(prompt, "x");
    platform::PosixOptions options;
    options.syncBeforeReplace = false;
    options.consoleInput = console.slave();
    options.consoleOutput = console.slave();
    platform::PosixPlatform posix(ports, options);
    int status = 0;
    {
      grpsift::Run run(posix, commandTailFrom(arguments));
      status = run.execute();
    }
    posix.restoreTerminal();
    return status;
  }

  ScratchDirectory scratch_;
};

TEST_F(RunTerminalTest, TerseModeIsOneLinearStreamOfPlainLines) {
  TestPty console(false);
  EXPECT_EQ(runOn(console, {"terse"}, "press any key for post lark"), 0);
  // The clear of the start (a frame: the terse flag is not read yet), the
  // title line's and the one before the hand-back; between them only text
  // and CR LF: no positioning, no colour, nothing redrawn. The restore at the
  // end puts the cursor where it already stands.
  EXPECT_EQ(console.stopReading(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[?25h"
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
            "Code  53 File not found \r\n"
            "\x1b[0m\x1b[3;1H\x1b[?25h");
  // The hand-back got as far as the start of the host.
  EXPECT_EQ(std::filesystem::current_path().string(),
            scratch_.path() + "/host");
  EXPECT_EQ(ScratchDirectory::read(scratch_.path() + "/host/pl.chn"),
            "one\r\ntwo\r\n");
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
  EXPECT_EQ(runOn(console, {GetParam().option}, "menu.", ports), 0);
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
