#include "mail/sorting_decision.h"

#include "mail/header_line.h"

namespace grpsift {

LineVerdict SortingDecision::line(std::string_view line) {
  if (inPieces_) {
    linePiece(line);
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
  const std::string_view text = rewrittenLine(line, rewritten_);
  const bool header = isHeaderLine(line);
  const bool dot = line.size() == 1 && line[0] == '.';
  // Only a header line of an undecided message is matched.
  const int group = header && !decided_ ? matcher_.firstGroupIn(text) : 0;
  return judge(text, header, dot, group);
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

LineVerdict SortingDecision::judge(std::string_view text, bool header, bool dot,
                                   int group) {
  LineVerdict verdict;
  verdict.endsMessage = dot;
  // Held while the message is undecided, as it was read (before the
  // "Cc:" rewrite).
  verdict.held = !decided_;
  if (verdict.held) holdsLines_ = true;
  verdict.text = text;
  // A header line, or the end of a header block, decides a message that
  // is undecided.
  if (header) {
    inHeaderBlock_ = true;
    if (!decided_) {
      verdict.searched = true;
      if (group != 0) {
        verdict.decision = Decision::Group;
        verdict.group = group;
        decided_ = true;
      }
    }
  } else if (inHeaderBlock_) {
    inHeaderBlock_ = false;
    if (!decided_) {
      verdict.decision = Decision::MailFile;
      decided_ = true;
    }
  }
  // A held line reaches its destination through the copy only, also
  // when the message was decided on it.
  verdict.toDestination = !verdict.held;
  // A "." ends the message.
  if (verdict.endsMessage) {
    if (decided_) {
      endDecidedMessage();
    } else {
      verdict.retained = true;
      holdsLines_ = false;
    }
  }
  return verdict;
}

void SortingDecision::endDecidedMessage() {
  decided_ = false;
  inHeaderBlock_ = false;
  holdsLines_ = false;
}

}  // namespace grpsift
