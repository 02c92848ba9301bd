/*
 * Keeps a table of append files, each behind its own writer, whose index in the table is the
 * handle callers hold. Opening adds a slot, each append stamps its file from a shared clock, and
 * the stamps decide which file loses its buffer or is closed first. Commits and cut-backs go
 * straight to the file's writer. Closing a file empties its slot without moving the others, so
 * every scan has to pass over null slots.
 */
#include "textio/kept_appends.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "textio/line_writer.h"

namespace grpsift {

using platform::ErrorCode;
using platform::kOk;

struct KeptAppends::Kept {
  std::unique_ptr<LineWriter> writer;
  platform::FileId id;
  std::string name;
  // When it was written last, by the set's clock.
  std::uint64_t lastUse = 0;
};

KeptAppends::KeptAppends(platform::Platform& platform, WrittenFiles& record)
    : platform_(platform), record_(record) {}

KeptAppends::~KeptAppends() { closeAll(); }

int KeptAppends::handleOf(const platform::FileId& id) const {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] && files_[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

bool KeptAppends::empty() const {
  return std::none_of(files_.begin(), files_.end(),
                      [](const auto& kept) { return kept != nullptr; });
}

bool KeptAppends::isOpen(int handle) const {
  return handle >= 0 && static_cast<std::size_t>(handle) < files_.size() &&
         files_[static_cast<std::size_t>(handle)] != nullptr;
}

platform::Result<int> KeptAppends::keep(std::unique_ptr<platform::File> file,
                                        std::string_view name,
                                        const LookBeforeWriting& look,
                                        BeforeFirstChange* gate) {
  auto kept = std::make_unique<Kept>();
  // The id is read here because the file is moved into the writer below.
  kept->id = file->id();
  kept->name = name;
  kept->writer = std::make_unique<LineWriter>(
      std::move(file), WriteMode::Append, buffers_, record_);
  ErrorCode code = kept->writer->start();
  if (code == kOk && look) code = kept->writer->look(look);
  if (code != kOk) {
    // Not armed: the file is closed as it was.
    kept->writer->finish();
    return {-1, code};
  }
  kept->writer->guardFirstChange(gate);
  kept->writer->arm();
  // A handle is never given twice, also after closeOne: a caller may still
  // hold the closed one.
  files_.push_back(std::move(kept));
  return {static_cast<int>(files_.size() - 1), kOk};
}

bool KeptAppends::closeOne(ErrorCode& code) {
  Kept* oldest = nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // A file never appended to still has stamp 0 and so goes first; among equal stamps the lowest
    // handle wins. With stamps 3, 1 and 2, handle 1 is closed.
    if (files_[i] && (!oldest || files_[i]->lastUse < oldest->lastUse)) {
      oldest = files_[i].get();
      at = i;
    }
  }
  if (!oldest) return false;
  code = oldest->writer->finish();
  files_[at].reset();
  return true;
}

ErrorCode KeptAppends::makeRoom(Kept& kept) {
  std::size_t holding = 0;
  Kept* oldest = nullptr;
  for (const auto& other : files_) {
    if (!other || !other->writer->holdsBuffer()) continue;
    ++holding;
    if (!oldest || other->lastUse < oldest->lastUse) oldest = other.get();
  }
  // With 24 buffers held, a 25th file makes the holder with the lowest stamp release its own; with
  // 23 held nothing is released.
  if (holding < kBuffered || !oldest || oldest == &kept) return kOk;
  return oldest->writer->releaseBuffer();
}

ErrorCode KeptAppends::append(int handle, std::string_view bytes) {
  assert(isOpen(handle));
  Kept& kept = *files_[static_cast<std::size_t>(handle)];
  // Stamped before room is made, so this file counts as the latest written.
  kept.lastUse = ++clock_;
  if (!kept.writer->holdsBuffer()) {
    if (ErrorCode code = makeRoom(kept); code != kOk) return code;
  }
  return kept.writer->put(bytes);
}

void KeptAppends::commit(int handle) {
  assert(isOpen(handle));
  files_[static_cast<std::size_t>(handle)]->writer->commit();
}

ErrorCode KeptAppends::cutBack(int handle) {
  assert(isOpen(handle));
  return files_[static_cast<std::size_t>(handle)]->writer->cutBack();
}

ErrorCode KeptAppends::abandonOne(Kept& kept) {
  ErrorCode code = kept.writer->abandon();
  // Returning before the finish leaves the file open in its slot, so that a later call can abandon
  // it again.
  if (code == platform::kInterrupted) return code;
  const std::int64_t whole = kept.writer->wholeLength();
  ErrorCode closed = kept.writer->finish();
  if (code == kOk) return closed;
  auto opened = platform_.openFile(kept.name, platform::FileAccess::Write);
  if (!opened.ok()) return code;
  // The name may stand for another file by now; only the same id may be cut.
  if (opened.value->id() == kept.id) {
    auto size = opened.value->size();
    // The file is only ever shortened: with 100 whole bytes, a size of 130 is cut to 100, while 90
    // stays and the first cut's failure is returned.
    if (size.ok() && size.value > whole &&
        opened.value->truncate(whole) == kOk) {
      code = kOk;
    }
  }
  opened.value->close();
  return code;
}

ErrorCode KeptAppends::closeAll() {
  ErrorCode first = kOk;
  for (auto& kept : files_) {
    if (!kept) continue;
    // Released apart from the finish, so that a failure here can still lead to a cut-back instead
    // of a plain close.
    ErrorCode code = kept->writer->releaseBuffer();
    if (code == platform::kInterrupted) return code;
    if (code == kOk) {
      code = kept->writer->finish();
    } else if (abandonOne(*kept) == platform::kInterrupted) {
      return platform::kInterrupted;
    }
    kept.reset();
    // The release's failure is reported even when the cut-back after it succeeded.
    if (first == kOk) first = code;
  }
  // Handles start at 0 again from here, so none from before may be used.
  files_.clear();
  return first;
}

ErrorCode KeptAppends::abandonAll() {
  ErrorCode first = kOk;
  for (auto& kept : files_) {
    if (!kept) continue;
    ErrorCode code = abandonOne(*kept);
    // Slots done so far are already null, so a repeated call goes on with this file.
    if (code == platform::kInterrupted) return code;
    kept.reset();
    if (first == kOk) first = code;
  }
  files_.clear();
  return first;
}

}  // namespace grpsift
