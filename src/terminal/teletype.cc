#include "terminal/teletype.h"

#include <algorithm>
#include <utility>

namespace grpsift::terminal {

void Teletype::putText(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (screen_ && column_ > columns_) {
      // Wrap as the model does, also on a terminal wider than the model.
      output_.put(output_.lineEnd());
      column_ = 1;
    }
    // Runs of ASCII (0x20-0x7E) are their own glyphs in every set.
    std::size_t end = i;
    const std::size_t limit =
        screen_ ? std::min(bytes.size(), i + (columns_ + 1 - column_))
                : bytes.size();
    while (end < limit && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
    if (end > i) {
      output_.put(bytes.substr(i, end - i));
      column_ = column_ + static_cast<int>(end - i);
      i = end;
      continue;
    }
    output_.put(glyphs_.glyph(static_cast<unsigned char>(bytes[i++])));
    column_ = column_ + 1;
  }
  sentSinceClear_ = true;
}

void Teletype::putValue(const Value& value) {
  if (column_ != 1) output_.put(output_.lineEnd());
  column_ = 1;
  putText(value.text);
  output_.put(output_.lineEnd());
  column_ = 1;
}

void Teletype::putValues() {
  for (std::size_t i = 0; i < valueCount_; ++i) putValue(values_[i]);
  valueCount_ = 0;
}

void Teletype::endCapture() {
  if (!capturing_) return;
  capturing_ = false;
  putValues();
  putText(capture_.text);
}

void Teletype::text(std::string_view bytes) {
  if (capturing_) {
    capture_.text.append(bytes);
    return;
  }
  putValues();
  putText(bytes);
}

void Teletype::holdCapture() {
  capturing_ = false;
  const auto held = values_.begin() + valueCount_;
  auto same = std::find_if(values_.begin(), held, [&](const Value& v) {
    return v.row == capture_.row && v.column == capture_.column;
  });
  if (same != held) {
    std::swap(same->text, capture_.text);
    // Mostly the same field again (the read position after every line),
    // already the latest.
    if (same + 1 != held) std::rotate(same, same + 1, held);
    return;
  }
  if (valueCount_ == values_.size()) {
    // More places than held: the oldest goes out now.
    putValue(values_[0]);
    std::rotate(values_.begin(), values_.begin() + 1, held);
    --valueCount_;
  }
  Value& value = values_[valueCount_++];
  value.row = capture_.row;
  value.column = capture_.column;
  std::swap(value.text, capture_.text);
}

void Teletype::lineEnd() {
  if (capturing_) {
    holdCapture();
    return;
  }
  putValues();
  output_.put(output_.lineEnd());
  column_ = 1;
  sentSinceClear_ = true;
}

void Teletype::locate(int row, int column, platform::Placement placement) {
  endCapture();
  if (!screen_ && placement == platform::Placement::Value) {
    capturing_ = true;
    capture_.row = row;
    capture_.column = column;
    capture_.text.clear();
    return;
  }
  putValues();
  // Text placed elsewhere starts a line of its own.
  if (column_ != 1) {
    output_.put(output_.lineEnd());
    column_ = 1;
  }
}

void Teletype::clear() {
  endCapture();
  putValues();
  if (!screen_) {
    if (column_ != 1) output_.put(output_.lineEnd());
    column_ = 1;
    return;
  }
  // A clear right after a clear changes nothing on the terminal.
  if (sentSinceClear_) output_.put("\x1b[2J\x1b[H");
  sentSinceClear_ = false;
  column_ = 1;
}

}  // namespace grpsift::terminal
