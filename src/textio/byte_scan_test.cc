#include "textio/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace grpsift {
namespace {

// Every length up to past the wide steps and past the short reach of
// findByte, the sought bytes at every place or nowhere, among bytes that a
// step of several bytes at once could take for them (their neighbours, the
// high bit, 0).
TEST(ByteScanTest, FindsWhatALoopOverTheBytesFinds) {
  const std::string fillers = {'\r' ^ 1, ':' ^ 1, '\0', '\x80', '\xff', 'x'};
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t hit = 0; hit <= length; ++hit) {
      std::string bytes(length, 'x');
      for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = fillers[(i * 7 + length) % fillers.size()];
      }
      // A second hit behind the first must not be found instead.
      if (hit < length) bytes[hit] = hit % 2 == 0 ? '\r' : ':';
      if (hit + 1 < length) bytes[hit + 1] = ' ';
      const std::string_view view(bytes);
      const std::size_t either = view.find_first_of(std::string_view(": "));
      const std::size_t cr = view.find('\r');
      EXPECT_EQ(findEither(view, ':', ' '),
                either == std::string_view::npos ? length : either)
          << length << " " << hit;
      EXPECT_EQ(findByte(view, '\r'),
                cr == std::string_view::npos ? length : cr)
          << length << " " << hit;
      // From a later start, the bytes before it are passed over.
      for (std::size_t from : {std::size_t{1}, std::size_t{9}, hit + 1}) {
        if (from > length) continue;
        const std::size_t later = view.find_first_of(": ", from);
        EXPECT_EQ(findEitherFrom(view, from, ':', ' '),
                  later == std::string_view::npos ? length : later)
            << length << " " << hit << " from " << from;
      }
    }
  }
  EXPECT_EQ(findByte(std::string_view(), '\r'), 0u);
}

}  // namespace
}  // namespace grpsift
