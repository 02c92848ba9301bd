#include "mail/sorting_decision.h"

#include "mail/header_line.h"

namespace grpsift {

LineVerdict SortingDecision::lastPiece(std::string_view piece) {
  linePiece(piece);
  inPieces_ = false;
  if (headLength_ < kPrefixLength) {
    // Fewer than three bytes in all: no "Cc:", matched as they are.
    matcher_.scanPiece(scan_, std::string_view(head_, headLength_));
  }
  const LineShape shape = shaper_.shape();
  // As it stands: a leading blank fails the header test, and only a line
  // of one "." ends a message.
  const bool header = shape.leading == 0 && shape.header;
  const bool dot = shape.length == 1 && shape.dot;
  return judge({}, header, dot, header ? matcher_.groupOf(scan_) : 0);
}

std::string_view SortingDecision::rewriteCc(std::string_view line) {
  return rewrittenLine(line, rewritten_);
}

void SortingDecision::linePiece(std::string_view piece) {
  if (!inPieces_) {
    inPieces_ = true;
    shaper_ = LineShaper();
    scan_ = GroupMatcher::Scan();
    headLength_ = 0;
  }
  shaper_.feed(piece);
  // The matcher sees the line as the header test leaves it: "Cc:" made
  // "CC:", which needs its first three bytes.
  while (headLength_ < kPrefixLength && !piece.empty()) {
    head_[headLength_++] = piece.front();
    piece.remove_prefix(1);
    if (headLength_ == kPrefixLength) {
      const std::string_view head(head_, kPrefixLength);
      matcher_.scanPiece(scan_, needsCcRewrite(head) ? kCcRewritten : head);
    }
  }
  if (!piece.empty()) matcher_.scanPiece(scan_, piece);
}

}  // namespace grpsift
