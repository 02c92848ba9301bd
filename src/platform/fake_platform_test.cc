/*
 * Checks the behaviour that other tests rely on in the in-memory platform: name lookup, wildcard
 * search, renaming, replacing and directory locks. Every test builds its own FakePlatform, so no
 * files, current directory or locks pass from one to the next. Within a test the order of the
 * steps matters, because later expectations read the state that earlier calls left behind.
 */
#include "platform/fake_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace grpsift::platform {
namespace {

TEST(FakePlatformTest, NamesAreDosLike) {
  FakePlatform fake;
  fake.writeFile("C:\\PL\\Mail\\mail.dlu", "m");
  EXPECT_EQ(fake.readFile("c:/pl/MAIL/MAIL.DLU"), "m");
  EXPECT_EQ(fake.changeDirectory("pl\\mail"), kOk);
  EXPECT_EQ(fake.readFile("Mail.Dlu"), "m");
  EXPECT_EQ(fake.readFile("..\\mail\\mail.dlu"), "m");
  // The failed change must leave the current directory alone. The next line sees it still in
  // place, spelled as writeFile created it and not as "pl\\mail" was typed.
  EXPECT_EQ(fake.changeDirectory("D:\\"), kPathNotFound);
  EXPECT_EQ(fake.currentDirectory(), "C:\\PL\\Mail");

  // A new file takes the spelling given.
  auto file = fake.openFile("New.Txt", FileAccess::Write);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value->write("ab", 2), kOk);
  EXPECT_EQ(file.value->close(), kOk);
  auto found = fake.findFiles("*.TXT");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value, std::vector<std::string>{"C:\\PL\\Mail\\New.Txt"});
  // Unlike writeFile, openFile does not create missing directories, even for Write.
  EXPECT_EQ(fake.openFile("none\\x", FileAccess::Write).error, kPathNotFound);
}

TEST(FakePlatformTest, Wildcards) {
  FakePlatform fake;
  for (const char* name : {"a.tmp", "B.TMP", "readme", "ab.txt"}) {
    fake.writeFile(name, "");
  }
  // The expected lists are compared in order, and upper case sorts before lower case, so B.TMP
  // precedes a.tmp. "?.*" takes only one-character stems, which leaves out ab.txt, while "*.*" and
  // "README.*" also match a name that has no dot.
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.tmp", {"C:\\B.TMP", "C:\\a.tmp"}},
      {"?.*", {"C:\\B.TMP", "C:\\a.tmp"}},
      {"*.*", {"C:\\B.TMP", "C:\\a.tmp", "C:\\ab.txt", "C:\\readme"}},
      {"README.*", {"C:\\readme"}},
      {"C:\\a*", {"C:\\a.tmp", "C:\\ab.txt"}},
  };
  for (const auto& c : cases) {
    auto found = fake.findFiles(c.pattern);
    EXPECT_EQ(found.value, c.names) << c.pattern;
  }
  // No match is reported as an error, not as a successful empty list.
  EXPECT_EQ(fake.findFiles("*.doc").error, kFileNotFound);
}

TEST(FakePlatformTest, RenameNeverReplaces) {
  FakePlatform fake;
  fake.writeFile("a", "1");
  fake.writeFile("b", "2");
  // "B" finds the existing "b" through the case-insensitive lookup, so the rename is refused and
  // both files stay as they were.
  EXPECT_EQ(fake.renameFile("a", "B"), kFileAlreadyExists);
  EXPECT_EQ(fake.readFile("b"), "2");
  EXPECT_EQ(fake.renameFile("a", "c"), kOk);
  EXPECT_FALSE(fake.exists("a"));
  EXPECT_EQ(fake.readFile("c"), "1");
}

TEST(FakePlatformTest, ReplacesInOneStepAndCreatesPrivateFilesAfresh) {
  FakePlatform fake;
  fake.writeFile("mail.dlu", "old");
  fake.writeFile("mail.$$$", "left over");
  auto file = fake.openFile("MAIL.$$$", FileAccess::CreatePrivate);
  ASSERT_EQ(file.error, kOk);
  // The nine bytes left over are gone: CreatePrivate starts from an empty file even when the name
  // is taken.
  EXPECT_EQ(file.value->size().value, 0);
  EXPECT_EQ(file.value->write("new", 3), kOk);
  EXPECT_EQ(file.value->close(), kOk);
  EXPECT_EQ(fake.checkReplace("mail.dlu"), kOk);
  EXPECT_EQ(fake.replaceFile("mail.$$$", "MAIL.DLU"), kOk);
  EXPECT_EQ(fake.readFile("mail.dlu"), "new");
  EXPECT_FALSE(fake.exists("mail.$$$"));

  // A read-only file can be neither deleted nor replaced.
  fake.writeFile("x.$$$", "x");
  fake.makeReadOnly("mail.dlu");
  EXPECT_EQ(fake.checkReplace("mail.dlu"), kPathFileAccessError);
  // The same read-only target gives two codes: checkReplace answers as a delete would, replaceFile
  // reports that the file already exists.
  EXPECT_EQ(fake.replaceFile("x.$$$", "mail.dlu"), kFileAlreadyExists);
  EXPECT_EQ(fake.checkReplace("none"), kFileNotFound);
  EXPECT_EQ(fake.readFile("mail.dlu"), "new");
  fake.makeDirectory("dir");
  EXPECT_EQ(fake.openFile("dir", FileAccess::CreatePrivate).error,
            kPathFileAccessError);
}

TEST(FakePlatformTest, OneLockOnADirectoryAtATime) {
  FakePlatform fake;
  fake.makeDirectory("mail");
  auto held = fake.lockDirectory("MAIL\\");
  ASSERT_EQ(held.error, kOk);
  // The other case and the missing trailing separator still lead to the directory that `held` has
  // locked.
  EXPECT_EQ(fake.lockDirectory("mail").error, kPermissionDenied);
  EXPECT_TRUE(fake.isDirectoryLocked("mail").value);
  EXPECT_FALSE(fake.isDirectoryLocked("").value);
  EXPECT_EQ(fake.lockDirectory("").error, kOk);
  held.value.reset();
  EXPECT_FALSE(fake.isDirectoryLocked("mail").value);
  // The lock returned here is a temporary that dies with the statement. Only `held` keeps one
  // across lines, until its reset above.
  EXPECT_EQ(fake.lockDirectory("mail").error, kOk);
  EXPECT_EQ(fake.lockDirectory("none").error, kOk);
}

}  // namespace
}  // namespace grpsift::platform
