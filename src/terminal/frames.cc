/*
 * draw() returns early when the model's version was already presented, clears the terminal when
 * its content is unknown, sends the changed cells, then copies the model into shown_ as the base
 * of the next comparison. The tracked cursor and colour outlive a frame, so neighbouring cells
 * need no new position and equal colours no new SGR. readSize(), forget() and forgetCursor() drop
 * the parts of that state that no longer hold.
 */
#include "terminal/frames.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace grpsift::terminal {

namespace {

constexpr int kRows = platform::ScreenModel::kRows;
constexpr int kColumns = platform::ScreenModel::kColumns;

unsigned char shownByte(unsigned char byte) { return byte == 0 ? ' ' : byte; }

// Cells look the same when they show the same glyph, and, unless it is a
// blank (whose colour cannot be seen), in the same colour.
bool sameLook(const platform::Cell& a, const platform::Cell& b) {
  unsigned char x = shownByte(a.byte);
  if (x != shownByte(b.byte)) return false;
  return x == ' ' || a.colour == b.colour;
}

// The text palette numbers its colours blue-green-red from the low bit, SGR
// red-green-blue: 1 is blue but SGR 31 is red. So the low three bits are
// reordered; 8-15 are the bright forms (SGR 90-97).
int sgrOf(int colour) {
  // Colour 1 gives 30 + 4 = 34, blue; colour 12 has low bits 4 and gives 90 + 1 = 91, bright red.
  constexpr int kSgrHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (colour < 8 ? 30 : 90) + kSgrHue[colour & 7];
}

}  // namespace

void Frames::readSize(int fd) {
  winsize size{};
  int rows = kRows;
  int columns = kColumns;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  if (rows != rows_ || columns != columns_) {
    rows_ = rows;
    columns_ = columns;
    shownKnown_ = false;
  }
}

void Frames::forgetCursor() {
  // Position 0 matches no cell, so the next comparison fails and an absolute position is sent.
  row_ = 0;
  column_ = 0;
  colour_ = -1;
}

bool Frames::draw(const platform::ScreenModel& model, const GlyphTable& glyphs,
                  TerminalOutput& output) {
  // The version alone is not enough: after forget() or a resize an unchanged model must still be
  // repainted.
  if (model.version() == presentedVersion_ && shownKnown_) return false;
  // Nothing was ever drawn: leave the terminal as it was found.
  if (!shownKnown_ && model.version() == 0) return false;
  hidden_ = false;
  if (!shownKnown_) repaintFromBlank(output);
  drawChangedCells(model, glyphs, output);
  // This also records cells outside a small terminal, which were not sent. That holds up because a
  // size change clears shownKnown_, and the repaint starts from a blank front buffer.
  shown_ = model;
  placeCursor(model, output);
  if (hidden_) output.put("\x1b[?25h");
  const bool sent = output.holdsBytes();
  output.flush();
  presentedVersion_ = model.version();
  return sent;
}

void Frames::hideCursor(TerminalOutput& output) {
  if (!hidden_) output.put("\x1b[?25l");
  hidden_ = true;
}

void Frames::repaintFromBlank(TerminalOutput& output) {
  hideCursor(output);
  output.put("\x1b[0m\x1b[H\x1b[2J");
  // A fresh model stands for the cleared terminal, and the fields below match the home position
  // and colour reset just sent.
  shown_ = platform::ScreenModel();
  row_ = 1;
  column_ = 1;
  colour_ = -1;
  shownKnown_ = true;
}

void Frames::drawChangedCells(const platform::ScreenModel& model,
                              const GlyphTable& glyphs,
                              TerminalOutput& output) {
  const int rows = std::min(kRows, rows_);
  const int columns = std::min(kColumns, columns_);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const platform::Cell& want = model.at(r, c);
      if (!sameLook(want, shown_.at(r, c))) {
        drawCell(r, c, want, glyphs, output);
      }
    }
  }
}

void Frames::drawCell(int row, int column, const platform::Cell& cell,
                      const GlyphTable& glyphs, TerminalOutput& output) {
  hideCursor(output);
  output.room(32);
  if (row_ != row || column_ != column) output.putPosition(row, column);
  const unsigned char byte = shownByte(cell.byte);
  // A blank leaves colour_ alone, so two red words with a space between them need one SGR
  // sequence.
  if (colours_ && byte != ' ' && colour_ != cell.colour) {
    output.put("\x1b[");
    output.putNumber(sgrOf(cell.colour));
    output.put("m");
    colour_ = cell.colour;
  }
  output.put(glyphs.glyph(byte));
  row_ = row;
  // In the terminal's last column the cursor waits for a wrap.
  column_ = column < columns_ ? column + 1 : 0;
}

void Frames::placeCursor(const platform::ScreenModel& model,
                         TerminalOutput& output) {
  const int row = std::min(model.row(), rows_);
  const int column = std::min({model.column(), kColumns, columns_});
  if (row_ != row || column_ != column) {
    output.putPosition(row, column);
    row_ = row;
    column_ = column;
  }
}

int Frames::lowestTextRow(const platform::ScreenModel& model) const {
  const int rows = std::min(kRows, rows_);
  const int columns = std::min(kColumns, columns_);
  for (int r = rows; r >= 1; --r) {
    for (int c = 1; c <= columns; ++c) {
      if (shownByte(model.at(r, c).byte) != ' ') return r;
      // Text the model has already erased may still be on the terminal until the next frame, so it
      // counts too.
      if (shownKnown_ && shownByte(shown_.at(r, c).byte) != ' ') return r;
    }
  }
  return 0;
}

bool Frames::hidesText(const platform::ScreenModel& model) const {
  for (int r = 1; r <= model.rows(); ++r) {
    // A row below the terminal's last shows no columns, so it is searched from column 1; on a
    // 60-column terminal the other rows are searched from 61.
    const int shownColumns = r <= rows_ ? columns_ : 0;
    for (int c = shownColumns + 1; c <= model.columns(); ++c) {
      if (shownByte(model.at(r, c).byte) != ' ') return true;
    }
  }
  return false;
}

}  // namespace grpsift::terminal
