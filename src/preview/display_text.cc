#include "preview/display_text.h"

#include <algorithm>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grpsift {

namespace {

constexpr std::string_view kCut = "...";

bool isContinuation(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 && byte <= 0xBF;
}

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The longest start of `text` that takes at most `columns` columns and does
// not end inside a UTF-8 character.
std::string_view headOf(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && isContinuation(text[next])) ++next;
    if (used + 1 > columns) break;
    ++used;
    end = next;
  }
  return text.substr(0, end);
}

// The longest end of `text` that takes at most `columns` columns and does
// not begin inside a UTF-8 character.
std::string_view tailOf(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t start = text.size();
  while (start > 0) {
    std::size_t previous = start - 1;
    while (previous > 0 && isContinuation(text[previous])) --previous;
    if (used + 1 > columns) break;
    ++used;
    start = previous;
  }
  return text.substr(start);
}

}  // namespace

ShownText::ShownText(std::size_t capacity)
    : bytes_(std::make_unique<char[]>(capacity + kSlack)),
      capacity_(capacity + kSlack) {}

void ShownText::grow(std::size_t count) {
  const std::size_t capacity = std::max(2 * capacity_, size_ + count + kSlack);
  // Value-initialised, as the first: the slack is read before it is text.
  auto bytes = std::make_unique<char[]>(capacity);
  std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void ShownText::appendNumber(std::int64_t value, std::size_t columns) {
  if constexpr (std::endian::native == std::endian::little) {
    // Up to eight columns in a word, made from the last digit back over
    // blanks and written in one step: the list numbers every message.
    if (value >= 0 && value < 100000000 && columns <= 8) {
      std::uint64_t word = 0x2020202020202020;
      auto number = static_cast<std::uint64_t>(value);
      std::size_t length = 0;
      do {
        const std::size_t shift = 56 - 8 * length;
        word = (word & ~(std::uint64_t{0xFF} << shift)) |
               (('0' + number % 10) << shift);
        number /= 10;
        ++length;
      } while (number != 0);
      const std::size_t width = std::max(length, columns);
      word >>= 8 * (8 - width);
      std::memcpy(room(8), &word, 8);
      size_ += width;
      return;
    }
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < columns) append(columns - length, ' ');
  append(std::string_view(digits, length));
}

#if defined(__SSE2__)
namespace {

// The block with its control bytes as "?".
__m128i safeBlock(__m128i data) {
  const __m128i control = _mm_or_si128(
      _mm_cmpeq_epi8(_mm_min_epu8(data, _mm_set1_epi8(0x1F)), data),
      _mm_cmpeq_epi8(data, _mm_set1_epi8(0x7F)));
  return _mm_or_si128(_mm_and_si128(control, _mm_set1_epi8('?')),
                      _mm_andnot_si128(control, data));
}

// 1 in the place of each continuation byte (0x80-0xBF: as signed bytes,
// those below 0xC0), 0 elsewhere.
__m128i continuationsIn(__m128i data) {
  return _mm_and_si128(
      _mm_cmplt_epi8(data, _mm_set1_epi8(static_cast<char>(0xC0))),
      _mm_set1_epi8(1));
}

// The places of a block from `first` on (`first` at most 16).
__m128i placesFrom(std::size_t first) {
  const __m128i places =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(first) - 1));
}

// Sums of eight bytes each, in the two halves; a bit count would be a call
// where the processor has no instruction for it.
__m128i sumsOf(__m128i ones) { return _mm_sad_epu8(ones, _mm_setzero_si128()); }

