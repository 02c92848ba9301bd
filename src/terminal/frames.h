// The screen model drawn on a terminal that can place the cursor, in frames
// of the cells that changed. What the terminal shows is kept as a second
// ScreenModel (the front buffer); a frame sends only the cells whose look
// differs between the model and it, each run of them after one absolute
// cursor position, with an SGR foreground only where the colour changes,
// and ends by placing the cursor at the model's cursor.
//
// Signals: a frame changes the output buffer and the front buffer, so it is
// drawn only inside TerminalScreen's busy section, or from a signal handler
// while that section is not entered. lowestTextRow() only reads, for the
// goodbye a handler composes.
#ifndef GRPSIFT_TERMINAL_FRAMES_H_
#define GRPSIFT_TERMINAL_FRAMES_H_

#include <cstdint>

#include "platform/screen_model.h"
#include "terminal/glyph_table.h"
#include "terminal/terminal_output.h"

namespace grpsift::terminal {

class Frames {
 public:
  // Asks the terminal on `fd` for its size. After a change of it the
  // terminal's content is anybody's guess: the next frame repaints whole.
  void readSize(int fd);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Off: no colour is ever set, every glyph shows in the terminal's own.
  void setColours(bool on) { colours_ = on; }

  // What the terminal shows is not known any more: the next frame repaints.
  void forget() { shownKnown_ = false; }
  // The cursor was moved and the colour reset behind the frames' back: the
  // next frame places and colours its first cell again.
  void forgetCursor();

  // Sends what the terminal lacks of `model` and flushes; true when any
  // byte went out. Before anything was drawn in the model the terminal is
  // left as it was found.
  bool draw(const platform::ScreenModel& model, const GlyphTable& glyphs,
            TerminalOutput& output);

  // The lowest row of `model` (or, when known, of what the terminal shows)
  // that holds a glyph other than a blank, among the rows the terminal
  // shows; 0 if none.
  int lowestTextRow(const platform::ScreenModel& model) const;
  // Whether `model` holds a glyph other than a blank where the terminal, at
  // its size, cannot show it.
  bool hidesText(const platform::ScreenModel& model) const;

 private:
  void repaintFromBlank(TerminalOutput& output);
  void drawChangedCells(const platform::ScreenModel& model,
                        const GlyphTable& glyphs, TerminalOutput& output);
  void drawCell(int row, int column, const platform::Cell& cell,
                const GlyphTable& glyphs, TerminalOutput& output);
  void placeCursor(const platform::ScreenModel& model, TerminalOutput& output);
  void hideCursor(TerminalOutput& output);

  bool colours_ = true;
  platform::ScreenModel shown_;
  bool shownKnown_ = false;
  std::uint64_t presentedVersion_ = 0;
  // The cursor was hidden for the frame being drawn.
  bool hidden_ = false;
  // Where the terminal's cursor is (0: not known) and its SGR colour (-1:
  // the terminal's default).
  int row_ = 0;
  int column_ = 0;
  int colour_ = -1;
  // The terminal's size.
  int rows_ = platform::ScreenModel::kRows;
  int columns_ = platform::ScreenModel::kColumns;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_FRAMES_H_
