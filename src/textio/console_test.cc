#include "textio/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Gives the code of the Failure that the step raises, or 0 when it completes. A RunStopped is
  // not caught here and passes through.
  template <class F>
  static int failureOf(F&& step) {
    try {
      step();
    } catch (const Failure& failure) {
      return failure.code;
    }
    return 0;
  }

  // The cursor as "row,column".
  std::string cursor() const {
    return std::to_string(screen().row()) + "," +
           std::to_string(screen().column());
  }
  const platform::ScreenModel& screen() const {
    return const_cast<platform::FakePlatform&>(platform).screen();
  }
  std::string row(int r, int length = 80) const {
    return screen().rowText(r).substr(0, length);
  }

  platform::FakePlatform platform;
  Console console{platform, platform};
};

TEST_F(ConsoleTest, ClearLocateAndColour) {
  console.printItems({"junk"});
  console.setColour(14);
  console.clearScreen();
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(cursor(), "1,1");
  console.locate(25, 80);
  EXPECT_EQ(cursor(), "25,80");
  EXPECT_EQ(platform.streamLog(), "junk<LE><COL 14><CLS><LOC 25,80>");

  console.locate(3, 4);
  for (std::pair<int, int> place :
       {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    EXPECT_EQ(failureOf([&] { console.locate(place.first, place.second); }), 5);
  }
  EXPECT_EQ(cursor(), "3,4");
  EXPECT_EQ(failureOf([&] { console.setColour(16); }), 5);
  EXPECT_EQ(failureOf([&] { console.setColour(-1); }), 5);
  EXPECT_EQ(screen().colour(), 14);
}

TEST_F(ConsoleTest, NumbersAndZoneSteps) {
  // The number takes three columns with its blanks, so the step starts at column 4 and writes 11
  // blanks to reach 15.
  console.printItems({Number::whole(1), kZoneStep}, Ending::Stay);
  EXPECT_EQ(cursor(), "1,15");
  console.printItems({kZoneStep}, Ending::Stay);  // moves at least one
  EXPECT_EQ(cursor(), "1,29");
  console.printItems({"ab", kZoneStep, Number::single(-2.5f), "|"});
  EXPECT_EQ(row(1, 48), " 1" + std::string(26, ' ') + "ab" +
                            std::string(12, ' ') + "-2.5 |");
  EXPECT_EQ(cursor(), "2,1");

  // Where the step lands for each start column: the zone after it, or a new
  // line from column 57 on.
  const struct {
    int column;
    const char* after;
  } steps[] = {{1, "1,15"},  {14, "1,15"}, {15, "1,29"}, {42, "1,43"},
               {56, "1,57"}, {57, "2,1"},  {70, "2,1"},  {80, "2,1"}};
  // Each case starts again on row 1, so a result on row 2 shows that the step ended the line.
  for (const auto& s : steps) {
    console.locate(1, s.column);
    console.printItems({kZoneStep}, Ending::Stay);
    EXPECT_EQ(cursor(), s.after) << s.column;
  }
}

// A count one above the last is made from its text, stepped: each printed
// as its own text is, across a carry into a new digit, after a number of
// another kind, and at the largest count and past it.
TEST_F(ConsoleTest, CountsInARowPrintAsTheirOwnText) {
  const std::vector<float> counts = {
      0,    1,     2, 8,       9,       10,   11,      98,  99,
      100,  -0.0f, 1, 2.5f,    3.5f,    4,    5,       999, 1000,
      1001, 8,     9, 9999998, 9999999, 1e7f, 10000001};
  for (float count : counts) {
    platform.clearStreamLog();
    console.printItems({Number::single(count)});
    EXPECT_EQ(platform.streamLog(), numberText(Number::single(count)) + " <LE>")
        << count;
  }
  // A number of another kind between two counts: the second is made
  // whole again, not from the first.
  console.printItems({Number::single(40)});
  console.printItems({Number::whole(41)});
  platform.clearStreamLog();
  console.printItems({Number::single(41)});
  EXPECT_EQ(platform.streamLog(), " 41 <LE>");
}

TEST_F(ConsoleTest, ItemsThatDoNotFitStartOnTheNextRow) {
  console.locate(1, 75);
  console.printItems({"123456"}, Ending::Stay);  // ends in column 80
  EXPECT_EQ(row(1).substr(74), "123456");
  EXPECT_EQ(cursor(), "1,81");
  // At column 81 no room is left, so the line ends first and the x lands in column 1 of row 2.
  console.printItems({"x"}, Ending::Stay);  // a wrap is pending
  EXPECT_EQ(cursor(), "2,2");

  console.locate(3, 77);
  console.printItems({"12345"}, Ending::Stay);
  EXPECT_EQ(row(3).substr(76), "    ");
  EXPECT_EQ(row(4, 6), "12345 ");

  console.locate(5, 78);
  console.printItems({Number::whole(12)});  // " 12 " counts its blank
  EXPECT_EQ(row(6, 4), " 12 ");
  EXPECT_EQ(cursor(), "7,1");

  // In column 1 a long text is not moved; it runs on into the next row.
  console.locate(10, 1);
  console.printItems({std::string(85, 'w')}, Ending::Stay);
  EXPECT_EQ(row(10), std::string(80, 'w'));
  EXPECT_EQ(row(11, 6), "wwwww ");
  EXPECT_EQ(cursor(), "11,6");
}

TEST_F(ConsoleTest, LineEndsScrollAtTheBottom) {
  console.locate(25, 1);
  console.printItems({"last"});
  EXPECT_EQ(row(24, 4), "last");
  EXPECT_EQ(cursor(), "25,1");
}

// Screen after screen of lines (a terse line for every message kept): each
// row holds the line it should, in its colour, and the new bottom row is
// blank; a change of size afterwards keeps the rows where they are.
TEST_F(ConsoleTest, ScreensOfScrollingKeepTheRowsInOrder) {
  console.setColour(3);
  for (int line = 1; line <= 60; ++line) {
    console.printItems({"line " + std::to_string(line)});
  }
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(row(r, 8), "line " + std::to_string(36 + r) + " ") << r;
    EXPECT_EQ(screen().at(r, 1).colour, 3) << r;
  }
  EXPECT_EQ(row(25), std::string(80, ' '));
  EXPECT_EQ(cursor(), "25,1");

  platform.screen().setSize(23, 40);
  EXPECT_EQ(row(1, 8), "line 37 ");
  EXPECT_EQ(row(23, 8), "line 59 ");
  console.locate(23, 1);
  console.printItems({"last"});
  EXPECT_EQ(row(21, 8), "line 58 ");
  EXPECT_EQ(row(22, 8), "last 59 ");
  EXPECT_EQ(row(23, 40), std::string(40, ' '));
}

