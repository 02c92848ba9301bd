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
      // Patterns that begin with many different bytes are found by the
      // pairs of bytes they begin with.
      {"many first bytes: the pairs of two patterns make no third",
       {"rosa", "tomas", "aq", "bq", "cq", "dq", "eq", "fq", "gq"},
       9,
       "Received: from relay (rom tom rosx tomax)",
       0},
      {"many first bytes: a match after a near miss of every pattern",
       {"ann.q", "bert.q", "carla.q", "dmitri.q", "elena.q", "farid.q",
        "greta.q", "hiro.q", "ines.q", "jonas.q"},
       10,
       "ann.m bert.m carla.m dmitri.m elena.m farid.m greta.m hiro.m "
       "ines.m jonas.m ines.q",
       9},
      {"many first bytes: a one-byte pattern in the middle",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "%"},
       10,
       "abcdefghi abcdefghi abcdefghi % abcdefghi",
       10},
      {"many first bytes: a one-byte pattern as the last byte",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "%"},
       10,
       "abcdefghi abcdefghi abcdefghi abcdefghi%",
       10},
      {"many first bytes: a one-byte pattern that is the line",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "%"},
       10,
       "%",
       10},
      {"many first bytes: a pattern as the last two bytes",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "jq"},
       10,
       "abcdefghij abcdefghij abcdefghij abcdefghjq",
       10},
      {"many first bytes: the lowest of two in one stretch",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "jq"},
       10,
       "abcdefghij abcdefghij j jq cq",
       3},
      // Patterns that share their first bytes are looked for by all of
      // them; the first place they occur may begin none of the patterns.
      {"shared first bytes: other \"<\" and a cut-off share before",
       {"<list01>", "<list02>"},
       2,
       "Cc: <ann@example.org>, <lis <list <list02> <list01>",
       1},
      {"shared first bytes: the share only, then the line's end",
       {"<list01>", "<list02>"},
       2,
       "Cc: <ann@example.org> <list0",
       0},
      {"shared first bytes: a pattern that is all of them",
       {"<list01>", "<list"},
       2,
       "To: <lis <list",
       2},
      // The scan goes on behind the first place of the shared bytes.
      {"shared first bytes that overlap themselves",
       {"aab", "aac"},
       2,
       "x aaaac",
       2},
      {"shared first bytes, a pattern that begins at their end",
       {"<list<", "<list0"},
       2,
       "x <list<list0",
       1},
      // Inside a pattern its bytes are compared sixteen at a time.
      {"a long pattern after a near miss that breaks off inside it",
       {"<list01.lists.example.org>", "<list02.lists.example.org>"},
       2,
       "List-Id: <list02.lists.example.or<list02.lists.example.org>",
       2},
      {"a long pattern broken off by the line's end",
       {"<list01.lists.example.org>"},
       1,
       "List-Id: <list01.lists.example.or",
       0},
      {"a shorter pattern that a long one begins with",
       {"abcdefghijklmnopqrstuvwxyz", "abcdefg"},
       2,
       "x abcdefghijklmnopqrstuvwxy",
       2},
      {"a shorter pattern inside a long one",
       {"abcdefghijklmnopqrstuvwxyz", "klmn"},
       2,
       "x abcdefghijklmnopq",
       2},
      {"a long pattern that holds a shorter one, whole",
       {"klmn", "abcdefghijklmnopqrstuvwxyz"},
       2,
       "x abcdefghijklmnopqrstuvwxyz",
       1},
      {"many first bytes: a duplicate keeps its first number",
       {"aq", "bq", "cq", "dq", "eq", "fq", "gq", "hq", "iq", "cq"},
       10,
       "abcdefghij abcdefghij abcdefghij cq",
       3},
  };
  for (std::size_t denseLimit : {GroupMatcher::kDenseLimit, std::size_t{0}}) {
    for (const auto& c : cases) {
      const GroupMatcher matcher(tableOf(c.patterns, c.groupCount), denseLimit);
      EXPECT_EQ(matcher.firstGroupIn(c.line), c.group)
          << c.what << " (dense limit " << denseLimit << ")";
      EXPECT_EQ(matcher.groupsPastTable(), 0) << c.what;
      // The same line in two pieces, cut at every place, as a line longer
      // than the read buffer is matched.
      for (std::size_t cut = 0; cut <= c.line.size(); ++cut) {
        GroupMatcher::Scan scan;
        matcher.scanPiece(scan, std::string_view(c.line).substr(0, cut));
        matcher.scanPiece(scan, std::string_view(c.line).substr(cut));
        EXPECT_EQ(matcher.groupOf(scan), c.group)
            << c.what << " (cut at " << cut << ")";
      }
    }
  }
}

// The search passes over places by the pairs of bytes there, many places at
// a time: a pattern is found at every place of a long line, after near
// misses of other patterns or after bytes that no pattern holds, whole or
// in two pieces; with patterns that all have a byte for each pair the
// search looks at, and with short ones among them too.
TEST(GroupMatcherTest, FindsPatternsOfManyFirstBytesAtEveryPlace) {
  std::vector<std::string> patterns;
  for (char first = 'a'; first <= 'z'; ++first) {
    patterns.push_back(std::string(1, first) + "lmnopqr." + first);
  }
  std::vector<std::string> withShort = patterns;
  withShort.push_back("Zq");
  withShort.push_back("Y");
  const std::string misses = "almnopqr.b blmnopqr.a zlmnopqrs Zr ";
  const std::string none(2 * misses.size(), '-');
  const struct {
    const std::vector<std::string>* patterns;
    const char* pattern;
    int group;
  } cases[] = {
      {&patterns, "plmnopqr.p", 16},
      {&withShort, "plmnopqr.p", 16},
      {&withShort, "Zq", 27},
      {&withShort, "Y", 28},
  };
  for (const auto& c : cases) {
    const auto count = static_cast<float>(c.patterns->size());
    const GroupMatcher dense(tableOf(*c.patterns, count));
    const GroupMatcher sparse(tableOf(*c.patterns, count), 0);
    for (const GroupMatcher* matcher : {&dense, &sparse}) {
      EXPECT_EQ(matcher->firstGroupIn(misses + misses + misses), 0);
      for (std::size_t place = 0; place <= none.size(); ++place) {
        for (const std::string& before : {misses + misses, none}) {
          const std::string line = before.substr(0, place) + c.pattern + misses;
          EXPECT_EQ(matcher->firstGroupIn(line), c.group)
              << c.pattern << " at " << place << " after " << before[0];
          GroupMatcher::Scan scan;
          matcher->scanPiece(scan, std::string_view(line).substr(0, place + 1));
          matcher->scanPiece(scan, std::string_view(line).substr(place + 1));
          EXPECT_EQ(matcher->groupOf(scan), c.group)
              << c.pattern << " at " << place << " after " << before[0]
              << ", in two pieces";
        }
      }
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
