// What the unfolding rule needs to know of a line of mail, found in one look
// at its bytes, given whole or in pieces: so that a line too long to be held
// can be described while it is read past.
#ifndef GRPSIFT_MAIL_LINE_SHAPE_H_
#define GRPSIFT_MAIL_LINE_SHAPE_H_

#include <cstddef>
#include <string_view>

#include "mail/header_line.h"
#include "textio/byte_scan.h"

namespace grpsift {

// A blank is the space character only; a tab is text.
struct LineShape {
  std::size_t length = 0;
  // Blanks at its start, and at its end; both are the whole line when it
  // holds blanks only.
  std::size_t leading = 0;
  std::size_t trailing = 0;
  // The line without its leading and trailing blanks (its text) passes the
  // header test (mail/header_line.h), and begins "Cc:".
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
  std::size_t length_ = 0;
  std::size_t leading_ = 0;
  std::size_t trailing_ = 0;
  bool inLeading_ = true;
  // The header test on the text, the bytes after the leading blanks: a
  // trailing blank (not known as such yet) can only come after every ":"
  // of the text, so it cannot change the verdict.
  HeaderTestInPieces text_;
};

// The shape of a whole line, in one look: the same as fed to a LineShaper
// in one piece, without its bookkeeping, for the lines of the read buffer.
// `readable` begins with the line and may go on past it (bytes that may be
// read but are not the line's: a short line is searched in whole blocks).
inline LineShape shapeOf(std::string_view line, std::string_view readable) {
  LineShape shape;
  const std::size_t size = line.size();
  shape.length = size;
  std::size_t leading = 0;
  while (leading < size && line[leading] == ' ') ++leading;
  if (leading == size) {
    shape.leading = shape.trailing = size;
    return shape;
  }
  // line[leading] is no blank, so the trailing blanks stop before it.
  std::size_t end = size;
  while (line[end - 1] == ' ') --end;
  shape.leading = leading;
  shape.trailing = size - end;
  // The text with the trailing blanks, judged as the text: a blank of
  // those can only come after every ":" of the text.
  const std::string_view rest = line.substr(leading);
  shape.header = isHeaderLine(rest, readable.substr(leading));
  shape.cc = needsCcRewrite(rest);
  shape.dot = leading == 0 && end == 1 && rest[0] == '.';
  return shape;
}

inline LineShape shapeOf(std::string_view line) { return shapeOf(line, line); }

// How many bytes at the start of `bytes`, which begins with a line, are
// whole lines that need no shape to be told apart from a header line or a
// line with trailing blanks: each holds no ":", does not begin with "+" (as
// "+OK" does) and has no blank before its line end, which is CR LF with at
// least one byte of `bytes` behind it. 0 when the first line is not such a
// line. Most lines of a message body are: the search goes from one CR or
// ":" to the next, sixteen bytes at a time, and looks at the bytes around
// each CR.
inline std::size_t plainLinesLength(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t start = 0;
  for (;;) {
    if (start < size && data[start] == kStatusPrefix.front()) return start;
    const std::size_t end = findEitherFrom(bytes, start, '\r', ':');
    if (end + 2 >= size || data[end] != '\r' || data[end + 1] != '\n' ||
        (end > start && data[end - 1] == ' ')) {
      return start;
    }
    start = end + 2;
  }
}

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_LINE_SHAPE_H_
