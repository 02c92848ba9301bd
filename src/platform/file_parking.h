// Descriptors of regular files that were closed, kept open for the next open
// of the same name: the sorting pass closes and opens the work file twice
// for each message that spills out of memory, and each pass opens the mail
// files anew; an open, its fstat and the close cost more than a message's
// bytes. An open finds its parked descriptor only when the name still leads
// to the same file (the lstat of resolving the name tells), and deleting,
// renaming or changing the directory closes them all. Only on file systems
// whose close() cannot fail: elsewhere (network file systems) close() may be
// where a write failure shows, so it stays where the channel closes.
#ifndef GRPSIFT_PLATFORM_FILE_PARKING_H_
#define GRPSIFT_PLATFORM_FILE_PARKING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace grpsift::platform {

class BackgroundWork;

class FileParking {
 public:
  struct Entry {
    std::string path;
    int fd = -1;
    FileId id;
    bool readable = false;
    bool writable = false;
  };

  // A read-only descriptor whose close frees its file is closed by
  // `background`.
  explicit FileParking(std::shared_ptr<BackgroundWork> background)
      : background_(std::move(background)) {}
  ~FileParking() { closeAll(); }
  FileParking(const FileParking&) = delete;
  FileParking& operator=(const FileParking&) = delete;

  // The parked descriptor of `path` when it is the file `id` and allows
  // writing if `write`; it is no longer parked then.
  std::optional<Entry> take(const std::string& path, const FileId& id,
                            bool write);

  // Keeps the descriptor open; false when it is not kept (the caller closes
  // it then).
  bool park(Entry entry);

  void closeAll();

  // The first failure of a close of a descriptor that allowed writing since
  // the last call, 0 when none: a file system where close() reports the
  // failure of an earlier write is one where nothing is parked, but should
  // one ever fail, the flush before the next replace reports it.
  ErrorCode takeCloseFailure() {
    ErrorCode failure = closeFailure_;
    closeFailure_ = kOk;
    return failure;
  }

  // For the platform's end: later closes close at once.
  void disable() {
    closeAll();
    enabled_ = false;
  }

 private:
  // More than the group files and the work file together.
  static constexpr std::size_t kMaxParked = 32;

  bool closeCannotFail(int fd, std::uint64_t device);
  void release(const Entry& entry);

  std::shared_ptr<BackgroundWork> background_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::uint64_t, bool>> devices_;
  bool enabled_ = true;
  ErrorCode closeFailure_ = kOk;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_FILE_PARKING_H_
