// The text screen as plain data: 25 rows of 80 cells, each a code page 437
// byte and a foreground colour, with a cursor and a current colour. It is the
// truth of what the user sees; the terminal only mirrors it, and tests read it.
#ifndef GRPSIFT_PLATFORM_SCREEN_MODEL_H_
#define GRPSIFT_PLATFORM_SCREEN_MODEL_H_

#include <array>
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

  // Blanks every cell and puts the cursor at (1, 1).
  void clear();
  // Rows 1-25, columns 1-80; the caller checks the range.
  void locate(int row, int column);
  // 0-15; the caller checks the range.
  void setColour(int colour);
  // Puts each byte as a glyph at the cursor in the current colour. A glyph
  // written in column 80 leaves the cursor pending in "column 81": the next
  // glyph goes to column 1 of the next row, and a line end from there moves
  // one row only (as DOS and terminals both do).
  void print(std::string_view bytes);
  // Column 1 of the next row; below row 25 the whole screen scrolls up.
  void lineEnd();
  // The console device's control bytes: CR to column 1, LF to the next row
  // (same column), scrolling at the bottom.
  void carriageReturn();
  void lineFeed();

  int row() const { return row_; }
  // 1-80, or 81 while a wrap is pending.
  int column() const { return column_; }
  int colour() const { return colour_; }
  const Cell& at(int row, int column) const {
    return cells_[(row - 1) * kColumns + (column - 1)];
  }
  // The 80 bytes of a row.
  std::string rowText(int row) const;
  // Grows with every change, so a renderer can tell whether to look.
  std::uint64_t version() const { return version_; }

 private:
  void scrollUp();

  std::array<Cell, kRows * kColumns> cells_;
  int row_ = 1;
  int column_ = 1;
  int colour_ = 7;
  std::uint64_t version_ = 0;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_SCREEN_MODEL_H_
