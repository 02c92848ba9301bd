#include "mail/decided_span.h"

#include "mail/header_line.h"
#include "textio/byte_scan.h"

namespace grpsift {

DecidedSpan::Step DecidedSpan::next(std::string_view window, bool dataEnds) {
  const char* bytes = window.data();
  const std::size_t size = window.size();
  std::size_t at = 0;
  for (;;) {
    switch (where_) {
      case Where::AfterCr: {
        if (at == size && !dataEnds) return {at, {}, 0, false, true};
        const bool lineFeed = at < size && bytes[at] == '\n';
        if (lineFeed) ++at;
        where_ = Where::LineStart;
        const bool ended = dotLine_;
        dotLine_ = false;
        // A CR without its LF is written CR LF: it ended a line.
        if (!lineFeed) return {at, "\n", 0, ended, false};
        if (ended) return {at, {}, 0, true, false};
        break;
      }
      case Where::LineStart: {
        const std::size_t left = size - at;
        // "Cc:" and ".", CR need three bytes to be told from other lines.
        if (left < kPrefixLength && !dataEnds) {
          return {at, {}, 0, false, true};
        }
        if (left == 0) return {at, {}, 0, false, false};
        if (bytes[at] == '.') {
          if (left == 1) {
            // The input's last line, without a line end.
            return {at + 1, "\r\n", 0, true, false};
          }
          if (bytes[at + 1] == '\r') {
            at += 2;
            dotLine_ = true;
            where_ = Where::AfterCr;
            break;
          }
        }
        where_ = Where::InLine;
        if (needsCcRewrite(window.substr(at))) {
          return {at, kCcRewritten, kCcPrefix.size(), false, false};
        }
        break;
      }
      case Where::InLine: {
        std::size_t cr = at + findByte(window.substr(at), '\r');
        // Most lines end in CR LF before a line that begins with neither
        // "." nor "C", which goes out as it is: its start needs no step.
        while (cr + 2 < size && bytes[cr + 1] == '\n' && bytes[cr + 2] != '.' &&
               bytes[cr + 2] != kCcPrefix.front()) {
          at = cr + 2;
          cr = at + findByte(window.substr(at), '\r');
        }
        if (cr == size) {
          if (!dataEnds) return {size, {}, 0, false, true};
          // The input's last line, without a line end.
          where_ = Where::LineStart;
          return {size, "\r\n", 0, false, false};
        }
        at = cr + 1;
        where_ = Where::AfterCr;
        break;
      }
    }
  }
}

}  // namespace grpsift
