// The unfolding rule of the first pass as a unit that knows no files: it is
// fed the lines of the mail one by one, as it asks for them, and gives back
// the lines to write. A header line absorbs each following line that is
// neither empty, nor a header line, nor a message's end ("." with nothing
// but blanks behind it), stripped of its blanks and joined on with one
// blank; a line read as a current line loses its trailing blanks only; the
// input's last line, read as a current line, is written untested.
//
// The pass (header_unfolding_pass.cc) drives it over the channels; a program
// that only looks at the mail can drive it over a LineReader.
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

namespace grpsift {

class HeaderUnfolder {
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

  // The lines to write, in order; each without its line end. Valid until
  // the next call.
  struct Output {
    std::array<std::string_view, 2> lines{};
    std::size_t count = 0;
  };

  Need need() const { return need_; }
  // Whether the current line has absorbed a line already. The pass shows
  // the read position after reading a look-ahead line only then.
  bool hasJoined() const { return joined_; }

  // Each of these only when need() asks for it.
  Output currentLine(std::string_view line);
  Output endTest(bool atEnd);
  Output lookAheadLine(std::string_view line);
  // The input has ended where a line was asked for: what is held is given
  // back, and nothing more is asked.
  Output endOfInput();

 private:
  // The current line becomes `text`, built in the unit's own text (the
  // other one than the current line's) when it must be rewritten.
  void setCurrent(std::string_view text);

  Need need_ = Need::CurrentLine;
  // The current line: a view of the line fed, or of texts_[text_].
  std::string_view current_;
  bool currentIsOwn_ = false;
  bool joined_ = false;
  // Two texts, so that a new current line can be built while the old one
  // is still to be written.
  std::array<std::string, 2> texts_;
  std::size_t text_ = 0;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_UNFOLDER_H_
