#include "mail/sorting_decision.h"

#include "mail/group_matcher.h"
#include "mail/header_line.h"

namespace grpsift {

LineVerdict SortingDecision::line(std::string_view line) {
  LineVerdict verdict;
  verdict.endsMessage = line.size() == 1 && line[0] == '.';
  // 8. Held as it was read, before the header test rewrites it.
  verdict.held = !decided_;
  if (verdict.held) holdsLines_ = true;
  verdict.text = line;
  if (needsCcRewrite(line)) {
    rewritten_.assign(line);
    rewritten_[1] = 'C';
    verdict.text = rewritten_;
  }
  // 9. to 11.
  if (isHeaderText(verdict.text)) {
    inHeaderBlock_ = true;
    if (!decided_) {
      verdict.searched = true;
      if (const int group = matcher_.firstGroupIn(verdict.text); group != 0) {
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
  // 12. A held line reaches its destination through the copy only, also
  // when the message was decided on it.
  verdict.toDestination = !verdict.held;
  // 13.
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
