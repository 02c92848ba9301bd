/*
 * Keeps the cells row by row in one array: row 2, column 1 is index (2 - 1) * 80 + 0 = 80.
 * Clearing, moving the cursor and printing raise the version; setting the colour does not, as it
 * alters no cell yet. Line ends and line feeds both go through lineFeed(), the one place that
 * scrolls.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cassert>

namespace grpsift::platform {

ScreenModel::ScreenModel() { cells_.fill(Cell{}); }

void ScreenModel::clear() {
  cells_.fill(Cell{' ', static_cast<std::uint8_t>(colour_)});
  row_ = 1;
  column_ = 1;
  ++version_;
}

void ScreenModel::locate(int row, int column) {
  assert(row >= 1 && row <= kRows && column >= 1 && column <= kColumns);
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
    // The wrap waits for another glyph, so filling row 25 to column 80 does not scroll by itself.
    if (column_ > kColumns) lineEnd();
    cells_[(row_ - 1) * kColumns + (column_ - 1)] =
        Cell{static_cast<unsigned char>(byte), static_cast<std::uint8_t>(colour_)};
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
  // A pending wrap is spent here, so the line feed moves one row, not two.
  if (column_ > kColumns) column_ = 1;
  if (row_ == kRows) {
    scrollUp();
  } else {
    ++row_;
  }
  ++version_;
}

void ScreenModel::scrollUp() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(),
            Cell{' ', static_cast<std::uint8_t>(colour_)});
}

std::string ScreenModel::rowText(int row) const {
  std::string text(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(at(row, c).byte);
  return text;
}

}  // namespace grpsift::platform
