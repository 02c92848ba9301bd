/*
 * Checks the preview's configuration warnings as whole lists of exact strings, so a missing,
 * extra, reordered or reworded line fails a case. Small groups go through a fixture helper that
 * fills a group table, runs checkDestination on each file name against a fake platform, and hands
 * both to configWarnings. The table-driven tests vary one thing at a time: patterns in one, file
 * names and mail directory in another. The count line is tested with chosen line totals, and the
 * table's limit with facts built by hand.
 */
#include "preview/config_check.h"

#include <string>
#include <utility>
#include <vector>

#include "config/group_table.h"
#include "gtest/gtest.h"
#include "platform/fake_platform.h"

namespace grpsift {
namespace {

class ConfigCheckTest : public ::testing::Test {
 protected:
  // The destinations the cases rely on: mail files in both the current directory and "inbox", a
  // directory that is also tried as a file name, and a file that exists but refuses writing.
  ConfigCheckTest() {
    platform_.writeFile("mail.dlu", "+OK\r\n.\r\n");
    platform_.writeFile("inbox\\mail.dlu", "+OK\r\n.\r\n");
    platform_.makeDirectory("lists");
    platform_.writeFile("kept.grp", "");
    platform_.makeReadOnly("kept.grp");
  }

  // The warnings for these groups (pattern, file), with the mail file in
  // `mailDirectory`.
  std::vector<std::string> warningsFor(
      const std::vector<std::pair<std::string, std::string>>& groups,
      std::int64_t configLines = -1, std::string_view mailDirectory = "") {
    // Cases in a loop share the fixture, so entries left by a longer case are dropped before the
    // next one is filled in.
    table_ = GroupTable{};
    ConfigFacts facts;
    facts.groups = &table_;
    facts.lastGroup = static_cast<std::int64_t>(groups.size());
    facts.configLines = configLines;
    // Groups count from 1, so slot 0 stays unused: two groups need three slots, and groups[0] goes
    // to index 1 in both the table and the destinations.
    facts.destinations.resize(groups.size() + 1);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      table_.entries[i + 1] = {groups[i].first, groups[i].second};
      facts.destinations[i + 1] =
          checkDestination(platform_, groups[i].second, mailDirectory);
    }
    return configWarnings(facts);
  }

