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
    }
  }
  EXPECT_EQ(findByte(std::string_view(), '\r'), 0u);
}

}  // namespace
}  // namespace grpsift
