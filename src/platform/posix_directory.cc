#include "platform/posix_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace grpsift::platform {

DIR* openDirectoryListing(const std::string& path, bool keepAccessTimes) {
  if (!keepAccessTimes) return ::opendir(path.c_str());
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  // Only the owner (or a privileged user) may ask for it.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return nullptr;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return listing;
}

}  // namespace grpsift::platform
