/*
 * Measures a line's blanks and tests its text piece by piece, carrying the counts between calls so
 * that a cut may fall anywhere.
 */
#include "mail/line_shape.h"

namespace grpsift {

void LineShaper::feed(std::string_view bytes) {
  length_ += bytes.size();
  if (inLeading_) {
    std::size_t blanks = 0;
    while (blanks < bytes.size() && bytes[blanks] == ' ') ++blanks;
    leading_ += blanks;
    if (blanks == bytes.size()) {
      trailing_ += bytes.size();
      return;
    }
    inLeading_ = false;
    trailing_ = 0;
    bytes.remove_prefix(blanks);
  }
  text_.feed(bytes);
  std::size_t kept = bytes.size();
  while (kept > 0 && bytes[kept - 1] == ' ') --kept;
  // A piece of blanks only extends the run: "x " then "  " gives 1 + 2 = 3.
  trailing_ = kept == 0 ? trailing_ + bytes.size() : bytes.size() - kept;
}

LineShape LineShaper::shape() const {
  LineShape shape;
  shape.length = length_;
  shape.leading = leading_;
  shape.trailing = trailing_;
  // Nothing has reached text_ yet, so the three flags stay false.
  if (inLeading_) return shape;
  shape.header = text_.isHeaderLine();
  shape.cc = text_.needsCcRewrite();
  shape.dot = leading_ == 0 && shape.end() == 1 && text_.head()[0] == '.';
  return shape;
}

}  // namespace grpsift
