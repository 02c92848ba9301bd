/*
 * Checks number reading, the loading of "grpsift.cfg" and the DEBUG listing against an in-memory
 * platform. A fixture test writes configuration bytes or fills the table directly, runs the reader
 * or the listing, then compares the entries, the screen rows, the talk file and the failure codes.
 * Failures do not end a run, so the order of the recorded codes shows which steps failed. The
 * state left behind, such as the last line read, shows how far the reader went.
 */
#include "config/group_table.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fake_platform.h"
#include "screen/run_options.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

// Records every failure; stops the run like the error trap once `limit`
// failures have been passed over.
class RecordingHandler : public FailureHandler {
 public:
  void handleFailure(int code) override {
    // The test comes before the push, so the failure after the last permitted one throws
    // unrecorded and `codes` holds exactly `limit` entries when the run stops.
    if (codes.size() >= limit) throw RunStopped{RunStopped::Reason::FatalStop};
    codes.push_back(code);
  }
  std::vector<int> codes;
  std::size_t limit = 10000;
};

// "p12", "d12": a pattern or destination of a numbered group.
std::string numbered(std::string_view prefix, int group) {
  std::string text(prefix);
  text += std::to_string(group);
  return text;
}

// A count line and `groups` groups "pN" / "dN", each line with CR LF.
std::string configBytes(std::string_view countLine, int groups) {
  // The count line is independent of `groups`, so a test can announce more or fewer groups than
  // the file holds.
  std::string bytes = std::string(countLine) + "\r\n";
  for (int i = 1; i <= groups; ++i) {
    bytes += numbered("p", i) + "\r\nd" + std::to_string(i) + "\r\n";
  }
  return bytes;
}

class GroupTableTest : public ::testing::Test {
 protected:
  void givenConfig(std::string_view bytes) {
    platform_.writeFile("grpsift.cfg", std::string(bytes));
  }
  void givenGroups(std::string_view countLine, int groups) {
    givenConfig(configBytes(countLine, groups));
  }
  void read() { readGroupTable(table_, channels_, steps_); }

