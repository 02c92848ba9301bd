// The unfolding rule of the first pass (mail/unfolding_rule.h) for a caller
// that reads whole lines and wants whole lines back: it is fed the lines of
// the mail one by one, as it asks for them, and gives back the lines to
// write. A header line absorbs each following line that is neither empty,
// nor a header line, nor a message's end ("." with nothing but blanks behind
// it), stripped of its blanks and joined on with one blank; a line read as a
// current line loses its trailing blanks only; the input's last line, read
// as a current line, is written untested.
//
// A program that only looks at the mail drives it over a LineReader; the
// pass itself drives the rule over its read buffer and writes the rule's
// pieces as they come.
//
// Lines go in and out as views. A line that the rule leaves as it is (its
// trailing or leading blanks aside) comes out as a view of the line fed, so
// that it can be copied straight from where it was read; only a joined line
// and a "Cc:" rewritten to "CC:" are built in the unit's own text. The unit
// may keep a view of the line fed last: the caller keeps that line's bytes
// unchanged until its next call to the unit has returned and the lines it
// gave back are written (two line buffers used in turn will do).
#ifndef GRPSIFT_MAIL_HEADER_UNFOLDER_H_
#define GRPSIFT_MAIL_HEADER_UNFOLDER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "mail/line_shape.h"
#include "mail/unfolding_rule.h"

namespace grpsift {

class HeaderUnfolder {
 public:
  // What the unit asks for next.
  using Need = UnfoldingRule::Need;

  // The lines to write, in order; each without its line end. Valid until
  // the next call.
  struct Output {
    std::array<std::string_view, 2> lines{};
    std::size_t count = 0;
  };

  Need need() const { return rule_.need(); }
  // Whether the current line has absorbed a line already. The pass shows
  // the read position after reading a look-ahead line only then.
  bool hasJoined() const { return rule_.hasJoined(); }

  // Whether the unit, asking for a current line, would give `line` back as
  // it is at its end test and ask for the next current line, provided the
  // input goes on after it (UnfoldingRule::passesAsItStands: most body
  // lines). A caller may then take it so itself, without telling the unit.
  bool passesAsItStands(std::string_view line) const {
    return passesAsItStands(shapeOf(line));
  }

  // Whether the unit, asking for a look-ahead line, would end the current
  // line, take `line` as it is for the next one, and after the end test ask
  // for a look-ahead line again, provided the input goes on after it
  // (UnfoldingRule::passesAsLookAhead, for a line without a "Cc:" to
  // rewrite: most header lines). A caller that knows the input goes on may
  // then give it to passLookAheadLine, in place of lookAheadLine and the
  // end test.
  bool passesAsLookAhead(std::string_view line) const {
    // A folded line begins with a blank, which no such line does: told
    // without the shape, which lookAheadLine then finds.
    if (line.empty() || line.front() == ' ') return false;
    return passesAsLookAhead(shapeOf(line));
  }
  // What lookAheadLine and the end test give for such a line: the current
  // line, ended; `line` is the current line from now on.
  Output passLookAheadLine(std::string_view line);

  // Whether the unit, asking for a current line, would take `line` for one
  // as it is and after the end test ask for a look-ahead line, provided the
  // input goes on after it (UnfoldingRule::passesAsHeaderLine, for a line
  // without a "Cc:" to rewrite: the status line of every message). A
  // caller that knows the input goes on may then give it to passHeaderLine,
  // in place of currentLine and the end test, which give back nothing.
  bool passesAsHeaderLine(std::string_view line) const {
    if (line.empty()) return false;
    return passesAsHeaderLine(shapeOf(line));
  }
  void passHeaderLine(std::string_view line) {
    passHeaderLine(line, shapeOf(line));
  }

  // The same four for a caller that has the line's shape (shapeOf), so
  // that a line is looked at once for all of them.
  bool passesAsItStands(const LineShape& shape) const {
    return rule_.passesAsItStands(shape);
  }
  bool passesAsLookAhead(const LineShape& shape) const {
    return !shape.cc && rule_.passesAsLookAhead(shape);
  }
  bool passesAsHeaderLine(const LineShape& shape) const {
    return !shape.cc && rule_.passesAsHeaderLine(shape);
  }
  void passHeaderLine(std::string_view line, const LineShape& shape);
  // Whether the unit, asking for a look-ahead line, would end the current
  // line and give back `line`, an empty line, as it is
  // (UnfoldingRule::passesAsEmptyLine: the end of a header block). A caller
  // may then give it to passEmptyLine in place of lookAheadLine.
  bool passesAsEmptyLine(std::string_view line) const {
    return line.empty() && need() == Need::LookAheadLine;
  }
  Output passEmptyLine(std::string_view line);

  // Each of these only when need() asks for it.
  Output currentLine(std::string_view line);
  Output endTest(bool atEnd);
  Output lookAheadLine(std::string_view line);
  // The input has ended where a line was asked for: what is held is given
  // back, and nothing more is asked.
  Output endOfInput();

 private:
  // The rule's pieces as lines, its ranges taken from `fed_`.
  Output linesOf(const UnfoldingRule::Output& pieces);

  UnfoldingRule rule_;
  // The line fed last.
  std::string_view fed_;
  // The line being put together: a view of a fed line while it is one
  // range of it, else in texts_[text_].
  std::string_view pending_;
  bool pendingIsOwn_ = false;
  bool pendingStarted_ = false;
  // Two texts, so that a line can be built while the last one given back
  // is still to be written.
  std::array<std::string, 2> texts_;
  std::size_t text_ = 0;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_UNFOLDER_H_
