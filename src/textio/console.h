// The console operations: clear, cursor, colour, printing with print zones,
// the key poll and the key wait. They write the terminal's screen model (the
// truth of the screen) and tell the terminal what was printed, so that it can
// stream it or draw it in frames.
#ifndef GRPSIFT_TEXTIO_CONSOLE_H_
#define GRPSIFT_TEXTIO_CONSOLE_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/terminal.h"
#include "textio/item.h"

namespace grpsift {

// Advances to the next print zone (columns 1, 15, 29, 43, 57, 71).
struct ZoneStep {};
inline constexpr ZoneStep kZoneStep{};

// An item of a printed row, or a zone step between items.
class PrintItem {
 public:
  PrintItem(Item item) : item_(item) {}
  PrintItem(std::string_view text) : item_(text) {}
  PrintItem(const char* text) : item_(text) {}
  PrintItem(const std::string& text) : item_(text) {}
  PrintItem(Number number) : item_(number) {}
  PrintItem(ZoneStep) : item_(""), zoneStep_(true) {}

  bool isZoneStep() const { return zoneStep_; }
  const Item& item() const { return item_; }

 private:
  Item item_;
  bool zoneStep_ = false;
};

enum class Ending { LineEnd, Stay };

// A drawing that is put off (a progress value shown only when the screen
// would show it): the console has it done before it draws or presents
// anything else, so that the screen model goes through the same states as
// if it had been drawn at once, values that nothing could see aside.
class PendingDrawing {
 public:
  virtual void drawPending() = 0;

 protected:
  ~PendingDrawing() = default;
};

class Console {
 public:
  // Draws on `terminal`; the key wait sleeps and hears the termination
  // signals through `platform`. Both must outlive the console.
  Console(platform::Platform& platform, platform::Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clearScreen();
  // Rows 1-25, columns 1-80 (those of a smaller screen), else Failure 5 and
  // the cursor stays.
  void locate(int row, int column);
  // As locate, for a value written in place again and again (a progress
  // field): plain-line output may keep only its latest value.
  void locateField(int row, int column);
  // 0-15, else Failure 5 and the colour stays.
  void setColour(int colour);
  // Prints at the cursor by the wrap and zone rules.
  void printItems(std::initializer_list<PrintItem> items,
                  Ending ending = Ending::LineEnd);
  // The console device: bytes written to "CONS:" or "SCRN:". CR and LF move
  // the cursor; every other byte is a glyph.
  void writeDevice(std::string_view bytes);
  // The screen device: bytes written to "SCRN:". As writeDevice, except that
  // CR is the screen's line end (column 1 of the next row), as the DOS
  // screen treats it; otherwise each line written would overwrite the last.
  void writeScreenDevice(std::string_view bytes);

  std::string pollKey();
  // Polls until a key arrives (sleeping between polls) and discards it.
  void waitForAnyKey();

  // The form about to be drawn needs a screen of `rows` by `columns`: see
  // Terminal::fitScreen.
  void fitScreen(int rows, int columns);
  // Streaming for TerseMode: see Terminal::setStreaming.
  void setStreaming(bool on);
  // Brings the terminal up to date with the screen model.
  void present();
  // Whether a frame would reach the terminal now (Terminal::frameDue).
  bool frameDue() { return terminal_.frameDue(); }
  // `pending` (or null) draws what it put off before each drawing of the
  // console; it must outlive its time here.
  void setPendingDrawing(PendingDrawing* pending) { pending_ = pending; }
  PendingDrawing* pendingDrawing() const { return pending_; }

  // False when the output is plain lines, not a screen (see
  // Terminal::showsScreen).
  bool showsScreen() const { return terminal_.showsScreen(); }

  // The screen model this console writes, for reading only: a caller can
  // tell from its version() whether anything was drawn since it looked.
  const platform::ScreenModel& screen() const { return terminal_.screen(); }

 private:
  // After a change: presents when a frame is due.
  void changed();
  // Before a change: what was put off is drawn first.
  void settle() {
    if (pending_ != nullptr && !settling_) {
      settling_ = true;
      pending_->drawPending();
      settling_ = false;
    }
  }
  // writeDevice and writeScreenDevice.
  void writeControlled(std::string_view bytes, bool crIsLineEnd);
  void lineEnd();
  void place(int row, int column, platform::Placement placement);
  // The text of a number item into number_, with the blank behind it.
  void makeNumberText(Number number);

  platform::Platform& platform_;
  platform::Terminal& terminal_;
  std::string number_;  // reused for the text of number items
  // The whole count (0 to 9,999,999) whose text number_ holds, or -1: the
  // next count, one more, as a terse line prints for every message kept,
  // is made from it by stepping its last digits.
  float count_ = -1;
  PendingDrawing* pending_ = nullptr;
  bool settling_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_CONSOLE_H_
