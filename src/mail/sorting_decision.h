// The sorting decision of the second pass as a unit that knows no files: it
// is fed the lines of the unfolded mail in order and says, for each, what
// becomes of it. A message is undecided until a header line holds a group's
// pattern (it goes to that group's file) or its header block ends (it stays
// in the mail file); its "." line ends it, and one that ends undecided stays
// too. Only header lines of an undecided message are matched.
//
// The pass (message_sorting_pass.cc) carries the verdicts out: it holds the
// lines of an undecided message in the work file, copies them at the
// decision, streams the rest, counts and reports. A program that only looks
// at the mail can feed it the lines of a LineReader to tell where each
// message would go and on which line.
#ifndef GRPSIFT_MAIL_SORTING_DECISION_H_
#define GRPSIFT_MAIL_SORTING_DECISION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "mail/group_matcher.h"
#include "mail/header_line.h"
#include "mail/line_shape.h"

namespace grpsift {

enum class Decision {
  None,      // the message stays undecided on this line
  Group,     // it goes to the file of `group`
  MailFile,  // it stays in the mail file: its header block has ended
};

// What becomes of one line, to be carried out in the order of the fields.
struct LineVerdict {
  // The message is undecided: the line, as it was fed, is held with the
  // message's earlier lines until the decision.
  bool held = false;
  // The line was matched against the patterns: a header line of an
  // undecided message. When no group's pattern occurs in it, the groups
  // past the table were tested too (and failed).
  bool searched = false;
  // The message is decided on this line; its held lines, this one
  // included, go to the destination.
  Decision decision = Decision::None;
  int group = 0;  // for Decision::Group, the group number
  // The message was decided before this line: `text` goes straight to the
  // destination.
  bool toDestination = false;
  // The line as the header test leaves it ("Cc:" rewritten to "CC:"): what
  // was matched and what goes to the destination. A view of the line fed
  // or of the unit's own text, valid until the next line.
  std::string_view text;
  // The line is ".": the message ends here.
  bool endsMessage = false;
  // With endsMessage: the message ended undecided, so its held lines, this
  // "." included, stay in the mail file.
  bool retained = false;
};

class SortingDecision {
 public:
  // `matcher` must outlive the unit.
  explicit SortingDecision(const GroupMatcher& matcher) : matcher_(matcher) {}

  // The verdict for the next line of the mail, without its line end. The
  // unit keeps no view of `line` past the call.
  LineVerdict line(std::string_view line);
  // A line too long to be held whole comes in pieces, in order: each but
  // the last to linePiece, the last (which may be empty) to line(), whose
  // verdict is then the whole line's; its `text` is nothing then. While the
  // message is undecided every piece is held, as the verdict will say.
  void linePiece(std::string_view piece);

  // The current message is decided (the RoutingFlag): its lines go
  // straight to the destination up to and including its "." line.
  bool decided() const { return decided_; }
  // The line fed last was a header line (InHeaderBlock).
  bool inHeaderBlock() const { return inHeaderBlock_; }
  // At the end of the input: lines of an undecided message are held; they
  // stay in the mail file as they are.
  bool holdsUndecidedLines() const { return holdsLines_ && !decided_; }

  // The decided message has ended with its "." line, fed or copied with the
  // rest of the message in one span: the next line begins a new message,
  // undecided, outside any header block (a "." is no header line).
  void endDecidedMessage();

 private:
  // The verdict for the line that ends a line in pieces.
  LineVerdict lastPiece(std::string_view piece);
  // `line`, which begins "Cc:", as the header test leaves it, in
  // rewritten_.
  std::string_view rewriteCc(std::string_view line);
  // The verdict for a line once what it holds is known.
  LineVerdict judge(std::string_view text, bool header, bool dot, int group);

  const GroupMatcher& matcher_;
  bool decided_ = false;
  bool inHeaderBlock_ = false;
  bool holdsLines_ = false;
  // A line whose "Cc:" the header test rewrote.
  std::string rewritten_;
  // A line in pieces: what is known of it so far. Its first bytes wait in
  // head_ until they tell whether it begins "Cc:".
  bool inPieces_ = false;
  LineShaper shaper_;
  GroupMatcher::Scan scan_;
  char head_[kPrefixLength] = {};
  std::size_t headLength_ = 0;
};

// Inline, as the sorting pass feeds every line of an undecided message
// through them: the verdict's fields that the pass does not look at are
// then never made. Always, as the compiler otherwise weighs the size of the
// pass's loop that takes it in.
[[gnu::always_inline]] inline LineVerdict SortingDecision::line(
    std::string_view line) {
  if (inPieces_) return lastPiece(line);
  const std::string_view text = needsCcRewrite(line) ? rewriteCc(line) : line;
  const bool header = isHeaderLine(line);
  const bool dot = line.size() == 1 && line[0] == '.';
  // Only a header line of an undecided message is matched.
  const int group = header && !decided_ ? matcher_.firstGroupIn(text) : 0;
  return judge(text, header, dot, group);
}

inline LineVerdict SortingDecision::judge(std::string_view text, bool header,
                                          bool dot, int group) {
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

inline void SortingDecision::endDecidedMessage() {
  decided_ = false;
  inHeaderBlock_ = false;
  holdsLines_ = false;
}

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_SORTING_DECISION_H_
