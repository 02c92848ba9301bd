// The terminal written as a teletype: text, one line end a line and clears,
// nothing else. Two forms use it:
// - streaming on a screen (TerseMode from its first byte, and the help
//   text): text and line ends go out as they are printed (TerminalScreen
//   sends a line together with its line end), a clear as a clear (not twice
//   in a row); a placement only starts a new line, and colours are left
//   alone. A screen reader gets exactly the lines, and the help
//   text lands where the shell's cursor stands. Text wraps where the model
//   wraps.
// - plain lines (into a pipe or a file, or on a terminal that cannot place
//   the cursor): the same without clears, sent at a frame's pace. A field
//   written in place again and again (a progress count after every line of
//   mail) would make millions of lines, so a placed value (a Value
//   placement, its text, one line end) is held back and replaced by the
//   next value of the same place, and the held values go out, latest last,
//   before any other output and whenever the output is sent. Every other
//   line goes out as it was printed.
//
// Signals: the output column is read by the goodbye a signal handler
// composes and set by the handler of SIGCONT, so it is a sig_atomic_t. The
// held values live in a fixed set, so that sending them (also from a
// handler, outside TerminalScreen's busy section) frees nothing.
#ifndef GRPSIFT_TERMINAL_TELETYPE_H_
#define GRPSIFT_TERMINAL_TELETYPE_H_

#include <signal.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/screen_model.h"
#include "platform/terminal.h"
#include "terminal/glyph_table.h"
#include "terminal/terminal_output.h"

namespace grpsift::terminal {

class Teletype {
 public:
  // Writes to `output` in the glyphs of `glyphs`; both must outlive it.
  // `screen`: streaming on a screen, else plain lines.
  Teletype(TerminalOutput& output, const GlyphTable& glyphs, bool screen)
      : output_(output), glyphs_(glyphs), screen_(screen) {}
  // From now on plain lines (a screen that became too small).
  void becomePlainLines() { screen_ = false; }
  // On a screen, text wraps after this column, as the model's does.
  void setColumns(int columns) { columns_ = columns; }
  Teletype(const Teletype&) = delete;
  Teletype& operator=(const Teletype&) = delete;

  void text(std::string_view bytes);
  void lineEnd();
  void locate(int row, int column, platform::Placement placement);
  void clear();
  // Plain lines: the held values, then the buffer, go out.
  void sendLines() {
    putValues();
    output_.flush();
  }
  bool holdsValues() const { return valueCount_ > 0; }

  // The column of the next glyph on the output line.
  int column() const { return column_; }
  // Where the cursor stands, when something else moved it (the shell, the
  // frames before a stream).
  void setColumn(int column) { column_ = column; }

 private:
  struct Value {
    int row = 0;
    int column = 0;
    std::string text;
  };

  void putText(std::string_view bytes);
  void putValue(const Value& value);
  void putValues();
  // A placed value that was not ended by its line end is ordinary text.
  void endCapture();
  // The value being captured is complete: it replaces the one held for its
  // place.
  void holdCapture();

  TerminalOutput& output_;
  const GlyphTable& glyphs_;
  bool screen_;
  int columns_ = platform::ScreenModel::kColumns;
  volatile sig_atomic_t column_ = 1;
  // Something was sent since the last clear (at first: the shell's lines).
  bool sentSinceClear_ = true;
  // Plain lines: the values held back, in the order of their last write,
  // and the one being written.
  std::array<Value, 8> values_;
  std::size_t valueCount_ = 0;
  bool capturing_ = false;
  Value capture_;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TELETYPE_H_
