/*
 * Runs the hand-back alone on an in-memory platform and compares the chain file, the current
 * directory, the program started and the exact list of failure codes. Each failed step sends its
 * code to a handler that stores it and returns, so the order of the codes tells which steps
 * failed. The two text variables and the current directory live in the fixture and keep their
 * values between calls. A test that hands back again must therefore first restore what the earlier
 * call changed, above all the directory, since "grpsift.rbo" and "grpsift.chn" are opened by
 * relative names.
 */
#include "handback/host_hand_back.h"

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fake_platform.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

class RecordingHandler : public FailureHandler {
 public:
  // Returns normally, which lets the next step run; a code's place in the list is the order of the
  // failures.
  void handleFailure(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};

// Remembers every name opened and every name replaced, to show the chain
// file's name as built.
class NamingPlatform : public platform::FakePlatform {
 public:
  // The name is stored before the fake resolves it, and also when the open fails. Different
  // spellings can reach the same file, so the file alone would not show how the name was built.
  platform::Result<std::unique_ptr<platform::File>> openFile(
      std::string_view name, platform::FileAccess access) override {
    opened.emplace_back(name);
    return FakePlatform::openFile(name, access);
  }
  platform::ErrorCode replaceFile(std::string_view from,
                                  std::string_view to) override {
    // Keeps the target only; the source is the new file, whose name is already among those opened.
    replaced.emplace_back(to);
    return FakePlatform::replaceFile(from, to);
  }
  std::vector<std::string> opened;
  std::vector<std::string> replaced;
};

class HostHandBackTest : public ::testing::Test {
 protected:
  // The program starts in a directory other than the host's, so that the change of directory can
  // be seen.
  HostHandBackTest() {
    platform_.makeDirectory("C:\\GRPSIFT");
    EXPECT_EQ(platform_.changeDirectory("C:\\GRPSIFT"), platform::kOk);
  }

  // A host in C:\HOST with its program, and both files that name it.
  void givenHost() {
    platform_.writeFile("C:\\HOST\\READER.EXE", "program");
    // The second line here and the third line of the chain file are surplus: they show that one
    // line and two lines are read.
    platform_.writeFile("grpsift.rbo", "C:\\HOST\r\nnot read\r\n");
    platform_.writeFile("grpsift.chn",
                        "line one\r\nline two\r\nline three\r\n");
  }
  // Returns even after a successful start, because the fake records the program's name instead of
  // giving up the process.
  void handBack() {
    runHostHandBack(channels_, steps_, platform_, hostDirectory_, copyLine_);
  }

  // The order matters: members are built from top to bottom, and the later ones are given the
  // earlier ones.
  NamingPlatform platform_;
  Console console_{platform_, platform_};
  ChannelTable channels_{platform_, console_};
  RecordingHandler failures_;
  Steps steps_{failures_};
  std::string hostDirectory_;
  std::string copyLine_;
};

TEST_F(HostHandBackTest, WritesTheChainFileAndStartsTheHostInItsDirectory) {
  givenHost();
  // Longer than the new content, so a write over it in place could leave its tail behind.
  platform_.writeFile("C:\\HOST\\PL.CHN", "an older and longer chain file\r\n");
  handBack();
  EXPECT_TRUE(failures_.codes.empty());
  EXPECT_EQ(hostDirectory_, "C:\\HOST");
  // Written beside it, then put in its place.
  EXPECT_EQ(platform_.opened,
            (std::vector<std::string>{"grpsift.rbo", "grpsift.chn",
                                      "C:\\HOST\\pl.$$$"}));
  EXPECT_EQ(platform_.replaced, (std::vector<std::string>{"C:\\HOST\\pl.chn"}));
  EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), "line one\r\nline two\r\n");
  EXPECT_FALSE(platform_.exists("C:\\HOST\\pl.$$$"));
  EXPECT_EQ(platform_.currentDirectory(), "C:\\HOST");
  // The fake finds "reader.exe" only in the directory it is current in.
  EXPECT_EQ(platform_.replacedWith(), (std::vector<std::string>{"reader.exe"}));
  EXPECT_EQ(platform_.openFileCount(), 0);
}

TEST_F(HostHandBackTest, ClosesTheTalkChannelBeforeTheHostStarts) {
  givenHost();
  channels_.openChannel("talk.txt", kTalkChannel, ChannelMode::Output);
  channels_.writeLine(kTalkChannel, "returning to post lark");
  handBack();
  EXPECT_EQ(platform_.openFileCount(), 0);
  // The name was relative to the directory current when the file was opened, so the text belongs
  // there and not in the host's directory.
  EXPECT_EQ(platform_.readFile("C:\\GRPSIFT\\talk.txt"),
            "returning to post lark\r\n");
}

TEST_F(HostHandBackTest, HostDirectoryIsUsedExactlyAsRead) {
  givenHost();
  platform_.writeFile("grpsift.rbo", "C:\\HOST\\\r\n");
  handBack();
  EXPECT_EQ(platform_.replaced.back(), "C:\\HOST\\\\pl.chn");
  EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), "line one\r\nline two\r\n");

  // The second part starts afresh: the first call left the host's directory current, where the
  // relative "grpsift.rbo" would not be found.
  hostDirectory_.clear();
  platform_.opened.clear();
  EXPECT_EQ(platform_.changeDirectory("C:\\GRPSIFT"), platform::kOk);
  platform_.writeFile("grpsift.rbo", "C:\\HOST  \r\n");
  handBack();
  // The blanks at the end of the line are kept, and they become part of the name built from it.
  EXPECT_EQ(hostDirectory_, "C:\\HOST  ");
  EXPECT_EQ(platform_.opened.back(), "C:\\HOST  \\pl.$$$");
}

