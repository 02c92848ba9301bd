/*
 * Keeps the screen's cells in a ring of rows, so that scrolling blanks one row and moves top_
 * instead of copying the rest. Printing fills cells up to the row's end and leaves the wrap
 * pending until another byte or a line feed comes.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cassert>

namespace grpsift::platform {

ScreenModel::ScreenModel() { cells_.fill(Cell{}); }

void ScreenModel::setSize(int rows, int columns) {
  assert(rows >= 1 && rows <= kRows && columns >= 1 && columns <= kColumns);
  // Must come before rows_ changes, since the old count is the length of the ring being
  // straightened.
  unwind();
  rows_ = rows;
  columns_ = columns;
  row_ = std::min(row_, rows_);
  column_ = std::min(column_, columns_);
}

void ScreenModel::clear() {
  cells_.fill(Cell{' ', static_cast<std::uint8_t>(colour_)});
  top_ = 0;
  row_ = 1;
  column_ = 1;
  ++version_;
}

void ScreenModel::locate(int row, int column) {
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
  row_ = row;
  column_ = column;
  ++version_;
}

void ScreenModel::setColour(int colour) {
  assert(colour >= 0 && colour <= 15);
  colour_ = colour;
}

void ScreenModel::print(std::string_view bytes) {
  // A row's worth at a time: where a row goes on is found once.
  while (!bytes.empty()) {
    if (column_ > columns_) lineEnd();
    // With 80 columns, column 79 leaves room for 2 bytes; a pending wrap was resolved just above,
    // so room is at least 1.
    const std::size_t room = static_cast<std::size_t>(columns_ - column_ + 1);
    const std::string_view part = bytes.substr(0, room);
    Cell* cell = &cells_[indexOf(row_, column_)];
    for (char byte : part) {
      *cell++ = Cell{static_cast<unsigned char>(byte),
                     static_cast<std::uint8_t>(colour_)};
    }
    column_ += static_cast<int>(part.size());
    bytes.remove_prefix(part.size());
  }
  ++version_;
}

void ScreenModel::lineEnd() {
  column_ = 1;
  lineFeed();
}

void ScreenModel::carriageReturn() {
  column_ = 1;
  ++version_;
}

void ScreenModel::lineFeed() {
  // A pending wrap is spent here: from column 81 the cursor goes to column 1 and down one row, not
  // two.
  if (column_ > columns_) column_ = 1;
  if (row_ == rows_) {
    scrollUp();
  } else {
    ++row_;
  }
  ++version_;
}

void ScreenModel::unwind() {
  const auto end = cells_.begin() + rows_ * kColumns;
  // With top_ 3, stored row 3 moves to the front and rows 0 to 2 follow the old last one.
  std::rotate(cells_.begin(), cells_.begin() + top_ * kColumns, end);
  top_ = 0;
}

void ScreenModel::scrollUp() {
  // The old first row becomes the last, blank: the whole row, so that the
  // cells beyond columns() stay blank.
  const auto row = cells_.begin() + top_ * kColumns;
  std::fill(row, row + kColumns, Cell{' ', static_cast<std::uint8_t>(colour_)});
  // With 25 rows, top_ goes from 24 back to 0.
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
}

std::string ScreenModel::rowText(int row) const {
  std::string text(columns_, ' ');
  for (int c = 1; c <= columns_; ++c)
    text[c - 1] = static_cast<char>(at(row, c).byte);
  return text;
}

}  // namespace grpsift::platform
