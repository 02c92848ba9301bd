// What the unfolding rule needs to know of a line of mail, found in one look
// at its bytes, given whole or in pieces: so that a line too long to be held
// can be described while it is read past.
#ifndef GRPSIFT_MAIL_LINE_SHAPE_H_
#define GRPSIFT_MAIL_LINE_SHAPE_H_

#include <cstddef>
#include <string_view>

namespace grpsift {

// A blank is the space character only; a tab is text.
struct LineShape {
  std::size_t length = 0;
  // Blanks at its start, and at its end; both are the whole line when it
  // holds blanks only.
  std::size_t leading = 0;
  std::size_t trailing = 0;
  // The line without its leading and trailing blanks (its text) passes the
  // header test, and begins "Cc:".
  bool header = false;
  bool cc = false;
  // The line without its trailing blanks is "." (a message's end).
  bool dot = false;

  // Where the line ends without its trailing blanks (0 for blanks only).
  std::size_t end() const { return length - trailing; }
  // Where its text begins and ends; empty for blanks only.
  std::size_t textBegin() const { return leading; }
  std::size_t textEnd() const { return leading < end() ? end() : leading; }
};

// Describes a line from its bytes in order: feed() each piece (of any size,
// none of it a line end), then shape().
class LineShaper {
 public:
  void feed(std::string_view bytes);
  LineShape shape() const;

 private:
  // Looks at `bytes` of the text (after the leading blanks) for the
  // header test and "Cc:".
  void judge(std::string_view bytes);

  std::size_t length_ = 0;
  std::size_t leading_ = 0;
  std::size_t trailing_ = 0;
  bool inLeading_ = true;
  // The first bytes of the text, up to three.
  char head_[3] = {};
  std::size_t headLength_ = 0;
  // The header test has found its first ":" or blank in the text.
  bool decided_ = false;
  bool colonFirst_ = false;
};

// The shape of a whole line.
inline LineShape shapeOf(std::string_view line) {
  LineShaper shaper;
  shaper.feed(line);
  return shaper.shape();
}

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_LINE_SHAPE_H_
