#include "mail/decided_span.h"

#include <bit>
#include <utility>

#include "mail/header_line.h"
#include "textio/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grpsift {
namespace {

constexpr std::string_view kLf = "\n";
constexpr std::string_view kCrLf = "\r\n";

// Whether the CR at `cr` ends its line with an LF and the line behind it
// begins with neither "." nor "Cc:": then it goes out as it is, and its
// start needs no step.
bool goesOnPlainAfter(std::string_view window, std::size_t cr) {
  if (cr + 2 >= window.size() || window[cr + 1] != '\n') return false;
  const std::string_view next = window.substr(cr + 2);
  if (next[0] == '.') return false;
  // "Cc:" needs its three bytes to be told from other lines.
  return next[0] != kCcPrefix.front() ||
         (next.size() >= kPrefixLength && !needsCcRewrite(next));
}

// The first CR from `at` on that goesOnPlainAfter may not pass, or
// window.size(): where the processor compares sixteen bytes in one step,
// the CRs of a block with an LF behind them and a line behind that which
// begins with neither "." nor "C" are passed over together, not a search
// for each; a body line costs a few steps, not a search and its set-up.
std::size_t firstCrToLookAt(std::string_view window, std::size_t at) {
#if defined(__SSE2__)
  const char* data = window.data();
  const auto wide = [](char byte) { return _mm_set1_epi8(byte); };
  const auto block = [&](std::size_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
  };
  // Each block's CRs, the bytes behind them and the bytes behind those.
  for (; at + 18 <= window.size(); at += 16) {
    const __m128i cr = _mm_cmpeq_epi8(block(at), wide('\r'));
    const __m128i lf = _mm_cmpeq_epi8(block(at + 1), wide('\n'));
    const __m128i next = block(at + 2);
    const __m128i looked =
        _mm_or_si128(_mm_cmpeq_epi8(next, wide('.')),
                     _mm_cmpeq_epi8(next, wide(kCcPrefix.front())));
    const auto stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(_mm_andnot_si128(looked, lf), cr)));
    if (stops != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(stops));
    }
  }
#endif
  return at + findByte(window.substr(at), '\r');
}

}  // namespace

DecidedSpan::Step DecidedSpan::next(std::string_view window, bool dataEnds) {
  std::size_t at = 0;
  Step step;
  for (;;) {
    switch (where_) {
      case Where::LineStart:
        if (atLineStart(window, at, dataEnds, step)) return step;
        break;
      case Where::InLine:
        if (inLine(window, at, dataEnds, step)) return step;
        break;
      case Where::AfterCr:
        if (afterCr(window, at, dataEnds, step)) return step;
        break;
    }
  }
}

bool DecidedSpan::atLineStart(std::string_view window, std::size_t& at,
                              bool dataEnds, Step& step) {
  const std::string_view line = window.substr(at);
  // "Cc:" and ".", CR need three bytes to be told from other lines.
  if (line.size() < kPrefixLength && !dataEnds) {
    step = Step::readMore(at);
    return true;
  }
  if (line.empty()) {
    step = Step::copy(at);
    return true;
  }
  if (line[0] == '.') {
    if (line.size() == 1) {
      // The input's last line, without a line end.
      step = Step::endMessage(at + 1, kCrLf);
      return true;
    }
    if (line[1] == '\r') {
      at += 2;
      dotLine_ = true;
      where_ = Where::AfterCr;
      return false;
    }
  }
  where_ = Where::InLine;
  if (!needsCcRewrite(line)) return false;
  step = Step::rewrite(at, kCcRewritten, kCcPrefix.size());
  return true;
}

bool DecidedSpan::inLine(std::string_view window, std::size_t& at,
                         bool dataEnds, Step& step) {
  std::size_t cr = firstCrToLookAt(window, at);
  // Most lines: passed over here, without a step of their own.
  while (goesOnPlainAfter(window, cr)) cr = firstCrToLookAt(window, cr + 2);
  if (cr < window.size()) {
    at = cr + 1;
    where_ = Where::AfterCr;
    return false;
  }
  if (dataEnds) {
    // The input's last line, without a line end.
    where_ = Where::LineStart;
    step = Step::copy(window.size(), kCrLf);
  } else {
    step = Step::readMore(window.size());
  }
  return true;
}

bool DecidedSpan::afterCr(std::string_view window, std::size_t& at,
                          bool dataEnds, Step& step) {
  if (at == window.size() && !dataEnds) {
    step = Step::readMore(at);
    return true;
  }
  const bool lineFeed = at < window.size() && window[at] == '\n';
  if (lineFeed) ++at;
  where_ = Where::LineStart;
  const bool ended = std::exchange(dotLine_, false);
  if (!lineFeed) {
    // A CR without its LF is written CR LF: it ended a line.
    step = ended ? Step::endMessage(at, kLf) : Step::copy(at, kLf);
    return true;
  }
  if (!ended) return false;
  step = Step::endMessage(at);
  return true;
}

}  // namespace grpsift
