#include "mail/decided_span.h"

#include <utility>

#include "mail/header_line.h"
#include "textio/byte_scan.h"

namespace grpsift {
namespace {

constexpr std::string_view kLf = "\n";
constexpr std::string_view kCrLf = "\r\n";

// Whether the line behind the CR at `cr` ends in CR LF and begins with
// neither "." nor "C", the first byte of "Cc:": then it goes out as it is,
// and its start needs no step.
bool goesOnPlainAfter(std::string_view window, std::size_t cr) {
  return cr + 2 < window.size() && window[cr + 1] == '\n' &&
         window[cr + 2] != '.' && window[cr + 2] != kCcPrefix.front();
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
  std::size_t cr = at + findByte(window.substr(at), '\r');
  // Most lines: passed over here, without a step of their own.
  while (goesOnPlainAfter(window, cr)) {
    const std::size_t next = cr + 2;
    cr = next + findByte(window.substr(next), '\r');
  }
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
