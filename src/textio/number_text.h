// NumberText: the one way numbers become text (counts, sizes, positions,
// failure codes, group numbers).
#ifndef GRPSIFT_TEXTIO_NUMBER_TEXT_H_
#define GRPSIFT_TEXTIO_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace grpsift {

// A number as the program holds it: a whole number (16-bit codes, 32-bit
// lengths and positions; held in 64 bits so that a mail file past 2 GiB still
// shows its true size) or a single-precision real (counts, group numbers).
class Number {
 public:
  static Number whole(std::int64_t value) { return Number(value); }
  static Number single(float value) { return Number(value); }

  bool isSingle() const { return isSingle_; }
  std::int64_t wholeValue() const { return whole_; }
  float singleValue() const { return single_; }

 private:
  explicit Number(std::int64_t value) : whole_(value) {}
  explicit Number(float value) : isSingle_(true), single_(value) {}

  bool isSingle_ = false;
  std::int64_t whole_ = 0;
  float single_ = 0;
};

// A blank or "-", then the digits; reals rounded to 7 significant digits, in
// plain or exponent form. No trailing blank (that belongs to printing).
std::string numberText(Number number);

// Appends numberText(number) to `out` without allocating when `out` has room;
// for the progress fields, which are written after every line of mail.
void appendNumberText(Number number, std::string& out);

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_NUMBER_TEXT_H_
