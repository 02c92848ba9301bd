/*
 * Holds the descriptors of closed files for reuse, in the order they were parked. park() takes one
 * over only while parking is enabled and its file system is in a fixed list; take() removes the
 * entry and hands the descriptor to the caller. Those not taken again end in release(), which
 * remembers the first failed close of a writable one.
 */
#include "platform/file_parking.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/background_work.h"
#include "platform/posix_error.h"

namespace grpsift::platform {

std::optional<FileParking::Entry> FileParking::take(const std::string& path,
                                                    const FileId& id,
                                                    bool write) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id && it->path == path && (it->writable || !write)) {
      Entry entry = std::move(*it);
      entries_.erase(it);
      return entry;
    }
  }
  return std::nullopt;
}

bool FileParking::park(Entry entry) {
  if (!enabled_ || !closeCannotFail(entry.fd, entry.id.device)) return false;
  // A path has at most one entry, the newest. Removing the old one before the size check means
  // that a full list loses no other entry for it.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path == entry.path) {
      release(*it);
      entries_.erase(it);
      break;
    }
  }
  if (entries_.size() == kMaxParked) {
    // The front entry has been parked longest.
    release(entries_.front());
    entries_.erase(entries_.begin());
  }
  entries_.push_back(std::move(entry));
  return true;
}

void FileParking::closeAll() {
  for (const Entry& entry : entries_) release(entry);
  entries_.clear();
}

void FileParking::release(const Entry& entry) {
  // Only read-only descriptors may go to the background; a writable one is closed here so that its
  // error can be recorded.
  if (!entry.writable && background_ && background_->closeIfLast(entry.fd)) {
    return;
  }
  // Linux releases the descriptor even when close() says EINTR.
  if (::close(entry.fd) != 0 && errno != EINTR && entry.writable &&
      closeFailure_ == kOk) {
    closeFailure_ = errnoCode(ErrnoTarget::File);
  }
}

bool FileParking::closeCannotFail(int fd, std::uint64_t device) {
  for (const auto& [known, local] : devices_) {
    if (known == device) return local;
  }
  // Where a close only drops a reference: the local disk file systems and
  // memory.
  constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0xF2F52010,  // f2fs
      0x01021994,  // tmpfs
  };
  struct statfs info;
  bool local = false;
  if (::fstatfs(fd, &info) == 0) {
    auto type = static_cast<unsigned long>(info.f_type);
    local = std::find(std::begin(kLocal), std::end(kLocal), type) !=
            std::end(kLocal);
  }
  // A failed fstatfs() is remembered as false too, so files of that device are not parked later
  // either.
  devices_.emplace_back(device, local);
  return local;
}

}  // namespace grpsift::platform