// --- Failures: each is reported and the next action runs.

TEST_F(HostHandBackTest, MissingOrEmptyHostFileLeavesTheDirectoryEmpty) {
  givenHost();
  platform_.deleteFile("grpsift.rbo");
  handBack();
  // Open, read; the change to an empty directory; no reader.exe here.
  EXPECT_EQ(failures_.codes, (std::vector<int>{53, 52, 76, 53}));
  EXPECT_EQ(hostDirectory_, "");
  // An empty directory and "\pl.chn" name the root of the current drive, so the chain file is
  // written to C:\.
  EXPECT_EQ(platform_.replaced.back(), "\\pl.chn");
  EXPECT_EQ(platform_.readFile("C:\\pl.chn"), "line one\r\nline two\r\n");
  EXPECT_EQ(platform_.currentDirectory(), "C:\\GRPSIFT");

  failures_.codes.clear();
  platform_.writeFile("grpsift.rbo", "");
  handBack();
  // An empty file opens, so there is no 53; the read past its end gives 62, and the last two steps
  // fail as before.
  EXPECT_EQ(failures_.codes, (std::vector<int>{62, 76, 53}));
  EXPECT_EQ(hostDirectory_, "");
}

struct ChainCase {
  std::string_view chain;
  std::vector<int> codes;
  std::string_view written;
};

TEST_F(HostHandBackTest, ShortChainFileRepeatsItsLastLine) {
  const ChainCase cases[] = {
      {"only\r\n", {62}, "only\r\nonly\r\n"},
      {"only", {62}, "only\r\nonly\r\n"},
      {"", {62, 62}, "\r\n\r\n"},
  };
  givenHost();
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(std::string(c.chain));
    EXPECT_EQ(platform_.changeDirectory("C:\\GRPSIFT"), platform::kOk);
    platform_.writeFile("grpsift.chn", c.chain);
    failures_.codes.clear();
    // Otherwise "only" would remain from the case before, and the empty chain file would give that
    // line twice instead of two empty ones.
    copyLine_.clear();
    handBack();
    EXPECT_EQ(failures_.codes, c.codes);
    EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), c.written);
  }
}

TEST_F(HostHandBackTest, MissingChainFileWritesTwoEmptyLines) {
  givenHost();
  platform_.deleteFile("grpsift.chn");
  handBack();
  // The open and both reads fail, but the writes succeed. Failed reads do not keep the new file
  // from taking the chain file's place.
  EXPECT_EQ(failures_.codes, (std::vector<int>{53, 52, 52}));
  EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), "\r\n\r\n");
  EXPECT_EQ(platform_.replacedWith(), (std::vector<std::string>{"reader.exe"}));
}

TEST_F(HostHandBackTest, HostDirectoryThatDoesNotExist) {
  givenHost();
  platform_.writeFile("grpsift.rbo", "C:\\NOWHERE\r\n");
  handBack();
  // The chain file's open, its two writes, the change of directory, and no
  // reader.exe in the directory that stayed current.
  EXPECT_EQ(failures_.codes, (std::vector<int>{76, 52, 52, 76, 53}));
  EXPECT_FALSE(platform_.exists("C:\\NOWHERE"));
  EXPECT_EQ(platform_.currentDirectory(), "C:\\GRPSIFT");
  // Both lines were still read, although neither could be written.
  EXPECT_EQ(copyLine_, "line two");
}

// The host never finds half a chain file: one that could not be written
// whole leaves the old one in place, and nothing beside it.
TEST_F(HostHandBackTest, AChainFileNotWrittenWholeLeavesTheOldOne) {
  givenHost();
  platform_.writeFile("C:\\HOST\\PL.CHN", "older\r\n");
  // The 7 is the size of the old chain file, and the 12 is the room left. The two new lines need
  // 20 bytes: the first takes 10, and the second no longer fits.
  platform_.setDiskCapacity(static_cast<std::int64_t>(
      platform_.readFile("C:\\HOST\\READER.EXE").size() +
      platform_.readFile("grpsift.rbo").size() +
      platform_.readFile("grpsift.chn").size() + 7 + 12));
  handBack();
  // The lines reach the file when it is closed.
  EXPECT_EQ(failures_.codes, (std::vector<int>{61}));
  EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), "older\r\n");
  EXPECT_FALSE(platform_.exists("C:\\HOST\\pl.$$$"));
  EXPECT_TRUE(platform_.replaced.empty());
  EXPECT_EQ(platform_.replacedWith(), (std::vector<std::string>{"reader.exe"}));
}

TEST_F(HostHandBackTest, MissingHostProgramReturnsWithTheFailureReported) {
  givenHost();
  platform_.deleteFile("C:\\HOST\\READER.EXE");
  handBack();
  // The start is the last step, so the chain file and the change of directory are already done,
  // and its failure does not undo them.
  EXPECT_EQ(failures_.codes, (std::vector<int>{53}));
  EXPECT_EQ(platform_.currentDirectory(), "C:\\HOST");
  EXPECT_EQ(platform_.readFile("C:\\HOST\\PL.CHN"), "line one\r\nline two\r\n");
}

}  // namespace
}  // namespace grpsift