  platform::FakePlatform platform_;
  // A member rather than a local of the helper, because ConfigFacts keeps only a pointer to it.
  GroupTable table_;
};

using Warnings = std::vector<std::string>;

// Every file name here can be opened, so the lists hold pattern warnings alone. In the last case
// "abc" contains both "a" and "ab", yet group 3 gets one warning, naming group 1.
TEST_F(ConfigCheckTest, GroupsThatCanNeverCatchAMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> groups;
    Warnings warnings;
  };
  const Case cases[] = {
      {"distinct patterns give no warning",
       {{"<garden>", "garden.grp"}, {"[URGENT]", "urgent.grp"}},
       {}},
      {"an empty pattern catches everything, and leaves nothing after it",
       {{"", "all.grp"}, {"[URGENT]", "urgent.grp"}},
       {"group 1: its pattern is empty: it catches every message still "
        "undecided at its first header line",
        "group 2 can never catch a message: group 1's pattern is empty, and "
        "the lower group wins"}},
      {"the same pattern twice",
       {{"[URGENT]", "a.grp"}, {"x", "x.grp"}, {"[URGENT]", "b.grp"}},
       {"group 3 can never catch a message: group 1 has the same pattern, and "
        "the lower group wins"}},
      {"an earlier pattern contained in a later one",
       {{"Ann", "ann.grp"}, {"From: Ann Example", "from.grp"}},
       {"group 2 can never catch a message: group 1's pattern \"Ann\" is "
        "contained in its pattern \"From: Ann Example\", and the lower group "
        "wins"}},
      {"a later pattern contained in an earlier one can still catch",
       {{"From: Ann Example", "from.grp"}, {"Ann", "ann.grp"}},
       {}},
      {"only the first group that shadows is named",
       {{"a", "1.grp"}, {"ab", "2.grp"}, {"abc", "3.grp"}},
       {"group 2 can never catch a message: group 1's pattern \"a\" is "
        "contained in its pattern \"ab\", and the lower group wins",
        "group 3 can never catch a message: group 1's pattern \"a\" is "
        "contained in its pattern \"abc\", and the lower group wins"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(warningsFor(c.groups), c.warnings) << c.what;
  }
}

// Each case is a single group with a harmless pattern, so any warning comes from its file name and
// starts with "group 1".
TEST_F(ConfigCheckTest, FilesTheRunCouldNotOpenOrThatAreDevices) {
  struct Case {
    std::string file;
    std::string mailDirectory;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"new.grp", "", ""},
      {"LISTS\\garden.grp", "", ""},
      {"nodir\\garden.grp", "",
       "group 1: the directory of \"nodir\\garden.grp\" does not exist: its "
       "messages stay in mail.dlu"},
      {"lists", "",
       "group 1: \"lists\" cannot be written (a directory, or no "
       "permission): its messages stay in mail.dlu"},
      {"kept.grp", "",
       "group 1: \"kept.grp\" cannot be written (a directory, or no "
       "permission): its messages stay in mail.dlu"},
      {"", "",
       "group 1: its file name is empty: its messages stay in mail.dlu"},
      {"LPT1:", "",
       "group 1: \"LPT1:\" is a device, not a file: its messages go to it"},
      {"cons:", "",
       "group 1: \"cons:\" is a device, not a file: its messages go to it"},
      // The device that throws away what is written to it.
      {"nul", "",
       "group 1: \"nul\" is the device that throws away whatever is written "
       "to it: its messages are discarded"},
      {"NUL:", "",
       "group 1: \"NUL:\" is the device that throws away whatever is written "
       "to it: its messages are discarded"},
      // The files the run holds open while it sorts, also before they
      // exist and in another letter case.
      {"MAIL.DLU", "",
       "group 1: \"MAIL.DLU\" is mail.dlu, which the run holds open while it "
       "sorts: its messages stay in mail.dlu"},
      {"inbox\\Mail.Dlu", "INBOX\\",
       "group 1: \"inbox\\Mail.Dlu\" is mail.dlu, which the run holds open "
       "while it sorts: its messages stay in mail.dlu"},
      {"mail.dlu", "INBOX\\", ""},
      {"inbox\\mail.$$$", "INBOX\\",
       "group 1: \"inbox\\mail.$$$\" is mail.$$$, which the run holds open "
       "while it sorts: its messages stay in mail.dlu"},
      {"GRPSIFT.WRK", "INBOX\\",
       "group 1: \"GRPSIFT.WRK\" is grpsift.wrk, which the run holds open "
       "while it sorts: its messages stay in mail.dlu"},
      {"Grpsift.Jnl", "INBOX\\",
       "group 1: \"Grpsift.Jnl\" is grpsift.jnl, which the run holds open "
       "while it sorts: its messages stay in mail.dlu"},
  };
  for (const Case& c : cases) {
    Warnings want;
    // No warning means an empty list, not a list holding one empty string.
    if (!c.warning.empty()) want.push_back(c.warning);
    // With -1 for the line total, the count line is not compared with the file's length.
    EXPECT_EQ(warningsFor({{"x", c.file}}, -1, c.mailDirectory), want)
        << c.file;
  }
  // Both names passed without a warning, and checking them must not have created the files. The
  // second was given as "LISTS\garden.grp".
  EXPECT_FALSE(platform_.exists("new.grp"));
  EXPECT_FALSE(platform_.exists("lists\\garden.grp"));
}

TEST_F(ConfigCheckTest, CountLineAgainstTheFileAndTheTable) {
  // A count of 2 reads five lines.
  EXPECT_EQ(warningsFor({{"a", "a.grp"}, {"b", "b.grp"}}, 5), Warnings{});
  // One count line and two lines per group make 5 for two groups, so 9 - 5 = 4 are left over.
  EXPECT_EQ(warningsFor({{"a", "a.grp"}, {"b", "b.grp"}}, 9),
            Warnings{"grpsift.cfg: the count line reads 2 groups, but the file "
                     "holds 9 lines: the last 4 are never read"});
  // One group reads 3 lines, leaving 1 of 4; this also pins the singular wording.
  EXPECT_EQ(warningsFor({{"a", "a.grp"}}, 4),
            Warnings{"grpsift.cfg: the count line reads 1 group, but the file "
                     "holds 4 lines: the last 1 is never read"});

  // Built by hand because the helper sets lastGroup from the groups it stores, while here the
  // count must exceed the entries.
  GroupTable table;
  ConfigFacts facts;
  facts.groups = &table;
  facts.lastGroup = 300;
  // Slots 0 to 251, one for each group that has an entry; the checks keep their default, an open
  // that succeeds.
  facts.destinations.resize(252);
  for (int group = 1; group <= 251; ++group) {
    const std::string number = std::to_string(group);
    // The ";" keeps any pattern from containing another: "p1" would be found in "p10", but "p1;"
    // is not in "p10;". Without it, many groups would be reported as never catching a message.
    table.entries[group].pattern = std::string("p").append(number).append(";");
    table.entries[group].destinationFile = std::string("d").append(number);
  }
  // The 49 groups past the table share one line, and none of the 251 stored groups adds its own.
  EXPECT_EQ(configWarnings(facts),
            Warnings{"grpsift.cfg: the count line asks for 300 groups, but "
                     "there is room for 251: groups 252 to 300 catch nothing"});
}

}  // namespace
}  // namespace grpsift
