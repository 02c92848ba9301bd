// For tests of what the system refuses an ordinary user (a read-only file, a
// directory that may not be entered): root passes every such check, and the
// suite often runs as root (in CI, in containers). asUnprivilegedUser runs a
// test's body as a user without privileges whoever runs the suite, so those
// paths are tried everywhere and never skipped.
#ifndef GRPSIFT_PLATFORM_UNPRIVILEGED_USER_H_
#define GRPSIFT_PLATFORM_UNPRIVILEGED_USER_H_

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace grpsift::platform {

namespace unprivileged_detail {

// Gives the current directory and everything in it to `uid` and `gid`, as if
// that user had made it: the body works in the test's scratch directory.
inline bool giveCurrentDirectory(uid_t uid, gid_t gid) {
  if (::chown(".", uid, gid) != 0) return false;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(".", error);
       !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
  }
  return !error;
}

}  // namespace unprivileged_detail

// Run by an ordinary user, `body` runs in line. Run by root, it runs in a
// forked child that has first given the current directory (with what it
// holds) to the user "nobody" and then given up root for good; a failure in
// the body is printed by the child and fails the test here. The body must
// not rely on what it changes in memory: only the files stay.
template <class F>
void asUnprivilegedUser(F&& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool dropped = unprivileged_detail::giveCurrentDirectory(uid, gid) &&
                         ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 &&
                         ::setuid(uid) == 0 && ::setuid(0) != 0 &&
                         ::geteuid() == uid;
    if (!dropped) {
      ADD_FAILURE() << "root could not become user " << uid;
    } else {
      body();
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as user " << uid << " failed";
  // The scratch directory is root's again, for whatever the test does next.
  unprivileged_detail::giveCurrentDirectory(0, 0);
}

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_UNPRIVILEGED_USER_H_
