// Putting a new copy of a file in the old one's place while other programs
// may still append to the old one: a downloader that opens "mail.dlu",
// appends a message and closes it while a pass is copying the file.
//
// Nothing here raises: the operation returns its failure code.
#ifndef GRPSIFT_TEXTIO_REPLACE_KEEPING_APPENDS_H_
#define GRPSIFT_TEXTIO_REPLACE_KEEPING_APPENDS_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace grpsift {

// How far a reading of a file went: which file it was, and the offset where
// the data it read ended (where the file's end mark began, or a limit).
struct ReadExtent {
  platform::FileId file;
  std::int64_t end = 0;
};

// Puts the file `from` in the place of `to` in one step (Platform::
// replaceFile), after carrying to the end of `from`, unchanged, whatever the
// file under `to` holds beyond `read`: the bytes appended to it since it
// was read (the end marks that stood at `read.end` passed over), or all of
// it when another file has taken its place or it was cut. Once the carried
// bytes are on the disk, a handle open for writing on the old file
// (File::otherWriters) is waited for, up to two seconds, what it writes
// carried meanwhile; when one is still open then, nothing is replaced
// (ReplaceOutcome::heldOpen). The length is looked at again just before the
// replace, and after it, through a handle held across it, until no handle
// is open for writing on the old file (for up to two seconds, or a few
// milliseconds where the system cannot tell): bytes written by a program
// that opened the old file in the moment before the replace are appended to
// the new one, at its end as it is then. Without `read` (or with no file
// under `to`) it is a plain replace.

// What became of a replace, beyond its failure code.
struct ReplaceOutcome {
  // `from` has taken the place of `to`; a failure after that leaves it so.
  bool replaced = false;
  // Not replaced, without a failure: another program held `to` open for
  // writing through the whole wait before the replace.
  bool heldOpen = false;
};

// Returns the offset in the new file where the carried bytes begin, or -1
// when nothing was carried. A failure before the replace leaves `to` as it
// was (and `from` with what was carried so far); one after it leaves the
// replace done. `outcome`, when given, tells which.
platform::Result<std::int64_t> replaceKeepingAppends(
    platform::Platform& platform, std::string_view from, std::string_view to,
    const ReadExtent* read, ReplaceOutcome* outcome = nullptr);

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_REPLACE_KEEPING_APPENDS_H_
