// The end-of-file mark of DOS text files: a run of 0x1A bytes at the end of
// a file. Mail is read up to where that run begins, and an append writes
// over it.
#ifndef GRPSIFT_TEXTIO_END_MARK_H_
#define GRPSIFT_TEXTIO_END_MARK_H_

#include <cstdint>

#include "platform/platform.h"

namespace grpsift {

inline constexpr char kEndMark = '\x1a';

// Where the run of 0x1A bytes that ends `file` (of `size` bytes) begins;
// `size` when the file does not end in 0x1A. Reads the tail backwards, so a
// long file costs one small read. The file position is left anywhere.
platform::Result<std::int64_t> trailingMarkStart(platform::File& file,
                                                 std::int64_t size);

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_END_MARK_H_
