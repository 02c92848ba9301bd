// A program that appends to "mail.dlu" without taking the mail directory's
// lock races with the replace: bytes it writes after the last look at the
// old file's length would go with the old file. So the looks go on after the
// replace, through a handle of the old file held across it: a writer that
// opened the old file before the replace may write to it until it closes
// it, and the old file is let go only once no handle is open for writing on
// it (or, where the system cannot tell, after a few more looks). A writer
// that holds the old file open when the replace is due is waited for before
// it; one that still holds it after the wait keeps its file: the replace is
// not done. Writers that take the mail directory's lock never race.
#include "textio/replace_keeping_appends.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "textio/end_mark.h"

namespace grpsift {

using platform::ErrorCode;
using platform::File;
using platform::FileAccess;
using platform::kOk;

namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;
// How long the old file is watched after the replace while a handle is open
// for writing on it: a downloader appends a message and closes within
// moments. Where the system cannot tell, a few looks.
constexpr int kWriterWaitMilliseconds = 2000;
constexpr int kUntoldWaitMilliseconds = 10;

// Carries what the old file grows by to the end of another file, a piece at
// a time.
class Carrier {
 public:
  // `old` holds the bytes up to `carried` already; with `skipMarks` the end
  // marks that stood there are passed over.
  Carrier(platform::Platform& platform, File& old, std::int64_t carried,
          bool skipMarks)
      : platform_(platform),
        old_(old),
        carried_(carried),
        skipping_(skipMarks) {}

  // Appends to the file `target` what the old file holds beyond what was
  // carried. Marks alone are not carried, nor counted as carried: an append
  // that starts over them (as this program's own does) writes there.
  ErrorCode carry(std::string_view target) {
    auto size = old_.size();
    if (!size.ok()) return size.error;
    if (size.value <= carried_) return kOk;
    if (ErrorCode code = old_.seek(carried_); code != kOk) return code;
    std::unique_ptr<File> out;
    std::int64_t at = carried_;
    while (at < size.value) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(size.value - at, kChunk));
      auto got = old_.read(buffer_.data(), want);
      if (!got.ok()) return got.error;
      if (got.value == 0) break;  // cut in the meantime
      at += static_cast<std::int64_t>(got.value);
      const std::size_t first = skipMarks(got.value);
      if (first == got.value) continue;
      if (ErrorCode code =
              append(target, out, buffer_.data() + first, got.value - first);
          code != kOk) {
        return code;
      }
    }
    if (!out) return kOk;
    carried_ = at;
    return out->close();
  }

  std::int64_t carriedAt() const { return carriedAt_; }

 private:
  // The place of the first byte in the `length` just read that is carried:
  // while skipping, past the end marks that lead it (all `length` when it
  // holds marks only); skipping stops at the first other byte.
  std::size_t skipMarks(std::size_t length) {
    if (!skipping_) return 0;
    std::size_t first = 0;
    while (first < length && buffer_[first] == kEndMark) ++first;
    if (first < length) skipping_ = false;
    return first;
  }

  // Writes to `out`, opened on `target` for appending at the first write;
  // the target's length then is where the carried bytes begin, the first
  // time anything is carried.
  ErrorCode append(std::string_view target, std::unique_ptr<File>& out,
                   const char* bytes, std::size_t length) {
    if (!out) {
      auto opened = platform_.openFile(target, FileAccess::Append);
      if (!opened.ok()) return opened.error;
      out = std::move(opened.value);
      if (carriedAt_ < 0) {
        auto size = out->size();
        if (!size.ok()) return size.error;
        carriedAt_ = size.value;
      }
    }
    return out->write(bytes, length);
  }

  platform::Platform& platform_;
  File& old_;
  std::int64_t carried_;
  bool skipping_;
  std::int64_t carriedAt_ = -1;
  std::vector<char> buffer_ = std::vector<char>(kChunk);
};

