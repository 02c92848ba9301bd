/*
 * Pins the exact text that numbers turn into, comparing whole strings so that the leading blank or
 * minus, the digits and the exponent form all count. Two tables run values through numberText, and
 * a last test appends twice to one string and checks both its text and its buffer.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace grpsift {
namespace {

TEST(NumberTextTest, WholeNumbers) {
  // The lowest 64-bit value has no positive counterpart, so negating it before taking digits would
  // overflow.
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {-3, "-3"},
      {7, " 7"},
      {32767, " 32767"},
      {-32768, "-32768"},
      {2147483647, " 2147483647"},
      {-2147483648LL, "-2147483648"},
      {3000000000LL, " 3000000000"},  // a mail file past 2 GiB
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(Number::whole(c.value)), c.text) << c.value;
  }
}

TEST(NumberTextTest, SingleReals) {
  // Below 1 the form depends on the digits too: 0.0000001 fits seven decimal places and stays
  // plain, while 0.00000015 needs eight and takes an exponent.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {-3.0f, "-3"},
      {2.5f, " 2.5"},
      {0.25f, " .25"},
      {-0.5f, "-.5"},
      {100.0f, " 100"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {12345674.0f, " 1.234567E+07"},
      {-12345678.0f, "-1.234568E+07"},
      // An exact 5 in the eighth place rounds up (not to even).
      {10000005.0f, " 1.000001E+07"},
      {1234567.5f, " 1234568"},
      {16777215.0f, " 1.677722E+07"},
      {10999995.0f, " 1.1E+07"},  // the carry runs through the nines
      {123456.7f, " 123456.7"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00000001f, " 1E-08"},
      {1e-20f, " 1E-20"},
      {1e20f, " 1E+20"},
      {3.4028235e38f, " 3.402823E+38"},
      {1.17549435e-38f, " 1.175494E-38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(Number::single(c.value)), c.text) << c.value;
  }
}

TEST(NumberTextTest, AppendsWithoutAllocatingWhenThereIsRoom) {
  std::string out = "Count:";
  out.reserve(64);
  // Taken after reserve, which may itself move the buffer.
  const char* data = out.data();
  appendNumberText(Number::single(1234.0f), out);
  appendNumberText(Number::whole(-5), out);
  // No separator is added: the minus of -5 stands where a blank would.
  EXPECT_EQ(out, "Count: 1234-5");
  EXPECT_EQ(out.data(), data);
}

}  // namespace
}  // namespace grpsift
