#include "mail/line_shape.h"

#include "textio/byte_scan.h"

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
  judge(bytes);
  std::size_t kept = bytes.size();
  while (kept > 0 && bytes[kept - 1] == ' ') --kept;
  trailing_ = kept == 0 ? trailing_ + bytes.size() : bytes.size() - kept;
}

// The header test (mail/header_line.h) on the text: "+OK" at its start, or
// a first ":" with no blank in front of it. A blank of the trailing ones
// (not known as such yet) can only come after every ":" of the text, so
// the first ":" or blank decides. Most lines tell within their first word.
void LineShaper::judge(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; headLength_ < 3 && i < size; ++i) {
    head_[headLength_++] = data[i];
  }
  if (decided_) return;
  const std::size_t first = findEither(bytes, ':', ' ');
  if (first < size) {
    decided_ = true;
    colonFirst_ = data[first] == ':';
  }
}

LineShape LineShaper::shape() const {
  LineShape shape;
  shape.length = length_;
  shape.leading = leading_;
  shape.trailing = trailing_;
  if (inLeading_) return shape;
  const bool three = headLength_ == 3;
  const bool ok =
      three && head_[0] == '+' && head_[1] == 'O' && head_[2] == 'K';
  shape.header = ok || (decided_ && colonFirst_);
  shape.cc = three && head_[0] == 'C' && head_[1] == 'c' && head_[2] == ':';
  shape.dot = leading_ == 0 && shape.end() == 1 && head_[0] == '.';
  return shape;
}

}  // namespace grpsift
