// Listing a directory on POSIX, for the name matching and the wildcard
// search of the platform.
#ifndef GRPSIFT_PLATFORM_POSIX_DIRECTORY_H_
#define GRPSIFT_PLATFORM_POSIX_DIRECTORY_H_

#include <dirent.h>

#include <string>

namespace grpsift::platform {

// opendir(), except that with `keepAccessTimes` the listing leaves the
// directory's access time alone (O_NOATIME) where the system lets this user
// do so; elsewhere it is listed as usual. nullptr with errno set on failure;
// the caller closes it with closedir().
DIR* openDirectoryListing(const std::string& path, bool keepAccessTimes);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_POSIX_DIRECTORY_H_
