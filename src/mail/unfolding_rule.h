// The unfolding rule of the first pass, as a unit that sees no bytes: it is
// told the shape of each line (mail/line_shape.h) as it asks for it, and
// says what to write as pieces: ranges of the line told last, a blank that
// joins, a "CC:" in place of a "Cc:", and line ends. A header line absorbs
// each following line that is neither empty, nor a header line, nor a
// message's end ("." with nothing but blanks behind it), stripped of its
// blanks and joined on with one blank; a line read as a current line loses
// its trailing blanks only; the input's last line, read as a current line,
// is written untested.
//
// Working on shapes and writing ranges, the unit never holds a line: a line
// too long for the read buffer is described while it is read past and read
// again to be copied (header_unfolding_pass.cc). HeaderUnfolder
// (mail/header_unfolder.h) puts the pieces together into whole lines for a
// caller that wants lines.
#ifndef GRPSIFT_MAIL_UNFOLDING_RULE_H_
#define GRPSIFT_MAIL_UNFOLDING_RULE_H_

#include <cstddef>
#include <string_view>

#include "mail/line_shape.h"

namespace grpsift {

class UnfoldingRule {
 public:
  // What the unit asks for next.
  enum class Need {
    // The next line, read as a current line: currentLine().
    CurrentLine,
    // Whether the input has ended after the current line: endTest(). Every
    // current line is tested, also one that was a look-ahead line.
    EndTest,
    // The next line, read as a look-ahead line: lookAheadLine().
    LookAheadLine,
    // Nothing more: the input is done.
    Nothing,
  };

  struct Piece {
    enum class Kind {
      // The bytes [from, to) of the line told last.
      Range,
      // `text`, the unit's own: a joining blank or "CC:".
      Text,
      // The end of a written line: CR LF.
      LineEnd,
    };
    Kind kind;
    std::size_t from;
    std::size_t to;
    std::string_view text;
  };

  // The pieces to write, in order; at most four per call. Only the first
  // `count` are set (a line costs no clearing of the rest).
  struct Output {
    Piece pieces[4];
    std::size_t count = 0;
  };

  Need need() const { return need_; }
  // Whether the rule, asking for a current line, would write `line` as it
  // stands (its bytes, then a line end) and ask for a current line again,
  // provided the input goes on after it: a line that is no header line and
  // has no trailing blanks. A caller may then write it so itself, without
  // telling the rule.
  bool passesAsItStands(const LineShape& line) const {
    return need_ == Need::CurrentLine && line.trailing == 0 &&
           !(line.leading == 0 && line.header);
  }
  // Whether the rule, asking for a look-ahead line while nothing is joined
  // to the current line, would end the current line, write `line` as it
  // stands (one that begins "Cc:" beginning "CC:"), and after its end test
  // ask for a look-ahead line again in the same state, provided the input
  // goes on after it: a header line without blanks at either end (most
  // lines of a header block). A caller may then end the current line and
  // write `line` so itself, without telling the rule.
  bool passesAsLookAhead(const LineShape& line) const {
    // The shape first: the state nearly always holds where it is asked.
    return line.header && line.leading == 0 && line.trailing == 0 &&
           need_ == Need::LookAheadLine && !joined_ && !currentPending_;
  }
  // The same for a header line after a folded one: the rule would end the
  // current line and write `line` so too, and then have nothing joined to
  // the new current line. A caller that writes it so itself tells the rule
  // with passedLineAfterFold.
  bool passesAfterFold(const LineShape& line) const {
    return line.header && line.leading == 0 && line.trailing == 0 &&
           need_ == Need::LookAheadLine && joined_ && !currentPending_;
  }
  void passedLineAfterFold() { joined_ = false; }
  // Whether the rule, asking for a current line, would take `line` for
  // one, write it as it stands (one that begins "Cc:" beginning "CC:") at
  // its end test, and then ask for a look-ahead line, provided the input
  // goes on after it: a header line without blanks at either end (the
  // status line that opens a message). A caller that writes it so itself
  // tells the rule with passedHeaderLine.
  bool passesAsHeaderLine(const LineShape& line) const {
    return line.header && line.leading == 0 && line.trailing == 0 &&
           need_ == Need::CurrentLine;
  }
  void passedHeaderLine(const LineShape& line) {
    current_ = line;
    currentPending_ = false;
    currentIsHeader_ = true;
    joined_ = false;
    need_ = Need::LookAheadLine;
  }
  // Whether the rule, asking for a look-ahead line, would end the current
  // line, write `line` (a line end) and ask for a current line: an empty
  // line, which ends a header block. A caller that writes both line ends
  // itself tells the rule with passedEmptyLine.
  bool passesAsEmptyLine(const LineShape& line) const {
    return line.length == 0 && need_ == Need::LookAheadLine;
  }
  void passedEmptyLine() { need_ = Need::CurrentLine; }
  // Whether the rule, asking for a look-ahead line, would join `line` onto
  // the current line: write a blank and the line's text (without its
  // blanks at either end, and without its line end) and ask for a
  // look-ahead line again: a line with text that is neither a header line
  // nor a message's end (a continuation of a folded header). A caller that
  // writes it so itself tells the rule with passedJoinedLine.
  bool joinsAsLookAhead(const LineShape& line) const {
    return !line.header && !line.dot && line.textBegin() != line.textEnd() &&
           need_ == Need::LookAheadLine;
  }
  void passedJoinedLine() { joined_ = true; }
  // Whether the current line has absorbed a line already. The pass shows
  // the read position after reading a look-ahead line only then.
  bool hasJoined() const { return joined_; }

  // Each of these only when need() asks for it.
  Output currentLine(const LineShape& line);
  Output endTest(bool atEnd);
  Output lookAheadLine(const LineShape& line);
  // The input has ended where a line was asked for: what is held is ended,
  // and nothing more is asked.
  Output endOfInput();

 private:
  Need need_ = Need::CurrentLine;
  // The current line; read as a current line, its text is written at its
  // end test (currentPending_).
  LineShape current_;
  bool currentPending_ = false;
  // The current line passes the header test (as it stands).
  bool currentIsHeader_ = false;
  bool joined_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_UNFOLDING_RULE_H_