  void talkTo(std::string_view name) {
    channels_.openChannel(name, kTalkChannel, ChannelMode::Output);
    options_.talk = true;
  }
  void list() {
    // The key is queued beforehand because the listing ends by waiting for one.
    platform_.pushKey("x");
    listGroupTable(table_, console_, channels_, steps_, options_);
  }
  std::string talked(std::string_view name) {
    // This closes the talk channel, so call it only after everything has been spoken.
    channels_.closeChannels({kTalkChannel});
    return platform_.readFile(name);
  }
  // Row `row` of the screen without its trailing blanks.
  std::string screenRow(int row) {
    std::string text = platform_.screen().rowText(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, which yields an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // The order of these members matters: each is constructed from ones declared above it.
  platform::FakePlatform platform_;
  Console console_{platform_, platform_};
  ChannelTable channels_{platform_, console_};
  RecordingHandler failures_;
  Steps steps_{failures_};
  GroupTable table_;
  RunOptions options_;
};

struct ValueCase {
  std::string_view text;
  float value;
};

TEST(NumberValueTest, ReadsTheNumberAtTheStart) {
  // Zeros after the point are dropped as digits but still lower the exponent: "1.05" becomes
  // digits 105 with exponent -2, "0.000001" digit 1 with exponent -6. Blanks are passed over
  // inside decimal numbers only, so "1 .5" is 1.5 but "&H1 F" stops at 1. "&18" is octal and ends
  // before the 8. A CR is skipped between digits but not ahead of the number, so "\r5" gives 0.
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
      // Zeros after the first digit count.
      {"10", 10},
      {"100", 100},
      {"1.05", 1.05f},
      {"201", 201},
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
    // Exact comparison works because the text is rounded once, straight to the nearest single, as
    // the literal is.
    EXPECT_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberValueTest, NegativeZeroIsZero) {
  // The sign bit is tested because -0 compares equal to 0. All zeros leave no significant digits,
  // so 0 is returned before the sign is applied.
  EXPECT_FALSE(std::signbit(numberValue("-0")));
  EXPECT_FALSE(std::signbit(numberValue("-0.0E5")));
}

// "1E39" and "3.5E38" pass the first range check (powers 39 and 38) and fail in the conversion.
// The power of "1E99999999999" stops growing at 9999999 and is refused before it. The 32
// hexadecimal digits come to about 2^128, just above the largest single.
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

struct CountCase {
  std::string_view line;
  float groupCount;
  // The last slot filled, which differs from the count when that is fractional or negative: 2.9
  // reads 2 groups, -1 reads none.
  int groupsRead;
};

TEST(GroupTableCountTest, CountLineForms) {
  const CountCase cases[] = {
      {" 2 ", 2, 2},    {"2 word", 2, 2}, {"1 2", 12, 12},   {"letters", 0, 0},
      {"", 0, 0},       {"-1", -1, 0},    {"2.9", 2.9f, 2},  {"&H1F", 31, 31},
      {"&O17", 15, 15}, {"&17", 15, 15},  {"1E2", 100, 100}, {"1D2", 100, 100},
      {".5", 0.5f, 0},  {"\t3", 3, 3},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    platform::FakePlatform platform;
    Console console(platform, platform);
    ChannelTable channels(platform, console);
    RecordingHandler failures;
    Steps steps(failures);
    GroupTable table;
    // A hundred groups cover the largest count below, so no case runs off the end of the file.
    platform.writeFile("grpsift.cfg", configBytes(c.line, 100));

    readGroupTable(table, channels, steps);

    EXPECT_EQ(table.groupCount, c.groupCount);
    EXPECT_TRUE(failures.codes.empty());
    if (c.groupsRead > 0) {
      const GroupEntry& last = table.entries[c.groupsRead];
      EXPECT_EQ(last.pattern, "p" + std::to_string(c.groupsRead));
      EXPECT_EQ(last.destinationFile, "d" + std::to_string(c.groupsRead));
    }
    // The slot after the last group must stay empty although the file usually has more lines.
    EXPECT_EQ(table.entries[c.groupsRead + 1].pattern, "");
  }
}

TEST_F(GroupTableTest, CountTextIsTrimmedOfBlanksOnly) {
  givenGroups("  \t2 \t ", 2);
  read();
  // Trimming stops at the tabs, so the blank between "2" and the last tab survives.
  EXPECT_EQ(table_.countText, "\t2 \t");
  EXPECT_EQ(table_.groupCount, 2);
}

TEST_F(GroupTableTest, EntriesAreTrimmedOfBlanksAndKeepTabs) {
  // The second group's pattern line is all blanks: it gives an empty pattern but still takes up
  // its line and slot.
  givenConfig(
      "3\r\n  Subject: x  \r\n  C:\\MAIL\\X.TXT \r\n   \r\n"
      "d2\r\n\tTo: y\t \r\n \tz\r\n");
  read();
  EXPECT_EQ(table_.entries[1].pattern, "Subject: x");
  EXPECT_EQ(table_.entries[1].destinationFile, "C:\\MAIL\\X.TXT");
  EXPECT_EQ(table_.entries[2].pattern, "");
  EXPECT_EQ(table_.entries[3].pattern, "\tTo: y\t");
  EXPECT_EQ(table_.entries[3].destinationFile, "\tz");
  EXPECT_TRUE(failures_.codes.empty());
}

TEST_F(GroupTableTest, LinesAfterTheLastGroupAreNotReadAndTheFileIsClosed) {
  givenGroups("1", 3);
  read();
  EXPECT_EQ(table_.lineText, "d1");
  EXPECT_EQ(table_.entries[2].pattern, "");
  // This open is not wrapped in a step, so a failure here escapes and fails the test.
  channels_.openChannel("grpsift.cfg", kConfigChannel, ChannelMode::Input);
}

// --- Failures: each is reported and the next action runs.

TEST_F(GroupTableTest, MissingGroupTakesTheLastLineRead) {
  givenConfig("3\r\np1\r\nd1\r\np2\r\n d2 \r\n");
  read();
  // Both reads for group 3 fail and leave " d2 " in the line text, which the two stores then trim
  // and use.
  EXPECT_EQ(failures_.codes, (std::vector<int>{62, 62}));
  EXPECT_EQ(table_.entries[2].destinationFile, "d2");
  EXPECT_EQ(table_.entries[3].pattern, "d2");
  EXPECT_EQ(table_.entries[3].destinationFile, "d2");
}

TEST_F(GroupTableTest, CountWithoutGroupLinesGivesEmptyEntries) {
  givenConfig("1\r\n");
  read();
  EXPECT_EQ(failures_.codes, (std::vector<int>{62, 62}));
  EXPECT_EQ(table_.groupCount, 1);
  EXPECT_EQ(table_.entries[1].pattern, "");
}

TEST_F(GroupTableTest, GroupsPastSlot251AreReadButNotStored) {
  givenGroups("253", 252);
  read();
  // Group 252: both lines read, both stores fail; group 253: past the end.
  EXPECT_EQ(failures_.codes, (std::vector<int>{9, 9, 62, 9, 62, 9}));
  EXPECT_EQ(table_.lineText, "d252");
  EXPECT_EQ(table_.entries[251].destinationFile, "d251");
  EXPECT_EQ(table_.groupCount, 253);
}

TEST_F(GroupTableTest, MissingFile) {
  read();
  // The open and the count read each report; the LF-only test is skipped after a failed open.
  EXPECT_EQ(failures_.codes, (std::vector<int>{53, 52}));
  EXPECT_EQ(table_.countText, "");
  EXPECT_EQ(table_.groupCount, 0);
}

TEST_F(GroupTableTest, EmptyFile) {
  givenConfig("");
  read();
  EXPECT_EQ(failures_.codes, (std::vector<int>{62}));
  EXPECT_EQ(table_.groupCount, 0);
}

TEST_F(GroupTableTest, CountBeyondASingleOverflowsAndReadsNoGroup) {
  givenGroups("1E39", 1);
  read();
  // The failed assignment leaves the count at its initial 0, so the loop never starts.
  EXPECT_EQ(failures_.codes, (std::vector<int>{6}));
  EXPECT_EQ(table_.groupCount, 0);
  EXPECT_EQ(table_.entries[1].pattern, "");
}

// Past the end of the file and past slot 251 every group fails; the error
// trap's limit ends the run there, as it ends any endless run of failures.
TEST_F(GroupTableTest, HugeCountEndsAtTheFailureLimit) {
  // Groups 3 to 251 fail twice each (498 failures) and later ones four times, so the limit is
  // reached near group 250,127, well before the reader's own bound of 500,252.
  givenGroups("1E+30", 2);
  failures_.limit = 1000000;
  EXPECT_THROW(read(), RunStopped);
  EXPECT_EQ(failures_.codes.size(), 1000000u);
  EXPECT_EQ(table_.entries[251].pattern, "d2");
}

// --- The DEBUG listing.

TEST_F(GroupTableTest, ListingShowsEachGroupInTwoRows) {
  table_.groupCount = 2;
  table_.entries[1] = {"Subject: a", "a.txt"};
  table_.entries[2] = {"", "C:\\B.TXT"};
  // Text already on the screen shows that the listing clears it and starts at row 1.
  console_.printItems({"old text"});
  list();
  EXPECT_EQ(screenRow(1), "GRPSIFT.CFG input results...");
  EXPECT_EQ(screenRow(2), "");
  EXPECT_EQ(screenRow(3), " 1            *Subject: a*");
  EXPECT_EQ(screenRow(4), " 1            *a.txt*");
  EXPECT_EQ(screenRow(5), " 2            **");
  EXPECT_EQ(screenRow(6), " 2            *C:\\B.TXT*");
  EXPECT_EQ(screenRow(7), "");
  EXPECT_EQ(screenRow(8), "Press any key...");
  EXPECT_EQ(platform_.screen().row(), 9);
  EXPECT_EQ(platform_.pollKey(), "");  // the key wait took the key
  EXPECT_TRUE(failures_.codes.empty());
}

TEST_F(GroupTableTest, ListingSpeaksCountAndGroups) {
  table_.groupCount = 12;
  for (int i = 1; i <= 12; ++i) {
    table_.entries[i] = {numbered("p", i), numbered("d", i)};
  }
  talkTo("talk.txt");
  list();
  // The two blanks before 12 are the label's own and the one the number text puts in place of a
  // sign.
  std::string expected = "configuration input results  12 groups read in\r\n";
  for (int i = 1; i <= 12; ++i) {
    std::string n = std::to_string(i);
    expected +=
        "group  " + n + " p" + n + "\r\nto be written to d" + n + "\r\n";
  }
  expected += "press any key\r\n";
  EXPECT_EQ(talked("talk.txt"), expected);
}

TEST_F(GroupTableTest, ListingOfNoGroups) {
  talkTo("talk.txt");
  list();
  EXPECT_EQ(screenRow(1), "GRPSIFT.CFG input results...");
  EXPECT_EQ(screenRow(2), "");
  EXPECT_EQ(screenRow(3), "");
  EXPECT_EQ(screenRow(4), "Press any key...");
  EXPECT_EQ(talked("talk.txt"),
            "configuration input results  0 groups read in\r\n"
            "press any key\r\n");
}

// A group past slot 251 prints each row and spoken line up to its missing
// entry; the rest, line end included, is left out.
TEST_F(GroupTableTest, ListingStopsEachRowOfAGroupPastSlot251AtItsEntry) {
  table_.groupCount = 252;
  for (int i = 1; i <= 251; ++i) {
    table_.entries[i] = {numbered("p", i), numbered("d", i)};
  }
  talkTo("talk.txt");
  list();
  EXPECT_EQ(failures_.codes, (std::vector<int>{9, 9, 9, 9}));
  EXPECT_EQ(screenRow(22), " 251          *d251*");
  // Both rows of group 252 break off before their line end, so they share one screen row. The
  // empty item after the loop ends that row, which leaves no blank row before the prompt.
  EXPECT_EQ(screenRow(23), " 252          * 252         *");
  EXPECT_EQ(screenRow(24), "Press any key...");
  std::string talk = talked("talk.txt");
  std::string tail =
      "to be written to d251\r\n"
      "group  252 to be written to press any key\r\n";
  // Without this check a shorter text would make the subtraction wrap and `substr` throw.
  ASSERT_GE(talk.size(), tail.size());
  EXPECT_EQ(talk.substr(talk.size() - tail.size()), tail);
}

}  // namespace
}  // namespace grpsift
