/*
 * Runs a table of errno values, targets and expected codes through errorFromErrno and compares
 * each result.
 */
#include "platform/posix_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace grpsift::platform {
namespace {

TEST(ErrorFromErrnoTest, GivesTheProgramsCodes) {
  struct Case {
    int error;
    ErrnoTarget target;
    // Matters only for ENOENT on a target other than Device: there it turns 53 into 76.
    bool directoryMissing;
    ErrorCode code;
  };
  using enum ErrnoTarget;
  // In this function File means ErrnoTarget::File, hiding the File class. EINVAL has no case of
  // its own in the switch, so its two rows reach the default branch: 57 for a device, 75 for a
  // file.
  for (const Case& c : std::initializer_list<Case>{
           {ENOENT, File, false, kFileNotFound},
           {ENOENT, File, true, kPathNotFound},
           {ENOENT, Device, false, kDeviceUnavailable},
           {ENOTDIR, File, false, kPathNotFound},
           {EACCES, File, false, kPathFileAccessError},
           {EISDIR, File, false, kPathFileAccessError},
           {EROFS, File, false, kPathFileAccessError},
           {EACCES, Rename, false, kFileAlreadyExists},
           {EEXIST, Rename, false, kFileAlreadyExists},
           {EXDEV, Rename, false, kRenameAcrossDisks},
           {ENOSPC, File, false, kDiskFull},
           {EDQUOT, File, false, kDiskFull},
           {EFBIG, File, false, kDiskFull},
           {EMFILE, File, false, kTooManyFiles},
           {EIO, File, false, kDeviceIoError},
           {EPIPE, Device, false, kDeviceIoError},
           {ENXIO, Device, false, kDeviceUnavailable},
           {ENAMETOOLONG, File, false, kBadFileName},
           {EBUSY, File, false, kPermissionDenied},
           {EINVAL, Device, false, kDeviceIoError},
           {EINVAL, File, false, kPathFileAccessError},
       }) {
    // A mismatch does not stop the loop, so one run reports each wrong row. Rows that share the
    // printed errno differ in their expected code.
    EXPECT_EQ(errorFromErrno(c.error, c.target, c.directoryMissing), c.code)
        << c.error;
  }
}

}  // namespace
}  // namespace grpsift::platform
