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

// The NumberText of a single-precision real, into `text`; its length.
int singleText(float value, char* text) {
  int length = 0;
  text[length++] = std::signbit(value) && value != 0 ? '-' : ' ';
  float magnitude = std::fabs(value);
  if (magnitude == 0) {
    text[length++] = '0';
    return length;
  }
  if (!std::isfinite(magnitude)) {
    const char* word = std::isnan(magnitude) ? "NAN" : "INF";
    std::memcpy(text + length, word, 3);
    return length + 3;
  }

  // Seven significant digits, rounded up on an eighth digit of 5 or more.
  char digits[8];
  int power = 0;
  if (magnitude < 1e15f && magnitude == std::floor(magnitude)) {
    // Whole values (all counts): plain integer digits, no to_chars.
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* start =
        writeDigitsBackwards(static_cast<std::uint64_t>(magnitude), end);
    int count = static_cast<int>(end - start);
    power = count - 1;
    for (int i = 0; i < 8; ++i) digits[i] = i < count ? start[i] : '0';
  } else {
    char all[130];
    int count = exactDigits(magnitude, all, &power);
    for (int i = 0; i < 8; ++i) digits[i] = i < count ? all[i] : '0';
  }
  int n = 7;
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits[0] = '1';
      ++power;
    } else {
      ++digits[i];
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  int e = power - (n - 1);  // the power of ten of the last digit

  if (e >= -7 && e <= 7 && n + e <= 7) {
    if (e >= 0) {
      std::memcpy(text + length, digits, n);
      length += n;
      for (int i = 0; i < e; ++i) text[length++] = '0';
    } else if (n + e > 0) {
      std::memcpy(text + length, digits, n + e);
      length += n + e;
      text[length++] = '.';
      std::memcpy(text + length, digits + n + e, -e);
      length += -e;
    } else {
      text[length++] = '.';
      for (int i = 0; i < -(n + e); ++i) text[length++] = '0';
      std::memcpy(text + length, digits, n);
      length += n;
    }
    return length;
  }
  text[length++] = digits[0];
  if (n > 1) {
    text[length++] = '.';
    std::memcpy(text + length, digits + 1, n - 1);
    length += n - 1;
  }
  text[length++] = 'E';
  text[length++] = power < 0 ? '-' : '+';
  int magnitudeOfPower = power < 0 ? -power : power;
  if (magnitudeOfPower < 10) text[length++] = '0';
  char buffer[8];
  char* end = buffer + sizeof buffer;
  char* start = writeDigitsBackwards(magnitudeOfPower, end);
  std::memcpy(text + length, start, end - start);
  return length + static_cast<int>(end - start);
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
