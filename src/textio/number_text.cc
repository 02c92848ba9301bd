#include "textio/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace grpsift {

namespace {

// Room for a sign, 20 digits and the longest real form (".0000001234567").
constexpr int kMaxText = 32;

// Writes the digits of `value` at the end of `end`, backwards; the start.
char* writeDigitsBackwards(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// The exact decimal digits of `magnitude` (finite, above 0) without
// leading zeros, and the power of ten of the first digit. A float's exact
// decimal expansion has at most about 112 significant digits, so with 120
// digits to_chars rounds nothing and the eighth digit is the true one.
int exactDigits(float magnitude, char* digits, int* firstPower) {
  char buffer[160];
  std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof buffer, static_cast<double>(magnitude),
      std::chars_format::scientific, 120);
  // "d.ddd...e+XX"
  const char* exponent = std::strchr(buffer, 'e');
  *result.ptr = '\0';
  int power = 0;
  std::from_chars(exponent + (exponent[1] == '+' ? 2 : 1), result.ptr, power);
  int count = 0;
  for (const char* p = buffer; p < exponent; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  *firstPower = power;
  return count;
}

// Text put together from the left into a caller's buffer.
class TextOut {
 public:
  explicit TextOut(char* text) : text_(text) {}
  void put(char c) { text_[length_++] = c; }
  void put(const char* bytes, int count) {
    std::memcpy(text_ + length_, bytes, static_cast<std::size_t>(count));
    length_ += count;
  }
  void zeros(int count) {
    for (int i = 0; i < count; ++i) put('0');
  }
  int length() const { return length_; }

 private:
  char* text_;
  int length_ = 0;
};

// A real's seven significant digits: `count` of them without trailing
// zeros (at least one), and the power of ten of the first.
struct SignificantDigits {
  char digits[8];
  int count = 0;
  int power = 0;
};

// The first eight digits of `magnitude` (finite, above 0), and the power
// of ten of the first.
SignificantDigits eightDigits(float magnitude) {
  SignificantDigits result;
  char* digits = result.digits;
  if (magnitude < 1e15f && magnitude == std::floor(magnitude)) {
    // Whole values (all counts): plain integer digits, no to_chars.
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* start =
        writeDigitsBackwards(static_cast<std::uint64_t>(magnitude), end);
    const int count = static_cast<int>(end - start);
    result.power = count - 1;
    for (int i = 0; i < 8; ++i) digits[i] = i < count ? start[i] : '0';
  } else {
    char all[130];
    const int count = exactDigits(magnitude, all, &result.power);
    for (int i = 0; i < 8; ++i) digits[i] = i < count ? all[i] : '0';
  }
  return result;
}

// The digits of `magnitude` (finite, above 0), rounded to seven: up on an
// eighth digit of 5 or more.
SignificantDigits significantDigits(float magnitude) {
  SignificantDigits result = eightDigits(magnitude);
  char* digits = result.digits;
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits[0] = '1';
      ++result.power;
    } else {
      ++digits[i];
    }
  }
  result.count = 7;
  while (result.count > 1 && digits[result.count - 1] == '0') --result.count;
  return result;
}

// The plain form, for digits whose last one has the power of ten `last`
// (-7 to 7, and at most seven places before the point): "123000", "12.3",
// ".00123".
void putPlain(const SignificantDigits& s, int last, TextOut& out) {
  const int beforePoint = s.count + last;
  if (last >= 0) {
    out.put(s.digits, s.count);
    out.zeros(last);
  } else if (beforePoint > 0) {
    out.put(s.digits, beforePoint);
    out.put('.');
    out.put(s.digits + beforePoint, -last);
  } else {
    out.put('.');
    out.zeros(-beforePoint);
    out.put(s.digits, s.count);
  }
}

// The exponent form: "1.234567E+12", "1E-09".
void putWithExponent(const SignificantDigits& s, TextOut& out) {
  out.put(s.digits[0]);
  if (s.count > 1) {
    out.put('.');
    out.put(s.digits + 1, s.count - 1);
  }
  out.put('E');
  out.put(s.power < 0 ? '-' : '+');
  const int power = s.power < 0 ? -s.power : s.power;
  if (power < 10) out.put('0');
  char buffer[8];
  char* end = buffer + sizeof buffer;
  char* start = writeDigitsBackwards(static_cast<std::uint64_t>(power), end);
  out.put(start, static_cast<int>(end - start));
}

// The NumberText of a single-precision real, into `text`; its length.
int singleText(float value, char* text) {
  TextOut out(text);
  out.put(std::signbit(value) && value != 0 ? '-' : ' ');
  const float magnitude = std::fabs(value);
  if (magnitude == 0) {
    out.put('0');
  } else if (!std::isfinite(magnitude)) {
    out.put(std::isnan(magnitude) ? "NAN" : "INF", 3);
  } else if (magnitude < 1e7f && magnitude == std::floor(magnitude)) {
    // A whole value of at most seven digits (every count) is its digits:
    // the rounding to seven and the trailing zeros change nothing there.
    // Spelt out, as a terse line is printed for every message kept.
    char buffer[8];
    char* end = buffer + sizeof buffer;
    char* start =
        writeDigitsBackwards(static_cast<std::uint64_t>(magnitude), end);
    out.put(start, static_cast<int>(end - start));
  } else {
    const SignificantDigits digits = significantDigits(magnitude);
    const int last = digits.power - (digits.count - 1);
    if (last >= -7 && last <= 7 && digits.count + last <= 7) {
      putPlain(digits, last, out);
    } else {
      putWithExponent(digits, out);
    }
  }
  return out.length();
}

int wholeText(std::int64_t value, char* text) {
  char buffer[kMaxText];
  char* end = buffer + sizeof buffer;
  // Through unsigned arithmetic, so that the most negative value works.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  char* start = writeDigitsBackwards(magnitude, end);
  *--start = value < 0 ? '-' : ' ';
  std::memcpy(text, start, end - start);
  return static_cast<int>(end - start);
}

}  // namespace

void appendNumberText(Number number, std::string& out) {
  if (number.isSingle()) {
    // A count (a whole value from 0 to 9,999,999) is a blank and its
    // digits, as singleText makes it: made here without its other tests
    // and copies, as a terse line is printed for every message kept.
    const float value = number.singleValue();
    if (value >= 0 && value < 1e7f &&
        value == static_cast<float>(static_cast<std::int32_t>(value))) {
      char digits[8];
      char* end = digits + sizeof digits;
      char* start =
          writeDigitsBackwards(static_cast<std::uint64_t>(value), end);
      *--start = ' ';
      out.append(start, static_cast<std::size_t>(end - start));
      return;
    }
  }
  char text[kMaxText];
  int length = number.isSingle() ? singleText(number.singleValue(), text)
                                 : wholeText(number.wholeValue(), text);
  out.append(text, static_cast<std::size_t>(length));
}

std::string numberText(Number number) {
  std::string text;
  appendNumberText(number, text);
  return text;
}

}  // namespace grpsift