std::size_t totalOf(__m128i sums) {
  return static_cast<std::size_t>(
      _mm_cvtsi128_si32(sums) +
      _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

}  // namespace
#endif

std::size_t ShownText::appendSafe(std::string_view text) {
  const std::size_t size = text.size();
  if (size == 0) return 0;
  const char* const in = text.data();
  char* const out = room(size);
  size_ += size;
#if defined(__SSE2__)
  // Blocks read from the text itself, not from where it is copied: a block
  // read back just after a copy wrote it in smaller pieces waits for them,
  // which took a third of the time here.
  const auto* const from = reinterpret_cast<const __m128i*>(in);
  auto* const to = reinterpret_cast<__m128i*>(out);
  if (size >= 16) {
    __m128i sums = _mm_setzero_si128();
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
      const __m128i data = _mm_loadu_si128(from + at / 16);
      _mm_storeu_si128(to + at / 16, safeBlock(data));
      sums = _mm_add_epi64(sums, sumsOf(continuationsIn(data)));
    }
    if (at < size) {
      // The block that ends with the text, over bytes already done: they
      // come out the same, and are not counted again.
      const std::size_t last = size - 16;
      const __m128i data =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), safeBlock(data));
      sums = _mm_add_epi64(sums, sumsOf(_mm_and_si128(continuationsIn(data),
                                                      placesFrom(at - last))));
    }
    return size - totalOf(sums);
  }
  if (size >= 8) {
    // Its first eight bytes and its last eight, which overlap them.
    const auto* const tail = reinterpret_cast<const __m128i*>(in + size - 8);
    const __m128i data =
        _mm_unpacklo_epi64(_mm_loadl_epi64(from), _mm_loadl_epi64(tail));
    const __m128i safe = safeBlock(data);
    _mm_storel_epi64(to, safe);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size - 8),
                     _mm_unpackhi_epi64(safe, safe));
    // Of the last eight, those also among the first are not counted again.
    const __m128i counted = _mm_or_si128(
        _mm_xor_si128(placesFrom(8), placesFrom(0)), placesFrom(24 - size));
    return size -
           totalOf(sumsOf(_mm_and_si128(continuationsIn(data), counted)));
  }
#endif
  std::size_t continuations = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char byte = in[i];
    out[i] = isControl(byte) ? '?' : byte;
    if (isContinuation(byte)) ++continuations;
  }
  return size - continuations;
}

std::size_t columnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

std::string shown(std::string_view text, std::size_t columns) {
  return shownAround(text, 0, 0, columns);
}

std::size_t appendShown(std::string_view text, std::size_t columns,
                        ShownText& out) {
  return appendShownAround(text, 0, 0, columns, out);
}

std::string shownAround(std::string_view text, std::size_t at,
                        std::size_t length, std::size_t columns) {
  ShownText out(text.size());
  appendShownAround(text, at, length, columns, out);
  return std::string(out.view());
}

std::size_t appendShownAround(std::string_view text, std::size_t at,
                              std::size_t length, std::size_t columns,
                              ShownText& out) {
  // Most texts fit: one count of their columns, no more, decides it.
  if (text.size() <= columns || columnsOf(text) <= columns) {
    return out.appendSafe(text);
  }
  const std::size_t start = out.size();
  columns = std::max(columns, 2 * kCut.size() + 1);
  at = std::min(at, text.size());
  const std::size_t end = std::min(text.size(), at + length);
  // The head alone shows the wanted part when it ends before the cut.
  if (columnsOf(text.substr(0, end)) + kCut.size() <= columns) {
    out.appendSafe(headOf(text, columns - kCut.size()));
    out.append(kCut);
  } else if (std::string_view rest = text.substr(at);
             columnsOf(rest) + kCut.size() <= columns) {
    // Otherwise cut in front, and behind too when the rest is still too
    // long; the wanted part starts a little after the front cut.
    out.append(kCut);
    out.appendSafe(tailOf(text, columns - kCut.size()));
  } else {
    const std::size_t room = columns - 2 * kCut.size();
    const std::size_t lead = std::min<std::size_t>(room / 4, 8);
    std::string_view before = tailOf(text.substr(0, at), lead);
    out.append(kCut);
    out.appendSafe(before);
    out.appendSafe(headOf(rest, room - columnsOf(before)));
    out.append(kCut);
  }
  return columnsOf(out.view().substr(start));
}

std::string tsvField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (isControl(c)) {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace grpsift
