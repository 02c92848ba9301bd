#include <cmath>
#include <string>
#include <string_view>

#include "config/group_table.h"
#include "gtest/gtest.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

struct ValueCase {
  std::string_view text;
  float value;
};

TEST(NumberValueTest, ReadsTheNumberAtTheStart) {
  const ValueCase cases[] = {
      {"12", 12},
      {" \t\n12", 12},
      {"1 2", 12},
      {"1\r\n2", 12},
      {"3 word", 3},
      {"-1", -1},
      {"- 4", -4},
      {"+4", 4},
      {"2.9", 2.9f},
      {".5", 0.5f},
      {"1 .5", 1.5f},
      {"1.2.3", 1.2f},
      {"007", 7},
      {"0.000001", 1e-6f},
      {"1E2", 100},
      {"1d2", 100},
      {"1 E - 2", 0.01f},
      {"2E", 2},
      {"2E+", 2},
      {"5-", 5},
      {"3.4E38", 3.4e38f},
      {"1E-50", 0},
      {"1E-99999999999", 0},
      {"0E99999999", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H1 F", 1},
      {"&HG", 0},
      {"&X1", 0},
      {"& H1", 0},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"\r5", 0},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberValueTest, NegativeZeroIsZero) {
  EXPECT_FALSE(std::signbit(numberValue("-0")));
  EXPECT_FALSE(std::signbit(numberValue("-0.0E5")));
}

TEST(NumberValueTest, BeyondTheRangeOfASingleOverflows) {
  for (std::string_view text : {"1E39", "-1E39", "3.5E38", "1E99999999999",
                                "&HFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    try {
      numberValue(text);
      ADD_FAILURE() << '"' << text << "\" gave no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, 6) << text;
    }
  }
}

}  // namespace
}  // namespace grpsift
