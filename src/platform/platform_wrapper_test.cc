/*
 * Drives a wrapper with one overridden call over an in-memory platform, then inspects that
 * platform directly to see whether each call arrived. The steps share one set of files and build
 * on each other: the file created first is found, renamed and then put in the place of the old
 * one, so their order matters.
 */
#include "platform/platform_wrapper.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/fake_platform.h"

namespace grpsift::platform {
namespace {

// A wrapper that changes one call and lets the rest through.
class KeepingPlatform final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  ErrorCode deleteFile(std::string_view) override { return kPermissionDenied; }
};

// Every call that is not overridden reaches the wrapped platform with its
// arguments in their places, and its result comes back.
TEST(PlatformWrapperTest, ForwardsWhatItDoesNotOverride) {
  FakePlatform fake;
  fake.makeDirectory("sub");
  fake.writeFile("old.txt", "old");
  KeepingPlatform platform(fake);

  auto opened = platform.openFile("new.txt", FileAccess::Write);
  ASSERT_EQ(opened.error, kOk);
  EXPECT_EQ(opened.value->write("new", 3), kOk);
  EXPECT_EQ(opened.value->close(), kOk);
  EXPECT_EQ(platform.fileId("new.txt").value, fake.fileId("new.txt").value);
  EXPECT_EQ(platform.checkWrite("NODIR\\x"), kPathNotFound);
  EXPECT_EQ(platform.checkReplace("missing"), kFileNotFound);
  // Matches old.txt and new.txt, so this must run before the rename and replace leave only one of
  // them.
  EXPECT_EQ(platform.findFiles("*.TXT").value.size(), 2u);
  EXPECT_EQ(platform.renameFile("new.txt", "moved.txt"), kOk);
  EXPECT_EQ(platform.replaceFile("moved.txt", "old.txt"), kOk);
  EXPECT_EQ(fake.readFile("old.txt"), "new");
  EXPECT_FALSE(fake.exists("moved.txt"));
  EXPECT_EQ(platform.deleteFile("old.txt"), kPermissionDenied);
  // The file is still there, so the override answered without passing the delete on.
  EXPECT_TRUE(fake.exists("old.txt"));

  // Counted only now, as the replace above may already have flushed; the checks below compare
  // differences.
  const int fileSyncs = fake.fileSyncCount();
  const int directorySyncs = fake.directorySyncCount();
  EXPECT_EQ(platform.syncFiles(), kOk);
  EXPECT_EQ(platform.syncDirectoryOf("old.txt"), kOk);
  EXPECT_EQ(fake.fileSyncCount(), fileSyncs + 1);
  EXPECT_EQ(fake.directorySyncCount(), directorySyncs + 1);
  bool crlf = true;
  EXPECT_EQ(platform.openPort(Port::Com2, "9600,N,8,1", &crlf).error, kOk);
  EXPECT_EQ(fake.portSettings(Port::Com2), "9600,N,8,1");
  {
    // Held until the block ends, so the fake must refuse a second lock meanwhile.
    auto lock = platform.lockDirectory("sub");
    EXPECT_EQ(lock.error, kOk);
    EXPECT_EQ(fake.lockDirectory("sub").error, kPermissionDenied);
  }
  EXPECT_EQ(platform.changeDirectory("sub"), kOk);
  EXPECT_EQ(fake.currentDirectory(), "C:\\sub");
  EXPECT_EQ(platform.replaceProcess("reader.exe"), kFileNotFound);
  EXPECT_EQ(fake.replacedWith().size(), 1u);

  platform.sleepMilliseconds(7);
  EXPECT_EQ(fake.sleptMilliseconds(), 7);
  fake.setInterruptSignal(15);
  EXPECT_EQ(platform.interruptSignal(), 15);
  EXPECT_EQ(platform.deleteFile("x"), kPermissionDenied);
  platform.allowOperationsAfterInterrupt();
  // Asked of the fake itself: with signal 15 still pending, the open succeeds only if the
  // allowance reached it.
  EXPECT_EQ(fake.openFile("after.txt", FileAccess::Write).error, kOk);
}

}  // namespace
}  // namespace grpsift::platform
