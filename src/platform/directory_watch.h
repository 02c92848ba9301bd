// For tests of the real platform: what happened to the names of the current
// directory, as inotify saw it, so that a test can tell that a name was
// never deleted or moved away, whichever layer would have done it.
#ifndef GRPSIFT_PLATFORM_DIRECTORY_WATCH_H_
#define GRPSIFT_PLATFORM_DIRECTORY_WATCH_H_

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace grpsift::platform {

// Watches the current directory from its making on.
class DirectoryWatch {
 public:
  DirectoryWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(
        ::inotify_add_watch(
            fd_, ".", IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
        0);
  }
  ~DirectoryWatch() { ::close(fd_); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Every event so far as "created NAME", "deleted NAME", "moved from NAME"
  // or "moved to NAME", in order ("events lost" where the queue overflowed).
  std::vector<std::string> events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t count;
    while ((count = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (event->mask & IN_CREATE) seen.push_back("created " + name);
        if (event->mask & IN_DELETE) seen.push_back("deleted " + name);
        if (event->mask & IN_MOVED_FROM) seen.push_back("moved from " + name);
        if (event->mask & IN_MOVED_TO) seen.push_back("moved to " + name);
        if (event->mask & IN_Q_OVERFLOW) seen.push_back("events lost");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_DIRECTORY_WATCH_H_
