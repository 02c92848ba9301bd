#include "platform/background_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/scratch_directory.h"

namespace grpsift::platform {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int makeFile(const char* name, std::size_t size) {
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  const std::string bytes(size, 'x');
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  return fd;
}

// The blocked signals of each thread of this process but the calling one.
std::vector<std::uint64_t> otherThreadsBlocked() {
  std::vector<std::uint64_t> masks;
  const auto self = std::to_string(::syscall(SYS_gettid));
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0) {
        masks.push_back(std::stoull(line.substr(7), nullptr, 16));
      }
    }
  }
  return masks;
}

TEST(BackgroundWorkTest, TakesOnlyTheCloseThatFreesALargeFile) {
  ScratchDirectory scratch;
  struct Case {
    const char* what;
    std::size_t size;
    bool nameGone;
    bool taken;
  } cases[] = {
      {"a large file whose last name is gone", 2 << 20, true, true},
      {"a large file that keeps its name", 2 << 20, false, false},
      {"a small file whose last name is gone", 4096, true, false},
  };
  BackgroundWork work(BackgroundWork::Threading::Always);
  for (const Case& test : cases) {
    int writer = makeFile("file", test.size);
    int reader = ::open("file", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::close(writer);
    if (test.nameGone) {
      ASSERT_EQ(::unlink("file"), 0);
    } else {
      ASSERT_EQ(::rename("file", "kept"), 0);
    }
    EXPECT_EQ(work.closeIfLast(reader), test.taken) << test.what;
    // Nothing opens a descriptor meanwhile, which could take the number.
    work.finish();
    EXPECT_EQ(isOpen(reader), !test.taken) << test.what;
    if (!test.taken) ::close(reader);
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_FALSE(work.closeIfLast(pipeEnds[0])) << "a pipe";
  work.finish();
  EXPECT_TRUE(isOpen(pipeEnds[0]));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(BackgroundWorkTest, ItsThreadLeavesSignalsToTheMainThreadAndEndsAtFinish) {
  ScratchDirectory scratch;
  // The signals the program handles or that stop and continue it.
  std::uint64_t handled = 0;
  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE, SIGURG, SIGWINCH}) {
    handled |= std::uint64_t{1} << (signal - 1);
  }
  auto blockingAll = [&] {
    std::size_t count = 0;
    for (std::uint64_t mask : otherThreadsBlocked()) {
      count += (mask & handled) == handled ? 1 : 0;
    }
    return count;
  };
  const std::size_t before = otherThreadsBlocked().size();
  const std::size_t blockingBefore = blockingAll();
  int fd = makeFile("written", 1 << 20);
  {
    BackgroundWork work(BackgroundWork::Threading::Always);
    work.startWriteBack(fd, 0, 1 << 20);
    EXPECT_EQ(otherThreadsBlocked().size(), before + 1);
    EXPECT_EQ(blockingAll(), blockingBefore + 1);
    work.finish();
    EXPECT_EQ(otherThreadsBlocked().size(), before);
    // A job after finish() starts the thread again.
    work.startWriteBack(fd, 0, 1 << 20);
  }
  EXPECT_EQ(otherThreadsBlocked().size(), before);
  // The writeback worked on a duplicate: the caller's descriptor and bytes
  // are as they were.
  ASSERT_TRUE(isOpen(fd));
  char byte = 0;
  EXPECT_EQ(::pread(fd, &byte, 1, (1 << 20) - 1), 1);
  EXPECT_EQ(byte, 'x');
  ::close(fd);
}

// Pinned to one processor, the process starts the writeback in line: no
// thread starts for it, and the caller's descriptor stays as it was. A large
// file whose last name is gone is still closed on the thread, as its close
// waits for the disk. With more processors allowed again, the next
// writeback after finish() goes to the thread.
TEST(BackgroundWorkTest, OnOneProcessorStartsTheWriteBackInLine) {
  ScratchDirectory scratch;
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t threads = otherThreadsBlocked().size();
  BackgroundWork work;
  int writer = makeFile("file", 2 << 20);
  work.startWriteBack(writer, 0, 2 << 20);
  EXPECT_EQ(otherThreadsBlocked().size(), threads);
  EXPECT_TRUE(isOpen(writer));
  int reader = ::open("file", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::unlink("file"), 0);
  EXPECT_TRUE(work.closeIfLast(reader));
  EXPECT_EQ(otherThreadsBlocked().size(), threads + 1);
  work.finish();
  EXPECT_FALSE(isOpen(reader));
  EXPECT_EQ(otherThreadsBlocked().size(), threads);

  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) > 1) {
    work.startWriteBack(writer, 0, 2 << 20);
    EXPECT_EQ(otherThreadsBlocked().size(), threads + 1);
    work.finish();
  }
  ::close(writer);
}

}  // namespace
}  // namespace grpsift::platform
