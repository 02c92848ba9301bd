/*
 * Finds where the closing run of marks begins by reading blocks of up to 4096 bytes from the end
 * towards the front until another byte turns up.
 */
#include "textio/end_mark.h"

#include <algorithm>

namespace grpsift {

platform::Result<std::int64_t> trailingMarkStart(platform::File& file,
                                                 std::int64_t size) {
  char chunk[4096];
  std::int64_t start = size;
  while (start > 0) {
    std::int64_t from = std::max<std::int64_t>(
        0, start - static_cast<std::int64_t>(sizeof chunk));
    std::size_t want = static_cast<std::size_t>(start - from);
    if (platform::ErrorCode code = file.seek(from); code != platform::kOk) {
      return {0, code};
    }
    std::size_t got = 0;
    while (got < want) {
      auto result = file.read(chunk + got, want - got);
      if (!result.ok()) return {0, result.error};
      if (result.value == 0) break;
      got += result.value;
    }
    if (got < want) return {start, platform::kOk};  // shrank under us
    std::size_t i = want;
    while (i > 0 && chunk[i - 1] == kEndMark) --i;
    start = from + static_cast<std::int64_t>(i);
    // A block of marks only leaves i at 0 and the search goes on. With 4 bytes before 5000 marks,
    // the second block holds 908 bytes and start becomes 4.
    if (i > 0) break;
  }
  return {start, platform::kOk};
}

}  // namespace grpsift
