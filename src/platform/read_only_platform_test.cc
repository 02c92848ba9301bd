/*
 * Checks the read-only wrapper against a fake platform from both sides: what is asked goes through
 * the wrapper, and what really happened is looked up in the fake itself. One test shows that reads
 * and questions pass and count no refusal; the other that changes are refused, counted and leave
 * no trace.
 */
#include "platform/read_only_platform.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "platform/fake_platform.h"

namespace grpsift::platform {
namespace {

class ReadOnlyPlatformTest : public ::testing::Test {
 protected:
  ReadOnlyPlatformTest() {
    base_.writeFile("mail.dlu", "+OK\r\n.\r\n");
    base_.makeDirectory("sub");
  }

  // Declared before platform_, which is bound to it on construction and so must be built after it
  // and destroyed before it.
  FakePlatform base_;
  ReadOnlyPlatform platform_{base_};
};

TEST_F(ReadOnlyPlatformTest, ReadsAndAsksThroughTheWrappedPlatform) {
  auto opened = platform_.openFile("MAIL.DLU", FileAccess::Read);
  ASSERT_EQ(opened.error, kOk);
  char buffer[16];
  auto got = opened.value->read(buffer, sizeof buffer);
  ASSERT_EQ(got.error, kOk);
  // The buffer gets no terminating zero, so the string is built from the count that read returned.
  EXPECT_EQ(std::string(buffer, got.value), "+OK\r\n.\r\n");
  // Three letters and signs, CR LF, a dot, CR LF: 3 + 2 + 1 + 2 = 8 bytes.
  EXPECT_EQ(opened.value->size().value, 8);
  EXPECT_EQ(opened.value->close(), kOk);

  EXPECT_EQ(platform_.fileId("mail.dlu").value, base_.fileId("mail.dlu").value);
  EXPECT_EQ(platform_.findFiles("*.DLU").value.size(), 1u);
  EXPECT_EQ(platform_.checkWrite("new.grp"), kOk);
  // An error from the wrapped platform, not a refusal: asking whether a name could be written is
  // let through.
  EXPECT_EQ(platform_.checkWrite("NODIR\\new.grp"), kPathNotFound);
  EXPECT_EQ(platform_.checkReplace("mail.dlu"), kOk);
  // Taken on the fake, since the wrapper refuses to lock, and kept in a variable so that the lock
  // is still held when the next line asks.
  auto held = base_.lockDirectory("sub");
  EXPECT_TRUE(platform_.isDirectoryLocked("sub").value);
  EXPECT_FALSE(platform_.isDirectoryLocked("").value);
  EXPECT_EQ(platform_.openFile("missing", FileAccess::Read).error,
            kFileNotFound);
  EXPECT_EQ(platform_.refusedCount(), 0u);
}

// Every operation that could change a file, a device, the directory or the
// process is refused before it reaches the wrapped platform.
TEST_F(ReadOnlyPlatformTest, RefusesEveryChange) {
  // Starts as true, so that finding it false afterwards proves that the refused openPort still set
  // it.
  bool crlf = true;
  struct Case {
    const char* what;
    std::function<ErrorCode()> call;
  };
  const Case cases[] = {
      {"open a new file for writing",
       [&] { return platform_.openFile("new.grp", FileAccess::Write).error; }},
      {"open an existing file for writing",
       [&] { return platform_.openFile("mail.dlu", FileAccess::Write).error; }},
      {"open for appending",
       [&] {
         return platform_.openFile("mail.dlu", FileAccess::Append).error;
       }},
      {"create a scratch file",
       [&] {
         return platform_.openFile("new.grp", FileAccess::CreatePrivate).error;
       }},
      {"open a port",
       [&] { return platform_.openPort(Port::Com1, "9600", &crlf).error; }},
      {"delete", [&] { return platform_.deleteFile("mail.dlu"); }},
      {"rename", [&] { return platform_.renameFile("mail.dlu", "x"); }},
      {"replace", [&] { return platform_.replaceFile("mail.dlu", "x"); }},
      {"flush to the disk", [&] { return platform_.syncFiles(); }},
      {"flush a directory",
       [&] { return platform_.syncDirectoryOf("mail.dlu"); }},
      {"lock the directory",
       [&] { return platform_.lockDirectory(".").error; }},
      {"change directory", [&] { return platform_.changeDirectory("sub"); }},
      {"start a program", [&] { return platform_.replaceProcess("mail.dlu"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), kRefusedAsReadOnly) << c.what;
  }
  EXPECT_FALSE(crlf);
  // One refusal for each of the 13 cases: a call that returned the right code without going
  // through refuse() would show here.
  EXPECT_EQ(platform_.refusedCount(), std::size(cases));

  // Reading still works after the refusals, and the handle it gives must refuse changes too.
  auto opened = platform_.openFile("mail.dlu", FileAccess::Read);
  ASSERT_EQ(opened.error, kOk);
  EXPECT_EQ(opened.value->write("x", 1), kRefusedAsReadOnly);
  EXPECT_EQ(opened.value->truncate(0), kRefusedAsReadOnly);
  EXPECT_EQ(opened.value->sync(), kRefusedAsReadOnly);
  EXPECT_EQ(opened.value->close(), kOk);

  EXPECT_EQ(base_.readFile("mail.dlu"), "+OK\r\n.\r\n");
  EXPECT_FALSE(base_.exists("new.grp"));
  EXPECT_FALSE(base_.exists("x"));
  EXPECT_FALSE(base_.portOpened(Port::Com1));
  EXPECT_EQ(base_.currentDirectory(), "C:\\");
  EXPECT_TRUE(base_.replacedWith().empty());
}

}  // namespace
}  // namespace grpsift::platform
