#include "preview/display_text.h"

#include <algorithm>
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
  // The digits of the largest value, and a sign.
  constexpr std::size_t kWidest = 20;
  if (value < 0 || columns > kWidest) {
    char digits[kWidest];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < columns) append(columns - length, ' ');
    append(std::string_view(digits, length));
    return;
  }
  // Made right-aligned in a block of blanks, from the last digit back, and
  // copied in one step of a fixed size: the list numbers every message.
  char block[2 * kWidest];
  std::memset(block, ' ', sizeof block);
  char* digit = block + kWidest;
  auto number = static_cast<std::uint64_t>(value);
  do {
    *--digit = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const auto length = static_cast<std::size_t>(block + kWidest - digit);
  const std::size_t width = std::max(length, columns);
  std::memcpy(room(kWidest), block + kWidest - width, kWidest);
  size_ += width;
}

std::size_t ShownText::appendSafe(std::string_view text) {
  // The bytes go in one block, then the control bytes among them are
  // replaced where they stand, and the continuation bytes counted.
  if (text.empty()) return 0;
  char* const bytes = room(text.size());
  std::memcpy(bytes, text.data(), text.size());
  size_ += text.size();
  std::size_t continuations = 0;
#if defined(__SSE2__)
  // Whole blocks, the last one over the slack as well: what it holds there
  // is written over, but not counted.
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i mark = _mm_set1_epi8('?');
  // 0x80-0xBF, as signed bytes: those below -64 (0xC0).
  const __m128i firstLead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i places =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // A count of them in each half, summed in one step (a bit count would
  // be a call where the processor has no instruction for it).
  __m128i counts = _mm_setzero_si128();
  for (std::size_t at = 0; at < text.size(); at += 16) {
    auto* block = reinterpret_cast<__m128i*>(bytes + at);
    const __m128i data = _mm_loadu_si128(block);
    const __m128i control =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(data, below), data),
                     _mm_cmpeq_epi8(data, del));
    _mm_storeu_si128(block, _mm_or_si128(_mm_and_si128(control, mark),
                                         _mm_andnot_si128(control, data)));
    __m128i found = _mm_and_si128(_mm_cmplt_epi8(data, firstLead), one);
    if (const std::size_t left = text.size() - at; left < 16) {
      found = _mm_and_si128(
          found,
          _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left)), places));
    }
    counts = _mm_add_epi64(counts, _mm_sad_epu8(found, _mm_setzero_si128()));
  }
  continuations = static_cast<std::size_t>(
      _mm_cvtsi128_si32(counts) +
      _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts)));
#else
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isControl(bytes[i])) bytes[i] = '?';
    if (isContinuation(bytes[i])) ++continuations;
  }
#endif
  return text.size() - continuations;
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
