#include "mail/unfolding_rule.h"

#include <cassert>
#include <iterator>

#include "mail/header_line.h"

namespace grpsift {
namespace {

using Piece = UnfoldingRule::Piece;
using Output = UnfoldingRule::Output;

void add(Output& output, Piece piece) {
  assert(output.count < std::size(output.pieces));
  output.pieces[output.count++] = piece;
}

void addRange(Output& output, std::size_t from, std::size_t to) {
  add(output, {Piece::Kind::Range, from, to, {}});
}

void addText(Output& output, std::string_view text) {
  add(output, {Piece::Kind::Text, 0, 0, text});
}

void addLineEnd(Output& output) {
  add(output, {Piece::Kind::LineEnd, 0, 0, {}});
}

// Text from `from` to `to` of the line told last, with its "Cc:" made "CC:"
// when `rewrite`.
void addText(Output& output, std::size_t from, std::size_t to, bool rewrite) {
  if (rewrite) {
    addText(output, kCcRewritten);
    from += kCcPrefix.size();
  }
  addRange(output, from, to);
}

}  // namespace

Output UnfoldingRule::currentLine(const LineShape& line) {
  assert(need_ == Need::CurrentLine);
  current_ = line;
  currentPending_ = true;
  // As it stands, trailing blanks aside: a leading blank fails the test.
  currentIsHeader_ = line.leading == 0 && line.header;
  joined_ = false;
  need_ = Need::EndTest;
  // Not `return {}`: that clears every piece, a block store that cost more
  // than the rest of the call, for a status line in every message.
  Output output;
  return output;
}

Output UnfoldingRule::endTest(bool atEnd) {
  assert(need_ == Need::EndTest);
  Output output;
  if (currentPending_) {
    // The input's last line is written as it was read, untested.
    const bool rewrite = !atEnd && current_.leading == 0 && current_.cc;
    addText(output, 0, current_.end(), rewrite);
    currentPending_ = false;
  }
  if (atEnd) {
    addLineEnd(output);
    need_ = Need::Nothing;
  } else if (!currentIsHeader_) {
    addLineEnd(output);
    need_ = Need::CurrentLine;
  } else {
    need_ = Need::LookAheadLine;
  }
  return output;
}

Output UnfoldingRule::lookAheadLine(const LineShape& line) {
  assert(need_ == Need::LookAheadLine);
  Output output;
  const bool empty = line.textBegin() == line.textEnd();
  if (!empty && !line.dot && !line.header) {
    addText(output, " ");
    addRange(output, line.textBegin(), line.textEnd());
    joined_ = true;
    return output;
  }
  addLineEnd(output);
  if (empty) {
    addLineEnd(output);
    need_ = Need::CurrentLine;
    return output;
  }
  // A header line or a message's end becomes the current line, without
  // its leading blanks; its text is what it will be written as.
  addText(output, line.textBegin(), line.textEnd(), line.cc);
  currentPending_ = false;
  currentIsHeader_ = line.header;
  joined_ = false;
  need_ = Need::EndTest;
  return output;
}

Output UnfoldingRule::endOfInput() {
  assert(need_ == Need::CurrentLine || need_ == Need::LookAheadLine);
  // While absorbing, the current line has been written with all that was
  // joined onto it: it ends here.
  const bool holding = need_ == Need::LookAheadLine;
  need_ = Need::Nothing;
  Output output;
  if (holding) addLineEnd(output);
  return output;
}

}  // namespace grpsift
