// The one place where errno becomes a failure code of the program.
#ifndef GRPSIFT_PLATFORM_POSIX_ERROR_H_
#define GRPSIFT_PLATFORM_POSIX_ERROR_H_

#include "platform/platform.h"

namespace grpsift::platform {

// What the failed call was working on; the same errno means different things
// for a file, a device and a rename.
enum class ErrnoTarget {
  File,
  Device,
  // Renaming: a refusal is "File already exists", as on DOS.
  Rename,
};

// `directoryMissing`: ENOENT came from a directory on the way, not from the
// file itself. EINTR is not mapped here: the callers retry it.
ErrorCode errorFromErrno(int error, ErrnoTarget target,
                         bool directoryMissing = false);

// errorFromErrno of errno as the call that just failed left it.
ErrorCode errnoCode(ErrnoTarget target, bool directoryMissing = false);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_POSIX_ERROR_H_