// A terminal of 40 columns and 23 rows is a screen of that size: a report
// longer than the rest of its row continues on the next, the last row
// scrolls, and a place beyond the screen is refused like one beyond 25x80.
TEST_F(ConsoleTest, ASmallerScreenWrapsAndScrollsAtItsOwnEdges) {
  platform.screen().setSize(23, 40);
  console.locate(11, 1);
  console.printItems({"Code  52 Bad file name or number grpsift.cfg read"});
  EXPECT_EQ(row(11, 40), "Code  52 Bad file name or number grpsift");
  EXPECT_EQ(row(12, 10), ".cfg read ");
  EXPECT_EQ(cursor(), "13,1");

  console.locate(5, 35);
  console.printItems({"a text!"}, Ending::Stay);  // does not fit: next row
  EXPECT_EQ(row(5, 40).substr(34), "      ");
  EXPECT_EQ(row(6, 8), "a text! ");

  for (std::pair<int, int> place : {std::pair{24, 1}, {1, 41}}) {
    EXPECT_EQ(failureOf([&] { console.locate(place.first, place.second); }), 5);
  }
  EXPECT_EQ(cursor(), "6,8");

  console.locate(23, 1);
  console.printItems({"last"});
  EXPECT_EQ(row(22, 4), "last");
  EXPECT_EQ(row(10, 40), "Code  52 Bad file name or number grpsift");
  EXPECT_EQ(cursor(), "23,1");
}

TEST_F(ConsoleTest, DeviceBytes) {
  console.locate(5, 10);
  // The CR LF moves to row 6. The lone CR returns to column 1, where f overwrites c and leaves
  // "fde". The lone LF keeps column 2, so g is printed there on row 7.
  console.writeDevice("ab\r\ncde\rf\ng");
  EXPECT_EQ(row(5, 11), std::string(9, ' ') + "ab");
  EXPECT_EQ(row(6, 4), "fde ");
  EXPECT_EQ(row(7, 4), " g  ");
  EXPECT_EQ(cursor(), "7,3");
  EXPECT_EQ(platform.streamLog(),
            "<LOC 5,10>ab<LE>cde<LOC 6,1>f<LE><LOC 7,2>g");
  platform.clearStreamLog();

  console.locate(1, 1);
  console.writeScreenDevice("one\rtwo\r");
  EXPECT_EQ(row(1, 4), "one ");
  EXPECT_EQ(row(2, 4), "two ");
  EXPECT_EQ(cursor(), "3,1");
  EXPECT_EQ(platform.streamLog(), "<LOC 1,1>one<LE>two<LE>");
}

TEST_F(ConsoleTest, KeyWaitPresentsPollsAndSleeps) {
  EXPECT_EQ(console.pollKey(), "");
  // The length is given because the key begins with a zero byte, which would otherwise end the
  // string.
  platform.pushKey(std::string("\0;", 2));
  EXPECT_EQ(console.pollKey(), std::string("\0;", 2));

  // An empty key acts as a poll that finds nothing, so the wait takes three polls with two sleeps
  // of 10 between them.
  platform.pushKey("");
  platform.pushKey("");
  platform.pushKey("x");
  platform.pushKey("y");
  int polls = platform.pollCount();
  console.waitForAnyKey();
  EXPECT_EQ(platform.pollCount() - polls, 3);
  EXPECT_EQ(platform.sleptMilliseconds(), 20);
  EXPECT_EQ(platform.presentCount(), 1);
  EXPECT_EQ(console.pollKey(), "y");  // only one key is taken

  platform.setInterruptSignal(2);
  // The key queue is empty by now, so only the signal can end this wait.
  try {
    console.waitForAnyKey();
    FAIL() << "no RunStopped";
  } catch (const RunStopped& stopped) {
    EXPECT_EQ(stopped.signal, 2);
  }
}

}  // namespace
}  // namespace grpsift
