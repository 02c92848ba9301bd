// The text screen as plain data: 25 rows of 80 cells, each a code page 437
// byte and a foreground colour, with a cursor and a current colour. It is the
// truth of what the user sees; the terminal only mirrors it, and tests read it.
// On a terminal smaller than 80x25 the screen is the terminal's size: text
// wraps at its last column and scrolls at its last row.
#ifndef GRPSIFT_PLATFORM_SCREEN_MODEL_H_
#define GRPSIFT_PLATFORM_SCREEN_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace grpsift::platform {

struct Cell {
  unsigned char byte = ' ';
  std::uint8_t colour = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenModel();

  // Makes the screen `rows` by `columns` (1-25, 1-80), for a screen that
  // shows nothing yet: the cells beyond stay blank, and the cursor is put
  // back within.
  void setSize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Blanks every cell and puts the cursor at (1, 1).
  void clear();
  // Within rows() and columns(); the caller checks the range.
  void locate(int row, int column);
  // 0-15; the caller checks the range.
  void setColour(int colour);
  // Puts each byte as a glyph at the cursor in the current colour. A glyph
  // written in the last column leaves the cursor pending one column beyond
  // ("column 81"): the next glyph goes to column 1 of the next row, and a
  // line end from there moves one row only (as DOS and terminals both do).
  void print(std::string_view bytes);
  // Column 1 of the next row; below the last row the whole screen scrolls
  // up.
  void lineEnd();
  // The console device's control bytes: CR to column 1, LF to the next row
  // (same column), scrolling at the bottom.
  void carriageReturn();
  void lineFeed();

  int row() const { return row_; }
  // 1 to columns(), or one more while a wrap is pending.
  int column() const { return column_; }
  int colour() const { return colour_; }
  const Cell& at(int row, int column) const {
    return cells_[indexOf(row, column)];
  }
  // The bytes of a row, columns() of them.
  std::string rowText(int row) const;
  // Grows with every change, so a renderer can tell whether to look.
  std::uint64_t version() const { return version_; }

 private:
  // Where the cell of screen row `row` lies in cells_: the rows are a ring
  // whose first is at top_, so that a scroll moves no cell but blanks one
  // row (a terse line scrolls the screen for every message kept).
  std::size_t indexOf(int row, int column) const {
    int stored = top_ + row - 1;
    if (stored >= rows_) stored -= rows_;
    return static_cast<std::size_t>(stored * kColumns + (column - 1));
  }
  // The rows back in order, top_ 0.
  void unwind();
  void scrollUp();

  std::array<Cell, kRows * kColumns> cells_;
  // The stored row of screen row 1, below rows_.
  int top_ = 0;
  int rows_ = kRows;
  int columns_ = kColumns;
  int row_ = 1;
  int column_ = 1;
  int colour_ = 7;
  std::uint64_t version_ = 0;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_SCREEN_MODEL_H_
