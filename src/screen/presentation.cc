// The panel and the finish notice are drawn from tables of pieces, one table
// per form, each piece naming the columns it covers. The tables are checked at
// compile time (every row covers its columns without gap or overlap, every
// text fills its columns exactly), so a slip in a column number fails the
// build instead of shifting a border on the screen.
//
// Every console and channel action is a step of its own: a failed piece is
// reported and skipped, and the rest is still drawn or spoken.
#include "screen/presentation.h"

#include <cstddef>
#include <span>
#include <string>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"
#include "textio/number_text.h"
#include "version.h"

namespace grpsift {
namespace {

// Single-line box glyphs of code page 437.
constexpr std::string_view kTopLeft = "\xDA";      // ┌
constexpr std::string_view kTopRight = "\xBF";     // ┐
constexpr std::string_view kBottomLeft = "\xC0";   // └
constexpr std::string_view kBottomRight = "\xD9";  // ┘
constexpr std::string_view kHorizontal = "\xC4";   // ─
constexpr std::string_view kVertical = "\xB3";     // │
constexpr std::string_view kTeeDown = "\xC2";      // ┬
constexpr std::string_view kTeeUp = "\xC1";        // ┴
constexpr std::string_view kTeeRight = "\xC3";     // ├
constexpr std::string_view kTeeLeft = "\xB4";      // ┤
constexpr std::string_view kBlank = " ";

constexpr int kBlue = 1;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kBrightWhite = 15;

// The colour of a piece drawn in its row's border colour.
constexpr int kBorder = -1;

// A glyph repeated over columns first..last, or a text exactly that wide.
struct Piece {
  std::string_view text;
  int first = 0;
  int last = 0;
  int colour = kBorder;
};

// A box row: its screen row and its pieces from left to right; the unused
// places at the end have last == 0.
struct BoxRow {
  int row = 0;
  Piece pieces[8];
};

constexpr int borderColour(int row) {
  constexpr int kCycle[4] = {12, 14, 11, 10};
  return kCycle[(row - 1) % 4];
}

constexpr std::string_view kTitle = " GRPSIFT  " GRPSIFT_VERSION " ";
constexpr std::string_view kCredit = " by Morgan T. Ashcroft ";

// 80-column panel, columns 5-67.
constexpr BoxRow kPanel80[] = {
    {1,
     {{kTopLeft, 5, 5},
      {kHorizontal, 6, 25},
      {kTeeDown, 26, 26},
      {kHorizontal, 27, 40},
      {kTeeDown, 41, 41},
      {kHorizontal, 42, 66},
      {kTopRight, 67, 67}}},
    {2,
     {{kTeeRight, 5, 5},
      {kHorizontal, 6, 25},
      {kTeeLeft, 26, 26},
      {kTitle, 27, 40, kMagenta},
      {kTeeRight, 41, 41},
      {kHorizontal, 42, 66},
      {kTeeLeft, 67, 67}}},
    {3,
     {{kTeeRight, 5, 5},
      {kHorizontal, 6, 25},
      {kTeeUp, 26, 26},
      {kHorizontal, 27, 40},
      {kTeeUp, 41, 41},
      {kHorizontal, 42, 66},
      {kTeeLeft, 67, 67}}},
    {4, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {5,
     {{kVertical, 5, 5},
      {kBlank, 6, 6},
      {kBlank, 7, 46, kBrown},
      {kBlank, 47, 66},
      {kVertical, 67, 67}}},
    {6, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {7,
     {{kVertical, 5, 5},
      {kBlank, 6, 15},
      {"Input file size:", 16, 31, kBrown},
      {kBlank, 32, 66},
      {kVertical, 67, 67}}},
    {8, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {9,
     {{kVertical, 5, 5},
      {kBlank, 6, 9},
      {"Read at byte position:", 10, 31, kBrown},
      {kBlank, 32, 66},
      {kVertical, 67, 67}}},
    {10,
     {{kVertical, 5, 5},
      {kBlank, 6, 12},
      {"Messages  retained:", 13, 31, kBrown},
      {kBlank, 32, 66},
      {kVertical, 67, 67}}},
    {11,
     {{kVertical, 5, 5},
      {kBlank, 6, 12},
      {"Messages     moved:", 13, 31, kBrown},
      {kBlank, 32, 66},
      {kVertical, 67, 67}}},
    {12, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {13, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {14, {{kVertical, 5, 5}, {kBlank, 6, 66}, {kVertical, 67, 67}}},
    {15,
     {{kTeeRight, 5, 5},
      {kHorizontal, 6, 23},
      {kTeeDown, 24, 24},
      {kHorizontal, 25, 47},
      {kTeeDown, 48, 48},
      {kHorizontal, 49, 66},
      {kTeeLeft, 67, 67}}},
    {16,
     {{kTeeRight, 5, 5},
      {kHorizontal, 6, 23},
      {kTeeLeft, 24, 24},
      {kCredit, 25, 47, kMagenta},
      {kTeeRight, 48, 48},
      {kHorizontal, 49, 66},
      {kTeeLeft, 67, 67}}},
    {17,
     {{kBottomLeft, 5, 5},
      {kHorizontal, 6, 23},
      {kTeeUp, 24, 24},
      {kHorizontal, 25, 47},
      {kTeeUp, 48, 48},
      {kHorizontal, 49, 66},
      {kBottomRight, 67, 67}}},
};

// 40-column panel, columns 1-39.
constexpr BoxRow kPanel40[] = {
    {1,
     {{kTopLeft, 1, 1},
      {kHorizontal, 2, 11},
      {kTeeDown, 12, 12},
      {kHorizontal, 13, 26},
      {kTeeDown, 27, 27},
      {kHorizontal, 28, 38},
      {kTopRight, 39, 39}}},
    {2,
     {{kTeeRight, 1, 1},
      {kHorizontal, 2, 11},
      {kTeeLeft, 12, 12},
      {kTitle, 13, 26, kBlue},
      {kTeeRight, 27, 27},
      {kHorizontal, 28, 38},
      {kTeeLeft, 39, 39}}},
    {3,
     {{kTeeRight, 1, 1},
      {kHorizontal, 2, 11},
      {kTeeUp, 12, 12},
      {kHorizontal, 13, 26},
      {kTeeUp, 27, 27},
      {kHorizontal, 28, 38},
      {kTeeLeft, 39, 39}}},
    {4,
     {{kVertical, 1, 1},
      {"       Input size:", 2, 19, kBrown},
      {kBlank, 20, 38},
      {kVertical, 39, 39}}},
    {5,
     {{kVertical, 1, 1},
      {"    Read position:", 2, 19, kBrown},
      {kBlank, 20, 38},
      {kVertical, 39, 39}}},
    {6,
     {{kVertical, 1, 1},
      {"Messages retained:", 2, 19, kBrown},
      {kBlank, 20, 38},
      {kVertical, 39, 39}}},
    {7,
     {{kVertical, 1, 1},
      {"Messages    moved:", 2, 19, kBrown},
      {kBlank, 20, 38},
      {kVertical, 39, 39}}},
    {8,
     {{kTeeRight, 1, 1},
      {kHorizontal, 2, 7},
      {kTeeDown, 8, 8},
      {kHorizontal, 9, 31},
      {kTeeDown, 32, 32},
      {kHorizontal, 33, 38},
      {kTeeLeft, 39, 39}}},
    {9,
     {{kTeeRight, 1, 1},
      {kHorizontal, 2, 7},
      {kTeeLeft, 8, 8},
      {kCredit, 9, 31, kBlue},
      {kTeeRight, 32, 32},
      {kHorizontal, 33, 38},
      {kTeeLeft, 39, 39}}},
    {10,
     {{kBottomLeft, 1, 1},
      {kHorizontal, 2, 7},
      {kTeeUp, 8, 8},
      {kHorizontal, 9, 31},
      {kTeeUp, 32, 32},
      {kHorizontal, 33, 38},
      {kBottomRight, 39, 39}}},
};

// The finish notice under the 80-column panel, columns 6-66; its top row
// is drawn over the panel's bottom edge.
constexpr BoxRow kNotice80[] = {
    {17,
     {{kTeeDown, 6, 6},
      {kHorizontal, 7, 23},
      {kTeeUp, 24, 24},
      {kHorizontal, 25, 47},
      {kTeeUp, 48, 48},
      {kHorizontal, 49, 65},
      {kTeeDown, 66, 66}}},
    {18,
     {{kVertical, 6, 6},
      {kBlank, 7, 7},
      {" GRPSIFT has finished processing.  Press any key and  ", 8, 61, kBlue},
      {kBlank, 62, 65},
      {kVertical, 66, 66}}},
    {19,
     {{kVertical, 6, 6},
      {kBlank, 7, 7},
      {" you will enter the Postlark message viewing menu.       ", 8, 64,
       kBlue},
      {kBlank, 65, 65},
      {kVertical, 66, 66}}},
    {20, {{kBottomLeft, 6, 6}, {kHorizontal, 7, 65}, {kBottomRight, 66, 66}}},
};

// The finish notice under the 40-column panel, columns 2-38.
constexpr BoxRow kNotice40[] = {
    {10,
     {{kTeeDown, 2, 2},
      {kHorizontal, 3, 7},
      {kTeeUp, 8, 8},
      {kHorizontal, 9, 31},
      {kTeeUp, 32, 32},
      {kHorizontal, 33, 37},
      {kTeeDown, 38, 38}}},
    {11,
     {{kVertical, 2, 2},
      {kBlank, 3, 3},
      {" GRPSIFT has finished processing.", 4, 36, kBlue},
      {kBlank, 37, 37},
      {kVertical, 38, 38}}},
    {12, {{kBottomLeft, 2, 2}, {kHorizontal, 3, 37}, {kBottomRight, 38, 38}}},
};

// Every row runs from `first` to `last` without gap or overlap, and every
// piece is one glyph or a text exactly as wide as its columns.
constexpr bool coversColumns(std::span<const BoxRow> rows, int first,
                             int last) {
  int previousRow = 0;
  for (const BoxRow& row : rows) {
    if (row.row <= previousRow || row.row > platform::ScreenModel::kRows) {
      return false;
    }
    previousRow = row.row;
    int next = first;
    for (const Piece& piece : row.pieces) {
      if (piece.last == 0) break;
      const std::size_t width = piece.last - piece.first + 1;
      if (piece.first != next || piece.last < piece.first) return false;
      if (piece.text.size() != 1 && piece.text.size() != width) return false;
      next = piece.last + 1;
    }
    if (next != last + 1) return false;
  }
  return true;
}

static_assert(coversColumns(kPanel80, 5, 67));
static_assert(coversColumns(kPanel40, 1, 39));
static_assert(coversColumns(kNotice80, 6, 66));
static_assert(coversColumns(kNotice40, 2, 38));

struct Place {
  int row;
  int column;
};

// The places of the progress fields, indexed by ProgressField.
constexpr Place kFieldPlaces80[] = {{7, 35}, {9, 35}, {10, 35}, {11, 35}};
constexpr Place kFieldPlaces40[] = {{4, 20}, {5, 20}, {6, 20}, {7, 20}};

constexpr Place kCleanupPlace80 = {8, 36};
constexpr Place kCleanupPlace40 = {11, 1};
constexpr std::string_view kCleanupNotice = "Cleaning up mail file...";
constexpr std::string_view kCleanupBlanks = "                        ";
static_assert(kCleanupBlanks.size() == kCleanupNotice.size());

// Blanks row 20 left of the 80-column notice before it is drawn.
constexpr Place kNoticeBlankPlace80 = {20, 1};
constexpr std::string_view kNoticeBlanks80 = "                            ";
static_assert(kNoticeBlanks80.size() == 28);

void appendPiece(const Piece& piece, std::string& out) {
  if (piece.text.size() == 1) {
    out.append(static_cast<std::size_t>(piece.last - piece.first + 1),
               piece.text[0]);
  } else {
    out.append(piece.text);
  }
}

// The console actions of a drawing, each one step.
class Painter {
 public:
  Painter(Console& console, Steps& steps) : console_(console), steps_(steps) {}

  bool locate(int row, int column) {
    return steps_.run([&] { console_.locate(row, column); });
  }
  bool setColour(int colour) {
    return steps_.run([&] { console_.setColour(colour); });
  }
  bool print(std::string_view text, Ending ending) {
    return steps_.run([&] { console_.printItems({text}, ending); });
  }
  bool locate(Place place) { return locate(place.row, place.column); }
  bool locateField(Place place) {
    return steps_.run([&] { console_.locateField(place.row, place.column); });
  }

  // Each row: to its first column, its border colour, then its pieces with
  // a colour change around every piece in another colour, and a line end.
  void drawRows(std::span<const BoxRow> rows) {
    std::string run;
    for (const BoxRow& row : rows) {
      const int border = borderColour(row.row);
      locate(row.row, row.pieces[0].first);
      setColour(border);
      int runColour = border;
      run.clear();
      for (const Piece& piece : row.pieces) {
        if (piece.last == 0) break;
        const int colour = piece.colour == kBorder ? border : piece.colour;
        if (colour != runColour) {
          if (!run.empty()) print(run, Ending::Stay);
          run.clear();
          setColour(colour);
          runColour = colour;
        }
        appendPiece(piece, run);
      }
      print(run, Ending::LineEnd);
    }
  }

 private:
  Console& console_;
  Steps& steps_;
};

}  // namespace

Presentation::Presentation(Console& console, ChannelTable& channels,
                           Steps& steps, const RunOptions& options)
    : console_(console), channels_(channels), steps_(steps), options_(options) {
  // Room for the widest NumberText and its blank, so that a field write
  // never allocates.
  progressText_.reserve(32);
}

Presentation::~Presentation() {
  if (console_.pendingDrawing() == this) console_.setPendingDrawing(nullptr);
}

void Presentation::drawPending() {
  if (!pending_.valid) return;
  pending_.valid = false;
  showProgress(pending_.field, pending_.value);
}

void Presentation::drawStatusScreen() {
  Painter paint(console_, steps_);
  notedDrawn_ = false;
  steps_.run([&] { console_.clearScreen(); });
  if (options_.terse) {
    terseLine("G R P Sift 2 point 4");
    return;
  }
  paint.drawRows(options_.fortyColumns ? std::span<const BoxRow>(kPanel40)
                                       : std::span<const BoxRow>(kPanel80));
  paint.setColour(kBrightWhite);
  for (std::string_view letter : {"G", "R", "P", "sift"}) speak(letter);
}

void Presentation::showProgress(ProgressField field, std::int64_t value) {
  if (options_.terse) return;
  // A value put off goes first, before this one's text is made in the
  // buffer that it shares.
  drawPending();
  const platform::ScreenModel& screen = console_.screen();
  // The same value again with the screen untouched since the last write
  // would put the same cells, cursor and colour back: skip it. (A colour
  // change does not count as a change of the screen, so it is compared.)
  if (lastWrite_.valid && lastWrite_.field == field &&
      lastWrite_.value == value && lastWrite_.version == screen.version() &&
      lastWrite_.colour == screen.colour()) {
    return;
  }
  lastWrite_.valid = false;
  const auto index = static_cast<std::size_t>(field);
  const Place place =
      options_.fortyColumns ? kFieldPlaces40[index] : kFieldPlaces80[index];
  const bool isCount =
      field == ProgressField::Retained || field == ProgressField::Moved;
  progressText_.clear();
  appendNumberText(isCount ? Number::single(static_cast<float>(value))
                           : Number::whole(value),
                   progressText_);
  progressText_.push_back(' ');
  Painter paint(console_, steps_);
  const bool placed = paint.locateField(place);
  const bool printed = paint.print(progressText_, Ending::LineEnd);
  if (placed && printed) {
    lastWrite_ = {true, field, value, screen.version(), screen.colour()};
  }
}

void Presentation::showCleanupNotice() {
  if (options_.terse) {
    terseLine("Cleaning up mail file.");
  } else {
    Painter paint(console_, steps_);
    paint.locate(options_.fortyColumns ? kCleanupPlace40 : kCleanupPlace80);
    paint.print(kCleanupNotice, Ending::LineEnd);
  }
  speak("cleaning up mail file");
}

void Presentation::eraseCleanupNotice() {
  if (options_.terse) return;
  Painter paint(console_, steps_);
  paint.locate(options_.fortyColumns ? kCleanupPlace40 : kCleanupPlace80);
  paint.print(kCleanupBlanks, Ending::LineEnd);
}

void Presentation::openTalkChannel(std::string_view deviceName) {
  steps_.run([&] {
    channels_.openChannel(deviceName, kTalkChannel, ChannelMode::Output,
                          LineRules::Text, DeviceNames::Devices);
  });
}

void Presentation::speak(std::string_view text) {
  if (!options_.talk) return;
  steps_.run([&] { channels_.writeLine(kTalkChannel, text); });
}

void Presentation::terseLine(std::string_view text) {
  if (!options_.terse) return;
  Painter(console_, steps_).print(text, Ending::LineEnd);
}

void Presentation::announceRetained(float retainedCount) {
  if (options_.terse) {
    printCountLine(retainedCount);
  } else {
    showProgress(ProgressField::Retained,
                 static_cast<std::int64_t>(retainedCount));
  }
  // Once per message kept: the text is made only when it is spoken.
  if (options_.talk) speak(numberText(Number::single(retainedCount)));
}

void Presentation::announceSortingStart() {
  terseLine("Regular mail");
  speak("regular mail");
}

void Presentation::reportCounts(float movedCount) {
  if (options_.terse) {
    terseLine("Processing complete");
    printCountLine(movedCount);
    terseLine("messages moved.");
  }
  speak("processing complete");
  speak(numberText(Number::single(movedCount)));
  speak("messages moved");
}

void Presentation::showFinishNotice() {
  if (options_.terse) {
    terseLine("press any key for post lark");
  } else {
    Painter paint(console_, steps_);
    if (options_.fortyColumns) {
      paint.drawRows(kNotice40);
    } else {
      paint.locate(kNoticeBlankPlace80);
      paint.print(kNoticeBlanks80, Ending::LineEnd);
      paint.drawRows(kNotice80);
    }
    speak("press any key to return to post lark");
  }
  steps_.run([&] { console_.waitForAnyKey(); });
}

void Presentation::showReturning() {
  if (options_.terse) steps_.run([&] { console_.clearScreen(); });
  Painter(console_, steps_).print("Returning to Postlark...", Ending::LineEnd);
}

void Presentation::announceReturn() { speak("returning to post lark"); }

void Presentation::printCountLine(float count) {
  steps_.run([&] { console_.printItems({Number::single(count)}); });
}

}  // namespace grpsift
