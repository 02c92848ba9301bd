#include "platform/screen_model.h"

#include <algorithm>
#include <cassert>

namespace grpsift::platform {

ScreenModel::ScreenModel() { cells_.fill(Cell{}); }

void ScreenModel::setSize(int rows, int columns) {
  assert(rows >= 1 && rows <= kRows && columns >= 1 && columns <= kColumns);
  rows_ = rows;
  columns_ = columns;
  row_ = std::min(row_, rows_);
  column_ = std::min(column_, columns_);
}

void ScreenModel::clear() {
  cells_.fill(Cell{' ', static_cast<std::uint8_t>(colour_)});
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
  for (char byte : bytes) {
    if (column_ > columns_) lineEnd();
    cells_[(row_ - 1) * kColumns + (column_ - 1)] = Cell{
        static_cast<unsigned char>(byte), static_cast<std::uint8_t>(colour_)};
    ++column_;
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
  if (column_ > columns_) column_ = 1;
  if (row_ == rows_) {
    scrollUp();
  } else {
    ++row_;
  }
  ++version_;
}

void ScreenModel::scrollUp() {
  const auto end = cells_.begin() + rows_ * kColumns;
  std::copy(cells_.begin() + kColumns, end, cells_.begin());
  // The whole bottom row, so that the cells beyond columns() stay blank.
  std::fill(end - kColumns, end, Cell{' ', static_cast<std::uint8_t>(colour_)});
}

std::string ScreenModel::rowText(int row) const {
  std::string text(columns_, ' ');
  for (int c = 1; c <= columns_; ++c)
    text[c - 1] = static_cast<char>(at(row, c).byte);
  return text;
}

}  // namespace grpsift::platform
