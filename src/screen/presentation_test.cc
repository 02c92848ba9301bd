#include "screen/presentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/screen_model.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

// An expected screen row: its glyphs as UTF-8 box drawing and text, and one
// colour per cell as a hex digit, both from column 1; the cells past their
// end are the blanks of a cleared screen in colour 7.
struct ExpectedRow {
  // Counted from 1, like the row numbers of the screen model.
  int row;
  // Box glyphs take three bytes each in UTF-8, so the length of this text is not its width in
  // columns until cp437() has converted it.
  std::string_view glyphs;
  std::string_view colours;
};

// The code page 437 byte of each UTF-8 glyph the panels use.
std::string cp437(std::string_view utf8) {
  // No entry is a prefix of another, so the order of the table does not matter to the search.
  static const std::pair<std::string_view, char> kGlyphs[] = {
      {"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'},
      {"─", '\xC4'}, {"│", '\xB3'}, {"┬", '\xC2'}, {"┴", '\xC1'},
      {"├", '\xC3'}, {"┤", '\xB4'}};
  std::string out;
  // The loop head has no increment: a matched glyph moves i by its three bytes, any other byte by
  // one.
  for (std::size_t i = 0; i < utf8.size();) {
    bool found = false;
    for (const auto& [glyph, byte] : kGlyphs) {
      if (utf8.substr(i, glyph.size()) == glyph) {
        out += byte;
        i += glyph.size();
        found = true;
        break;
      }
    }
    // Plain ASCII passes through here. A box glyph absent from the table would come out as three
    // separate bytes, and the length check in expectRows would then stop at that row.
    if (!found) out += utf8[i++];
  }
  return out;
}

// One hex digit per cell, so that a row of colours can be compared and printed as a string of the
// same width as its text. The colour indexes the digit string directly and must lie in 0-15.
std::string cellColours(const platform::ScreenModel& screen, int row) {
  std::string colours;
  for (int column = 1; column <= platform::ScreenModel::kColumns; ++column) {
    colours += "0123456789abcdef"[screen.at(row, column).colour];
  }
  return colours;
}

void expectRows(const platform::ScreenModel& screen,
                const std::vector<ExpectedRow>& rows) {
  for (const ExpectedRow& row : rows) {
    std::string glyphs = cp437(row.glyphs);
    std::string colours(row.colours);
    // Compared before the padding below, which would otherwise hide a glyph string and a colour
    // string of different lengths. ASSERT_EQ returns from this function alone: the remaining rows
    // are not checked, but the calling test goes on.
    ASSERT_EQ(glyphs.size(), colours.size()) << "row " << row.row;
    // Pads to the full 80 columns, so stray output to the right of the box is caught as well.
    glyphs.resize(platform::ScreenModel::kColumns, ' ');
    colours.resize(platform::ScreenModel::kColumns, '7');
    EXPECT_EQ(screen.rowText(row.row), glyphs) << "row " << row.row;
    EXPECT_EQ(cellColours(screen, row.row), colours) << "row " << row.row;
  }
}

// Rows 1-17 of the 80-column panel.
const std::vector<ExpectedRow> kPanel80 = {
    {1, "    ┌────────────────────┬──────────────┬─────────────────────────┐",
     "7777ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
    {2, "    ├────────────────────┤ GRPSIFT  2.7 ├─────────────────────────┤",
     "7777eeeeeeeeeeeeeeeeeeeeee55555555555555eeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {3, "    ├────────────────────┴──────────────┴─────────────────────────┤",
     "7777bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {4, "    │                                                             │",
     "7777aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {5, "    │                                                             │",
     "7777cc6666666666666666666666666666666666666666ccccccccccccccccccccc"},
    {6, "    │                                                             │",
     "7777eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {7, "    │          Input file size:                                   │",
     "7777bbbbbbbbbbb6666666666666666bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {8, "    │                                                             │",
     "7777aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {9, "    │    Read at byte position:                                   │",
     "7777ccccc6666666666666666666666cccccccccccccccccccccccccccccccccccc"},
    {10, "    │       Messages  retained:                                   │",
     "7777eeeeeeee6666666666666666666eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {11, "    │       Messages     moved:                                   │",
     "7777bbbbbbbb6666666666666666666bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {12, "    │                                                             │",
     "7777aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {13, "    │                                                             │",
     "7777ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
    {14, "    │                                                             │",
     "7777eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {15, "    ├──────────────────┬───────────────────────┬──────────────────┤",
     "7777bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {16, "    ├──────────────────┤ by Morgan T. Ashcroft ├──────────────────┤",
     "7777aaaaaaaaaaaaaaaaaaaa55555555555555555555555aaaaaaaaaaaaaaaaaaaa"},
    {17, "    └──────────────────┴───────────────────────┴──────────────────┘",
     "7777ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
};

// Rows 1-10 of the 40-column panel.
const std::vector<ExpectedRow> kPanel40 = {
    {1, "┌──────────┬──────────────┬───────────┐",
     "ccccccccccccccccccccccccccccccccccccccc"},
    {2, "├──────────┤ GRPSIFT  2.7 ├───────────┤",
     "eeeeeeeeeeee11111111111111eeeeeeeeeeeee"},
    {3, "├──────────┴──────────────┴───────────┤",
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    {4, "│       Input size:                   │",
     "a666666666666666666aaaaaaaaaaaaaaaaaaaa"},
    {5, "│    Read position:                   │",
     "c666666666666666666cccccccccccccccccccc"},
    {6, "│Messages retained:                   │",
     "e666666666666666666eeeeeeeeeeeeeeeeeeee"},
    {7, "│Messages    moved:                   │",
     "b666666666666666666bbbbbbbbbbbbbbbbbbbb"},
    {8, "├──────┬───────────────────────┬──────┤",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {9, "├──────┤ by Morgan T. Ashcroft ├──────┤",
     "cccccccc11111111111111111111111cccccccc"},
    {10, "└──────┴───────────────────────┴──────┘",
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
};

// Rows 17-20 of the 80-column panel with the finish notice joined on; row
// 20 keeps in columns 1-5 the blanks printed in the panel's colour 15.
const std::vector<ExpectedRow> kJoined80 = {
    {17, "    └┬─────────────────┴───────────────────────┴─────────────────┬┘",
     "7777ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
    {18, "     │  GRPSIFT has finished processing.  Press any key and      │",
     "77777ee111111111111111111111111111111111111111111111111111111eeeee"},
    {19, "     │  you will enter the Postlark message viewing menu.        │",
     "77777bb111111111111111111111111111111111111111111111111111111111bb"},
    {20, "     └───────────────────────────────────────────────────────────┘",
     "fffffaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
};

// Rows 10-12 of the 40-column panel with the finish notice joined on.
const std::vector<ExpectedRow> kJoined40 = {
    {10, "└┬─────┴───────────────────────┴─────┬┘",
     "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    {11, " │  GRPSIFT has finished processing. │",
     "7bb111111111111111111111111111111111bb"},
    {12, " └───────────────────────────────────┘",
     "7aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
};

// Keeps the reported codes in order of arrival, so that a test can check which steps failed and in
// what sequence. An empty list means that no failure was reported.
class RecordingHandler : public FailureHandler {
 public:
  void handleFailure(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};

// A Presentation over a screen of its own, for the tests that play one
// sequence on two of them, or that need another fake platform.
template <class FakeScreen = platform::FakePlatform>
struct Stage {
  FakeScreen platform;
  Console console{platform, platform};
  ChannelTable channels{platform, console};
  RecordingHandler handler;
  Steps steps{handler};
  RunOptions options;
  Presentation presentation{console, channels, steps, options};
};

class PresentationTest : public ::testing::Test {
 protected:
  const platform::ScreenModel& screen() { return platform_.screen(); }

  // Opens the talk channel on the file "talk.txt" and turns TALK on.
  void talkToFile() {
    options_.talk = true;
    presentation_.openTalkChannel("talk.txt");
  }
  // What the talk channel wrote, after closing it.
  std::string spoken() {
    channels_.closeAllChannels();
    return platform_.readFile("talk.txt");
  }

  platform::FakePlatform platform_;
  Console console_{platform_, platform_};
  ChannelTable channels_{platform_, console_};
  RecordingHandler handler_;
  Steps steps_{handler_};
  RunOptions options_;
  Presentation presentation_{console_, channels_, steps_, options_};
};

TEST_F(PresentationTest, Panel80ColumnsCellByCell) {
  presentation_.drawStatusScreen();
  expectRows(screen(), kPanel80);
  // The line end after row 17 moves the cursor to row 18 but must draw nothing there.
  for (int row = 18; row <= 25; ++row) {
    EXPECT_EQ(screen().rowText(row), std::string(80, ' ')) << row;
  }
  // The panel leaves bright white set, and the progress fields and the cleanup notice depend on
  // it, as they set no colour of their own.
  EXPECT_EQ(screen().colour(), 15);
  EXPECT_TRUE(handler_.codes.empty());
}

TEST_F(PresentationTest, Panel40ColumnsCellByCell) {
  options_.fortyColumns = true;
  presentation_.drawStatusScreen();
  expectRows(screen(), kPanel40);
  // Row 11 is the first one below this box; the cleanup notice and the finish notice use it later.
  EXPECT_EQ(screen().rowText(11), std::string(80, ' '));
  EXPECT_EQ(screen().colour(), 15);
}

TEST_F(PresentationTest, PanelClearsWhatWasThere) {
  console_.printItems({"old text"});
  presentation_.drawStatusScreen();
  EXPECT_EQ(screen().rowText(18), std::string(80, ' '));
}

TEST_F(PresentationTest, FinishNoticeJoins80ColumnPanel) {
  presentation_.drawStatusScreen();
  platform_.pushKey("x");
  presentation_.showFinishNotice();
  std::vector<ExpectedRow> untouched(kPanel80.begin(), kPanel80.end() - 1);
  expectRows(screen(), untouched);
  expectRows(screen(), kJoined80);
  EXPECT_EQ(screen().colour(), 10);
  EXPECT_EQ(platform_.pollKey(), "");  // the key was taken
}

TEST_F(PresentationTest, FinishNoticeJoins40ColumnPanel) {
  options_.fortyColumns = true;
  presentation_.drawStatusScreen();
  platform_.pushKey(std::string("\0;", 2));  // F1: an extended key
  presentation_.showFinishNotice();
  std::vector<ExpectedRow> untouched(kPanel40.begin(), kPanel40.end() - 1);
  expectRows(screen(), untouched);
  expectRows(screen(), kJoined40);
  EXPECT_EQ(screen().colour(), 10);
  EXPECT_EQ(platform_.pollKey(), "");  // the key was taken
}

TEST_F(PresentationTest, FieldsAtTheirPlacesInBothForms) {
  struct Case {
    bool forty;
    ProgressField field;
    std::int64_t value;
    int row;
    int column;
    std::string_view text;
  };
  const Case cases[] = {
      {false, ProgressField::InputSize, 2147483647, 7, 35, " 2147483647 "},
      {false, ProgressField::ReadPosition, 128, 9, 35, " 128 "},
      {false, ProgressField::Retained, 5, 10, 35, " 5 "},
      {false, ProgressField::Moved, 10000000, 11, 35, " 1E+07 "},
      {true, ProgressField::InputSize, 0, 4, 20, " 0 "},
      {true, ProgressField::ReadPosition, 5000000000, 5, 20, " 5000000000 "},
      {true, ProgressField::Retained, 9999999, 6, 20, " 9999999 "},
      {true, ProgressField::Moved, 12345678, 7, 20, " 1.234568E+07 "},
  };
  for (const Case& c : cases) {
    options_.fortyColumns = c.forty;
    presentation_.drawStatusScreen();
    platform_.clearStreamLog();
    presentation_.showProgress(c.field, c.value);
    // Placed as a value, so that plain lines may keep only the latest.
    EXPECT_EQ(platform_.streamLog(), "<VAL " + std::to_string(c.row) + "," +
                                         std::to_string(c.column) + ">" +
                                         std::string(c.text) + "<LE>");
    const std::string row = screen().rowText(c.row);
    EXPECT_EQ(row.substr(c.column - 1, c.text.size()), c.text) << c.text;
    // The label's colon and the right border are untouched.
    EXPECT_EQ(row[c.forty ? 18 : 30], ':') << c.text;
    EXPECT_EQ(row[c.forty ? 38 : 66], '\xB3') << c.text;
    EXPECT_EQ(screen().at(c.row, c.column + 1).colour, 15) << c.text;
    EXPECT_EQ(screen().row(), c.row + 1) << c.text;
    EXPECT_EQ(screen().column(), 1) << c.text;
  }
}

// The first write puts " 1280000 " at column 35. The second covers its first five characters with
// " 128 ", whose closing blank replaces the first of the four zeros, and the other three remain.
TEST_F(PresentationTest, ShorterValueLeavesStaleDigits) {
  presentation_.drawStatusScreen();
  presentation_.showProgress(ProgressField::ReadPosition, 1280000);
  presentation_.showProgress(ProgressField::ReadPosition, 128);
  EXPECT_EQ(screen().rowText(9).substr(34, 10), " 128 000  ");
}

TEST_F(PresentationTest, TerseModeShowsNoFields) {
  options_.terse = true;
  presentation_.drawStatusScreen();
  // Taken after the drawing, so that the clearing and the title line do not count as changes.
  const std::uint64_t version = screen().version();
  presentation_.showProgress(ProgressField::InputSize, 100);
  presentation_.eraseCleanupNotice();
  EXPECT_EQ(screen().version(), version);
}

// The whole visible state: every cell, the cursor and the colour.
std::string snapshot(const platform::ScreenModel& screen) {
  std::string state;
  for (int row = 1; row <= platform::ScreenModel::kRows; ++row) {
    state += screen.rowText(row) + cellColours(screen, row) + "\n";
  }
  // Cursor and colour belong to the comparison because a real field write moves the cursor too: a
  // wrongly skipped one could leave the right cells and still differ here.
  return state + std::to_string(screen.row()) + "," +
         std::to_string(screen.column()) + "," +
         std::to_string(screen.colour());
}

// Plays the same field writes, with screen changes between them, on two
// screens: once through one Presentation (which may skip repeats) and once
// with a fresh Presentation for every write (which cannot). After every
// action the two must look the same.
TEST(PresentationCacheTest, SkippedRepeatsChangeNothingVisible) {
  struct Run : Stage<> {
    bool useCache;

    explicit Run(bool cache) : useCache(cache) {
      presentation.drawStatusScreen();
    }
    void write(ProgressField field, std::int64_t value) {
      if (useCache) {
        presentation.showProgress(field, value);
      } else {
        Presentation(console, channels, steps, options)
            .showProgress(field, value);
      }
    }
  };
  using Field = ProgressField;
  const std::vector<std::function<void(Run&)>> actions = {
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      // A colour change alone does not count as a change of the screen.
      [](Run& r) { r.console.setColour(4); },
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      [](Run& r) { r.console.locate(9, 35); },
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      [](Run& r) { r.console.printItems({"xxxx"}); },
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      [](Run& r) { r.write(Field::Retained, 128); },
      [](Run& r) { r.write(Field::ReadPosition, 128); },
      [](Run& r) { r.write(Field::ReadPosition, 256); },
      [](Run& r) { r.write(Field::ReadPosition, 256); },
  };
  Run cached(true);
  Run uncached(false);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    actions[i](cached);
    actions[i](uncached);
    ASSERT_EQ(snapshot(cached.platform.screen()),
              snapshot(uncached.platform.screen()))
        << "after action " << i;
  }
  // And a repeat on an untouched screen really is skipped.
  const std::uint64_t version = cached.platform.screen().version();
  cached.write(Field::ReadPosition, 256);
  EXPECT_EQ(cached.platform.screen().version(), version);
}

// The read position, noted after every line, is drawn only when the screen
// could show it: when anything else is drawn or the screen presented, it is
// drawn first, so the screen goes through the states of drawing every value
// (the ones nothing could see aside) with far fewer writes.
TEST(PresentationPutOffTest, NotedValuesShowWhatDrawingEachWould) {
  struct Run : Stage<> {
    bool putOff;

    explicit Run(bool off) : putOff(off) { presentation.drawStatusScreen(); }
    void position(std::int64_t value) {
      if (putOff) {
        presentation.noteProgress(ProgressField::ReadPosition, value);
      } else {
        presentation.showProgress(ProgressField::ReadPosition, value);
      }
    }
  };
  using Field = ProgressField;
  // Each ends where the screen could be seen.
  const std::vector<std::function<void(Run&)>> actions = {
      [](Run& r) { r.console.present(); },
      [](Run& r) { r.presentation.showProgress(Field::Moved, 1); },
      [](Run& r) { r.presentation.announceRetained(2); },
      // A report line of the error trap, at its place.
      [](Run& r) {
        r.console.locate(22, 1);
        r.console.printItems({"Code  61 Disk full"});
      },
      [](Run& r) { r.presentation.showProgress(Field::ReadPosition, 99999); },
      [](Run& r) { r.presentation.eraseCleanupNotice(); },
      [](Run& r) { r.console.waitForAnyKey(); },
  };
  Run drawn(false);
  Run putOff(true);
  putOff.platform.setEndOfKeys(true);
  drawn.platform.setEndOfKeys(true);
  std::int64_t value = 0;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    for (int line = 0; line < 1000; ++line) {
      value += 70;
      drawn.position(value);
      putOff.position(value);
    }
    actions[i](drawn);
    actions[i](putOff);
    ASSERT_EQ(snapshot(putOff.platform.screen()),
              snapshot(drawn.platform.screen()))
        << "after action " << i;
  }
  EXPECT_LT(putOff.platform.screen().version() * 20,
            drawn.platform.screen().version());
}

// The field is not left blank until a frame is due: the first value noted
// after the status screen is drawn is on the screen with the cleanup notice
// drawn just before it; the ones after it wait for a frame.
TEST_F(PresentationTest, TheFirstNotedValueIsDrawnAtOnce) {
  presentation_.drawStatusScreen();
  presentation_.showCleanupNotice();
  presentation_.noteProgress(ProgressField::ReadPosition, 128);
  EXPECT_EQ(screen().rowText(9).substr(34, 6), " 128  ");
  presentation_.noteProgress(ProgressField::ReadPosition, 256);
  EXPECT_EQ(screen().rowText(9).substr(34, 6), " 128  ");
}

// A note stands for a line or for a run of lines passed at once: the clock
// is looked at by how far the read position moved, so frames come as often
// with long runs as with single lines, and not at every line.
TEST(PresentationFrameTest, TheClockIsLookedAtByHowFarTheReadPositionMoved) {
  struct FramingPlatform : platform::FakePlatform {
    bool frameDue() override { return true; }
  };
  Stage<FramingPlatform> stage;
  platform::FakePlatform& platform = stage.platform;
  Presentation& presentation = stage.presentation;
  presentation.drawStatusScreen();
  auto shown = [&] {
    const std::string row = platform.screen().rowText(9);
    return std::stoll(row.substr(35, row.find(' ', 35) - 35));
  };

  // A megabyte a note: each is drawn in its frame.
  for (std::int64_t run = 1; run <= 4; ++run) {
    presentation.noteProgress(ProgressField::ReadPosition, run << 20);
    EXPECT_EQ(shown(), run << 20);
  }
  // Lines of 64 bytes: drawn now and then, never far behind.
  std::int64_t position = std::int64_t{4} << 20;
  std::set<std::int64_t> drawn;
  for (int line = 1; line <= 1024; ++line) {
    position += 64;
    presentation.noteProgress(ProgressField::ReadPosition, position);
    EXPECT_LE(position - shown(), 16 * 1024) << "line " << line;
    drawn.insert(shown());
  }
  EXPECT_LE(drawn.size(), 5u);
}

TEST_F(PresentationTest, TerseModeNotesNothing) {
  options_.terse = true;
  for (int line = 1; line <= 1000; ++line) {
    presentation_.noteProgress(ProgressField::ReadPosition, line * 128);
  }
  console_.present();
  EXPECT_EQ(platform_.streamLog(), "");
}

TEST_F(PresentationTest, CleanupNoticeAndItsErase) {
  struct Case {
    bool forty;
    int row;
    int column;
  };
  for (const Case c : {Case{false, 8, 36}, Case{true, 11, 1}}) {
    options_.fortyColumns = c.forty;
    presentation_.drawStatusScreen();
    const std::string before = screen().rowText(c.row);
    presentation_.showCleanupNotice();
    // Takes the 24 characters of the notice and one cell more, to show that the neighbour is
    // untouched. In the 80-column form the notice fills columns 36-59, and index 36 + 23 = 59 is
    // column 60.
    EXPECT_EQ(screen().rowText(c.row).substr(c.column - 1, 25),
              std::string("Cleaning up mail file...") + before[c.column + 23]);
    EXPECT_EQ(screen().at(c.row, c.column).colour, 15);
    presentation_.eraseCleanupNotice();
    EXPECT_EQ(screen().rowText(c.row), before);
    // The erase prints blanks in the current colour: the text of the row is as before, but its
    // last covered cell keeps colour 15 and does not go back to the earlier one.
    EXPECT_EQ(screen().at(c.row, c.column + 23).colour, 15);
  }
}

TEST_F(PresentationTest, TerseModePrintsOnlyPlainLines) {
  options_.terse = true;
  // Talk is on here to show that TerseMode also shortens the speech: the letters of the title and
  // the request for a key are not spoken.
  talkToFile();
  presentation_.drawStatusScreen();
  presentation_.showProgress(ProgressField::InputSize, 4000);
  presentation_.showCleanupNotice();
  presentation_.showProgress(ProgressField::ReadPosition, 128);
  presentation_.eraseCleanupNotice();
  presentation_.announceSortingStart();
  presentation_.announceRetained(5);
  // Like the other showProgress calls here it must leave no line, so " 5 " is followed directly by
  // "Processing complete".
  presentation_.showProgress(ProgressField::Moved, 1);
  presentation_.reportCounts(3);
  platform_.pushKey("x");
  presentation_.showFinishNotice();

  const std::string_view lines[] = {
      "G R P Sift 2 point 4", "Cleaning up mail file.",
      "Regular mail",         " 5 ",
      "Processing complete",  " 3 ",
      "messages moved.",      "press any key for post lark"};
  // The clearing puts the cursor at the top and each line ends with a line end, so the lines fill
  // the rows from 1 without a gap.
  int row = 1;
  for (std::string_view line : lines) {
    std::string expected(line);
    expected.resize(80, ' ');
    EXPECT_EQ(screen().rowText(row), expected) << row;
    EXPECT_EQ(cellColours(screen(), row), std::string(80, '7')) << row;
    ++row;
  }
  EXPECT_EQ(screen().rowText(row), std::string(80, ' '));
  const std::string log = platform_.streamLog();
  // In TerseMode Presentation neither sets a colour nor places the cursor, so the lines can go out
  // as a plain stream.
  EXPECT_EQ(log.find("<COL"), std::string::npos) << log;
  EXPECT_EQ(log.find("<LOC"), std::string::npos) << log;
  // A spoken count has no blank after it (" 5"), while the count line on the screen has one (" 5
  // ").
  EXPECT_EQ(spoken(),
            "cleaning up mail file\r\nregular mail\r\n 5\r\n"
            "processing complete\r\n 3\r\nmessages moved\r\n");
  EXPECT_TRUE(handler_.codes.empty());
}

TEST_F(PresentationTest, SpokenCatalogueOnAFile) {
  // Opened before the panel is drawn, because drawStatusScreen already speaks its four pieces "G",
  // "R", "P" and "sift".
  talkToFile();
  presentation_.drawStatusScreen();
  presentation_.showCleanupNotice();
  presentation_.eraseCleanupNotice();
  presentation_.announceSortingStart();
  presentation_.announceRetained(1);
  presentation_.announceRetained(2);
  presentation_.reportCounts(0);
  platform_.pushKey("x");
  presentation_.showFinishNotice();
  presentation_.announceReturn();
  EXPECT_EQ(spoken(),
            "G\r\nR\r\nP\r\nsift\r\n"
            "cleaning up mail file\r\n"
            "regular mail\r\n"
            " 1\r\n 2\r\n"
            "processing complete\r\n 0\r\nmessages moved\r\n"
            "press any key to return to post lark\r\n"
            "returning to post lark\r\n");
  // The screen shows no terse line.
  EXPECT_EQ(screen().rowText(21), std::string(80, ' '));
  EXPECT_TRUE(handler_.codes.empty());
}

TEST_F(PresentationTest, NothingSpokenWithoutTheTalkFlag) {
  presentation_.openTalkChannel("talk.txt");
  presentation_.drawStatusScreen();
  presentation_.showCleanupNotice();
  presentation_.announceRetained(1);
  presentation_.reportCounts(1);
  EXPECT_EQ(spoken(), "");
  EXPECT_TRUE(handler_.codes.empty());
}

TEST_F(PresentationTest, SpokenLinesOnSerialPortEndInCr) {
  struct Case {
    std::string_view device;
    platform::Port port;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"COM1:", platform::Port::Com1, "regular mail\r 7\r"},
      {"COM2:9600,N,8,1", platform::Port::Com2, "regular mail\r 7\r"},
      {"COM1:9600,N,8,1,LF", platform::Port::Com1, "regular mail\r\n 7\r\n"},
  };
  for (const Case& c : cases) {
    platform::FakePlatform platform;
    Console console(platform, platform);
    ChannelTable channels(platform, console);
    RecordingHandler handler;
    Steps steps(handler);
    RunOptions options;
    options.talk = true;
    Presentation presentation(console, channels, steps, options);
    presentation.openTalkChannel(c.device);
    presentation.announceSortingStart();
    presentation.announceRetained(7);
    EXPECT_EQ(platform.portOutput(c.port), c.bytes) << c.device;
    EXPECT_TRUE(handler.codes.empty()) << c.device;
  }
}

TEST_F(PresentationTest, PlainTalkSpeaksOnTheConsole) {
  options_.talk = true;
  presentation_.openTalkChannel("CONS:");
  console_.locate(3, 1);
  presentation_.speak("hello");
  EXPECT_EQ(screen().rowText(3).substr(0, 6), "hello ");
  EXPECT_EQ(screen().row(), 4);
  EXPECT_TRUE(handler_.codes.empty());
}

// What a failed cut of the name leaves: nothing to open, or ":" for the
// bracket form, which the file system takes as a file name.
TEST_F(PresentationTest, TheEmptyNameOpensNothing) {
  options_.talk = true;
  presentation_.openTalkChannel("");
  presentation_.speak("hello");
  EXPECT_EQ(handler_.codes, (std::vector<int>{52, 52}));
}

TEST_F(PresentationTest, AColonAloneIsAFileName) {
  options_.talk = true;
  presentation_.openTalkChannel(":");
  presentation_.speak("hello");
  EXPECT_TRUE(handler_.codes.empty());
  channels_.closeAllChannels();
  EXPECT_EQ(platform_.readFile(":"), "hello\r\n");
}

TEST_F(PresentationTest, FailedTalkChannelLeavesScreenAlone) {
  // The reference screens: no talk at all.
  auto draw = [](bool talk, bool forty) {
    auto platform = std::make_unique<platform::FakePlatform>();
    Console console(*platform, *platform);
    ChannelTable channels(*platform, console);
    RecordingHandler handler;
    Steps steps(handler);
    RunOptions options;
    options.talk = talk;
    options.fortyColumns = forty;
    Presentation presentation(console, channels, steps, options);
    if (talk) presentation.openTalkChannel("");
    presentation.drawStatusScreen();
    presentation.showCleanupNotice();
    presentation.announceSortingStart();
    presentation.announceRetained(1);
    presentation.reportCounts(2);
    platform->pushKey("x");
    presentation.showFinishNotice();
    presentation.announceReturn();
    std::vector<std::string> cells;
    for (int row = 1; row <= platform::ScreenModel::kRows; ++row) {
      cells.push_back(platform->screen().rowText(row) +
                      cellColours(platform->screen(), row));
    }
    return std::make_pair(cells, handler.codes);
  };
  for (bool forty : {false, true}) {
    const auto [quiet, quietCodes] = draw(false, forty);
    const auto [failed, failedCodes] = draw(true, forty);
    EXPECT_EQ(failed, quiet);
    EXPECT_TRUE(quietCodes.empty());
    // The open, then every one of the 12 spoken lines.
    std::vector<int> expected = {52};
    expected.insert(expected.end(), 12, 52);
    EXPECT_EQ(failedCodes, expected);
  }
}

}  // namespace
}  // namespace grpsift
