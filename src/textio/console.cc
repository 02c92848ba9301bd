/*
 * Carries out screen operations by changing the terminal's screen model and making the matching
 * stream call on the same terminal, so that the two stay in step. Operations that draw share one
 * order: settle() first, so that a put-off drawing lands before the new one, then the model and
 * the stream, then changed(). A place or colour is checked after settling but before its own
 * change, so a refused one leaves cursor and colour alone. Printing takes its position from the
 * model's cursor.
 */
#include "textio/console.h"

#include <array>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/terminal.h"
#include "textio/failure.h"

namespace grpsift {

namespace {

constexpr std::array<int, 5> kZoneStarts = {15, 29, 43, 57, 71};
constexpr int kLastZoneStart = 71;
constexpr std::string_view kBlanks =
    "                                                                      "
    "          ";

}  // namespace

Console::Console(platform::Platform& platform, platform::Terminal& terminal)
    : platform_(platform), terminal_(terminal) {}

void Console::clearScreen() {
  settle();
  terminal_.screen().clear();
  terminal_.streamClear();
  changed();
}

void Console::locate(int row, int column) {
  place(row, column, platform::Placement::Text);
}

void Console::locateField(int row, int column) {
  place(row, column, platform::Placement::Value);
}

void Console::place(int row, int column, platform::Placement placement) {
  settle();
  platform::ScreenModel& screen = terminal_.screen();
  if (row < 1 || row > screen.rows() || column < 1 ||
      column > screen.columns()) {
    raiseFailure(platform::kIllegalFunctionCall);
  }
  screen.locate(row, column);
  terminal_.streamLocate(row, column, placement);
  changed();
}

void Console::setColour(int colour) {
  settle();
  if (colour < 0 || colour > 15) raiseFailure(platform::kIllegalFunctionCall);
  terminal_.screen().setColour(colour);
  terminal_.streamColour(colour);
  changed();
}

void Console::printItems(std::initializer_list<PrintItem> items,
                         Ending ending) {
  settle();
  platform::ScreenModel& screen = terminal_.screen();
  for (const PrintItem& printItem : items) {
    int column = screen.column();
    if (printItem.isZoneStep()) {
      // If no start lies beyond the cursor, as at a pending wrap in column 81, this value stands
      // and means a new line. Column 14 steps one blank to 15; column 57 finds 71 and also ends
      // the line.
      int next = kLastZoneStart;
      for (int start : kZoneStarts) {
        if (start > column) {
          next = start;
          break;
        }
      }
      if (next >= kLastZoneStart) {
        lineEnd();
      } else {
        std::string_view blanks = kBlanks.substr(0, next - column);
        screen.print(blanks);
        terminal_.streamText(blanks);
      }
      continue;
    }
    const Item& item = printItem.item();
    std::string_view text = item.text();
    if (item.isNumber()) {
      makeNumberText(item.number());
      text = number_;
    }
    // The column past the last is a pending wrap: nothing but an empty item
    // fits there.
    int room = screen.columns() + 1 - column;
    // In column 1 a move would gain no room, so long text runs on from there. On 80 columns,
    // column 78 leaves room for 3, so the 4 bytes of " 12 " start the next row.
    if (column != 1 && static_cast<int>(text.size()) > room) lineEnd();
    if (!text.empty()) {
      screen.print(text);
      terminal_.streamText(text);
    }
  }
  if (ending == Ending::LineEnd) lineEnd();
  changed();
}

void Console::makeNumberText(Number number) {
  // A whole count below 10,000,000 is a blank and its digits
  // (appendNumberText), here with the item's blank behind them. Each such
  // count is exact, so the count one more is the same text with its last
  // digits stepped: most often one byte changed.
  constexpr float kCountLimit = 1e7f;
  const float value = number.isSingle() ? number.singleValue() : -1;
  // Without the first test, a 0 after the marker -1 would pass as the next count and step text
  // that is no count.
  if (count_ >= 0 && value == count_ + 1 && value < kCountLimit) {
    count_ = value;
    // The last byte is the blank behind, so the digits end at size - 2. The blank in front stops
    // the carry: " 99 " becomes " 00 ", then a 1 inserted after that blank gives " 100 ".
    std::size_t digit = number_.size() - 2;
    while (number_[digit] == '9') number_[digit--] = '0';
    if (number_[digit] == ' ') {
      number_.insert(digit + 1, 1, '1');
    } else {
      ++number_[digit];
    }
    return;
  }
  number_.clear();
  appendNumberText(number, number_);
  number_ += ' ';
  // The range is tested before the cast, since converting a float that int cannot hold is
  // undefined.
  const bool whole = value >= 0 && value < kCountLimit &&
                     value == static_cast<float>(static_cast<int>(value));
  count_ = whole ? value : -1;
}

void Console::writeDevice(std::string_view bytes) {
  writeControlled(bytes, false);
}

void Console::writeScreenDevice(std::string_view bytes) {
  writeControlled(bytes, true);
}

// The stream gets a line end for CR LF (and for a CR on the screen device),
// so that plain-line output and screen readers see lines; a lone CR or LF
// also sends the cursor's new place.
void Console::writeControlled(std::string_view bytes, bool crIsLineEnd) {
  settle();
  platform::ScreenModel& screen = terminal_.screen();
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t stop = bytes.find_first_of("\r\n", i);
    if (stop == std::string_view::npos) stop = bytes.size();
    if (stop > i) {
      std::string_view glyphs = bytes.substr(i, stop - i);
      screen.print(glyphs);
      terminal_.streamText(glyphs);
    }
    if (stop == bytes.size()) break;
    i = stop + 1;
    if (bytes[stop] == '\r') {
      // Here a LF after the CR is not swallowed: it moves down once more on its own.
      if (crIsLineEnd) {
        lineEnd();
      } else if (i < bytes.size() && bytes[i] == '\n') {
        screen.carriageReturn();
        screen.lineFeed();
        terminal_.streamLineEnd();
        ++i;
      } else {
        screen.carriageReturn();
        terminal_.streamLocate(screen.row(), 1, platform::Placement::Text);
      }
    } else {
      screen.lineFeed();
      terminal_.streamLineEnd();
      // The stream's line end goes to column 1 while the model keeps its column, so the stream is
      // sent back to it.
      if (screen.column() != 1) {
        terminal_.streamLocate(screen.row(), screen.column(),
                               platform::Placement::Text);
      }
    }
  }
  changed();
}

// Neither settles nor presents; the callers do that around it.
void Console::lineEnd() {
  terminal_.screen().lineEnd();
  terminal_.streamLineEnd();
}

std::string Console::pollKey() { return terminal_.pollKey(); }

void Console::waitForAnyKey() {
  // Shows what was drawn before blocking. Each pass looks for a signal before a key, so a signal
  // wins over a waiting key.
  present();
  for (;;) {
    if (int signal = platform_.interruptSignal(); signal != 0) {
      throw RunStopped{RunStopped::Reason::Interrupted, signal};
    }
    if (!terminal_.pollKey().empty()) return;
    platform_.sleepMilliseconds(10);
  }
}

void Console::fitScreen(int rows, int columns) {
  settle();
  terminal_.fitScreen(rows, columns);
}

void Console::setStreaming(bool on) {
  settle();
  terminal_.setStreaming(on);
}

void Console::present() {
  settle();
  terminal_.present();
}

// Goes straight to the terminal, because its callers have settled already.
void Console::changed() {
  if (terminal_.frameDue()) terminal_.present();
}

}  // namespace grpsift
