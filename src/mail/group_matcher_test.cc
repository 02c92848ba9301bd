#include "mail/group_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/group_table.h"

namespace grpsift {
namespace {

GroupTable tableOf(const std::vector<std::string>& patterns, float groupCount) {
  GroupTable table;
  table.groupCount = groupCount;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    table.entries[i + 1].pattern = patterns[i];
  }
  return table;
}

// Each case with the automaton as one table and with per-state edges.
TEST(GroupMatcherTest, FindsTheLowestGroupWhosePatternOccurs) {
  const struct {
    const char* what;
    std::vector<std::string> patterns;
    float groupCount;
    std::string line;
    int group;
  } cases[] = {
      {"no groups", {}, 0, "From: alice", 0},
      {"none occurs", {"bob", "carol"}, 2, "From: alice", 0},
      {"the lowest number wins, not the first place in the line",
       {"zz", "From"},
       2,
       "From: zz",
       1},
      {"a pattern found through a suffix of a longer one",
       {"bc", "abcd"},
       2,
       "x abcx",
       1},
      {"a longer pattern of a lower group inside a shorter one's match",
       {"abcd", "bc"},
       2,
       "abcd",
       1},
      {"byte-exact and case-sensitive", {"ALICE", "Alice"}, 2, "alice", 0},
      {"blanks and tabs are ordinary bytes", {"a  b", "a\tb"}, 2, "x a\tb", 2},
      {"a duplicate keeps its first number", {"x", "bob", "bob"}, 3, "bob", 2},
      {"an empty pattern holds every line", {"zz", "", "a"}, 3, "a", 2},
      {"an empty pattern holds the empty line", {"a", ""}, 2, "", 2},
      {"a lower group before an empty one still wins",
       {"zz", "", "a"},
       3,
       "zz",
       1},
      {"a fractional count rounds down", {"a", "b", "c"}, 2.9f, "c", 0},
      {"a count below one uses no group", {"a"}, 0.5f, "a", 0},
      // The bytes that begin no pattern are passed over in blocks.
      {"patterns that begin with a few bytes, far into the line",
       {"qz", "wz", "ez"},
       3,
       std::string(31, 'z') + "wz" + std::string(20, 'q') + "ez",
       2},
      {"patterns that begin with many bytes, far into the line",
       {"az", "bz", "cz", "dz", "ez", "fz", "gz", "hz", "iz", "jz"},
       10,
       std::string(37, '.') + "jz",
       10},
      {"bytes above 127 and zero bytes",
       {std::string("\xff\0", 2), "\x80"},
       2,
       std::string("a\xff\0b", 4),
       1},
  };
  for (std::size_t denseLimit : {GroupMatcher::kDenseLimit, std::size_t{0}}) {
    for (const auto& c : cases) {
      const GroupMatcher matcher(tableOf(c.patterns, c.groupCount), denseLimit);
      EXPECT_EQ(matcher.firstGroupIn(c.line), c.group)
          << c.what << " (dense limit " << denseLimit << ")";
      EXPECT_EQ(matcher.groupsPastTable(), 0) << c.what;
    }
  }
}

TEST(GroupMatcherTest, GroupsPastTheTableHaveNoEntry) {
  std::vector<std::string> patterns(GroupTable::kSlots - 1, "zz");
  patterns.back() = "last";
  const GroupMatcher matcher(tableOf(patterns, 253.5f));
  EXPECT_EQ(matcher.lastGroup(), 253);
  EXPECT_EQ(matcher.groupsPastTable(), 2);
  EXPECT_EQ(matcher.firstGroupIn("the last slot"), 251);
  EXPECT_EQ(matcher.firstGroupIn("none"), 0);

  const GroupMatcher huge(tableOf({"a"}, 1e30f));
  EXPECT_EQ(huge.lastGroup(), 1000000000000000);
  EXPECT_EQ(huge.groupsPastTable(), 1000000000000000 - 251);
}

}  // namespace
}  // namespace grpsift
