// Finding a byte in a short stretch of a read buffer, a line of mail: a
// call of memchr costs more than the search itself for a line of 70 bytes,
// so the search looks at many bytes at a time in the caller's own loop.
#ifndef GRPSIFT_TEXTIO_BYTE_SCAN_H_
#define GRPSIFT_TEXTIO_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grpsift {

namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// A high bit in every byte of `word` that is 0; the lowest one is exact
// (a borrow can only mark bytes above a 0 byte).
inline std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}

}  // namespace byte_scan

// The offset of the first byte of `bytes` from `at` on that is `a` or `b`,
// or bytes.size(): sixteen bytes at a time where the processor compares
// them in one step (the last sixteen in one more step, over bytes already
// looked at), else eight at a time, then one by one.
inline std::size_t findEitherFrom(std::string_view bytes, std::size_t at,
                                  char a, char b) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
#if defined(__SSE2__)
  const __m128i wideA = _mm_set1_epi8(a);
  const __m128i wideB = _mm_set1_epi8(b);
  const auto hitsAt = [&](std::size_t from) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(block, wideA), _mm_cmpeq_epi8(block, wideB))));
  };
  for (; at + 16 <= size; at += 16) {
    if (const unsigned hits = hitsAt(at); hits != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(hits));
    }
  }
  if (at < size && size >= 16) {
    // The bytes before `at` in the last block are not the search's.
    const std::size_t last = size - 16;
    const unsigned hits = hitsAt(last) & (~0u << (at - last));
    return hits != 0 ? last + static_cast<std::size_t>(std::countr_zero(hits))
                     : size;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t wantA =
        byte_scan::kOnes * static_cast<unsigned char>(a);
    const std::uint64_t wantB =
        byte_scan::kOnes * static_cast<unsigned char>(b);
    for (; at + 8 <= size; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + at, 8);
      const std::uint64_t hits = byte_scan::zeroBytes(word ^ wantA) |
                                 byte_scan::zeroBytes(word ^ wantB);
      if (hits != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(hits) / 8);
      }
    }
  }
  for (; at < size; ++at) {
    if (data[at] == a || data[at] == b) return at;
  }
  return size;
}

// The offset of the first byte of `bytes` that is `a` or `b`, or
// bytes.size() when there is none.
inline std::size_t findEither(std::string_view bytes, char a, char b) {
  return findEitherFrom(bytes, 0, a, b);
}

// The offset of the first `byte` in `bytes`, or bytes.size(). Past the
// length of a line, memchr's wide steps are worth its call.
inline std::size_t findByte(std::string_view bytes, char byte) {
  constexpr std::size_t kShort = 128;
  if (bytes.size() <= kShort) return findEither(bytes, byte, byte);
  const std::size_t found = findEither(bytes.substr(0, kShort), byte, byte);
  if (found < kShort) return found;
  const void* at =
      std::memchr(bytes.data() + kShort, byte, bytes.size() - kShort);
  return at == nullptr ? bytes.size()
                       : static_cast<std::size_t>(static_cast<const char*>(at) -
                                                  bytes.data());
}

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_BYTE_SCAN_H_