// Waits, up to kWriterWaitMilliseconds, for the other writers holding the
// old file open to let go, carrying to `from` what they write meanwhile.
// Tells whether they did; false when one still holds it after the wait.
platform::Result<bool> awaitWritersGone(platform::Platform& platform, File& old,
                                        Carrier& carrier,
                                        std::string_view from) {
  for (int waited = 0;; ++waited) {
    auto writers = old.otherWriters();
    if (!writers.ok()) return {false, writers.error};
    if (writers.value != platform::Writers::Some) return {true, kOk};
    if (waited >= kWriterWaitMilliseconds) return {false, kOk};
    if (ErrorCode code = carrier.carry(from); code != kOk) return {false, code};
    platform.sleepMilliseconds(1);
  }
}

// After the replace: a writer that opened the old file in the moment before
// it writes to it until it lets go. Writers seen to have let go have written
// all they will, and what they wrote is carried to `to` after that; the
// watch ends there, or when the wait runs out (a few looks where the system
// cannot tell).
ErrorCode carryLateWrites(platform::Platform& platform, File& old,
                          Carrier& carrier, std::string_view to) {
  for (int waited = 0;; ++waited) {
    auto writers = old.otherWriters();
    ErrorCode code = writers.error;
    if (code == kOk) code = carrier.carry(to);
    if (code != kOk || writers.value == platform::Writers::None) return code;
    const int limit = writers.value == platform::Writers::Some
                          ? kWriterWaitMilliseconds
                          : kUntoldWaitMilliseconds;
    if (waited >= limit) return kOk;
    platform.sleepMilliseconds(1);
  }
}

}  // namespace

platform::Result<std::int64_t> replaceKeepingAppends(
    platform::Platform& platform, std::string_view from, std::string_view to,
    const ReadExtent* read, ReplaceOutcome* outcome) {
  ReplaceOutcome ignored;
  if (outcome == nullptr) outcome = &ignored;
  *outcome = {};
  auto plainReplace = [&] {
    const ErrorCode code = platform.replaceFile(from, to);
    outcome->replaced = code == kOk;
    return platform::Result<std::int64_t>{-1, code};
  };
  if (read == nullptr) return plainReplace();
  auto opened = platform.openFile(to, FileAccess::Read);
  if (!opened.ok() && opened.error != platform::kFileNotFound) {
    return {-1, opened.error};
  }
  if (!opened.ok() || opened.value->isDevice()) return plainReplace();
  File& old = *opened.value;
  auto size = old.size();
  if (!size.ok()) return {-1, size.error};
  // Another file in its place, or one cut shorter than what was read: all of
  // it is new to this reading.
  const bool same = old.id() == read->file && size.value >= read->end;
  Carrier carrier(platform, old, same ? read->end : 0, same);
  if (ErrorCode code = carrier.carry(from); code != kOk) return {-1, code};
  if (ErrorCode code = platform.syncFiles(); code != kOk) return {-1, code};
  // A writer holding the old file open may write to it at any moment, also
  // after the replace, where its bytes would go with the old file: the
  // replace waits for it to let go, carrying what it writes meanwhile. One
  // that still holds it then keeps its file as it is, unreplaced.
  auto gone = awaitWritersGone(platform, old, carrier, from);
  if (!gone.ok()) return {-1, gone.error};
  if (!gone.value) {
    outcome->heldOpen = true;
    return {-1, kOk};
  }
  // Once more just before the replace; what this adds is flushed by it.
  if (ErrorCode code = carrier.carry(from); code != kOk) return {-1, code};
  if (ErrorCode code = platform.replaceFile(from, to); code != kOk) {
    return {-1, code};
  }
  outcome->replaced = true;
  const ErrorCode late = carryLateWrites(platform, old, carrier, to);
  const ErrorCode closed = old.close();
  return {carrier.carriedAt(), late != kOk ? late : closed};
}

}  // namespace grpsift
