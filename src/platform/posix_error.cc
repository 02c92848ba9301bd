#include "platform/posix_error.h"

#include <cerrno>

namespace grpsift::platform {

ErrorCode errorFromErrno(int error, ErrnoTarget target, bool directoryMissing) {
  const bool device = target == ErrnoTarget::Device;
  switch (error) {
    case ENOENT:
      // A device that is not there is unavailable rather than "not found".
      if (device) return kDeviceUnavailable;
      return directoryMissing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY:
      return target == ErrnoTarget::Rename ? kFileAlreadyExists
                                           : kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EEXIST:
      return kFileAlreadyExists;
    case EXDEV:
      return kRenameAcrossDisks;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EIO:
    case EPIPE:
      return kDeviceIoError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENAMETOOLONG:
    case EILSEQ:
      return kBadFileName;
    case EBUSY:
    case ETXTBSY:
      return target == ErrnoTarget::Rename ? kFileAlreadyExists
                                           : kPermissionDenied;
    default:
      // What a device reports is its fault; for a file system object the
      // closest DOS meaning is that access was refused.
      switch (target) {
        case ErrnoTarget::Device:
          return kDeviceIoError;
        case ErrnoTarget::Rename:
          return kFileAlreadyExists;
        case ErrnoTarget::File:
          return kPathFileAccessError;
      }
      return kPathFileAccessError;
  }
}

ErrorCode errnoCode(ErrnoTarget target, bool directoryMissing) {
  return errorFromErrno(errno, target, directoryMissing);
}

}  // namespace grpsift::platform
