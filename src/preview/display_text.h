// Texts of the mail and of "grpsift.cfg" as the preview shows them: on a
// terminal, where a byte of the mail must never act as a control sequence,
// and in tab-separated lines, where a field must never hold a tab or a line
// end.
#ifndef GRPSIFT_PREVIEW_DISPLAY_TEXT_H_
#define GRPSIFT_PREVIEW_DISPLAY_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace grpsift {

// Text being made for a terminal in a buffer of its own, where the list's
// lines are made and written from (three for every message, each of a few
// short pieces): a text appended safe is replaced and counted sixteen
// bytes at a time where the processor can, and the buffer always keeps
// room behind the text's end, so that a few blanks or a number go in with
// one store of a fixed size.
class ShownText {
 public:
  explicit ShownText(std::size_t capacity = 256);

  std::string_view view() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void append(char byte) {
    *room(1) = byte;
    ++size_;
  }
  void append(std::size_t count, char byte) {
    // A few (the padding of a sender) in one store of a fixed size.
    if (count <= kSlack) {
      std::memset(room(count), byte, kSlack);
    } else {
      std::memset(room(count), byte, count);
    }
    size_ += count;
  }
  // `value` in decimal, right-aligned in `columns` (more when it is longer).
  void appendNumber(std::int64_t value, std::size_t columns);
  // `text` with every control byte (below 0x20, and 0x7F) as "?"; the
  // columns it takes (columnsOf).
  std::size_t appendSafe(std::string_view text);

 private:
  // The bytes behind the text that are written over in one step.
  static constexpr std::size_t kSlack = 16;

  // Where `count` bytes go at the end, with kSlack more behind them.
  char* room(std::size_t count) {
    if (capacity_ - size_ < count + kSlack) grow(count);
    return bytes_.get() + size_;
  }
  void grow(std::size_t count);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// How many columns `text` takes: one per byte, except the continuation
// bytes of UTF-8 (0x80-0xBF), so that UTF-8 text is counted by characters
// and single-byte text (CP437, Latin-1) by bytes.
std::size_t columnsOf(std::string_view text);

// `text` for a terminal line of at most `columns` columns (at least 7):
// every control byte (below 0x20, and 0x7F) shown as "?", and a text too
// long cut with "..." at its end, never inside a UTF-8 character.
std::string shown(std::string_view text, std::size_t columns);
// The same, appended to `out`: the list does this for every message. The
// columns of what was appended.
std::size_t appendShown(std::string_view text, std::size_t columns,
                        ShownText& out);

// As shown(), but when `text` is too long, the part kept is the one around
// its bytes [at, at + length), with "..." where it was cut at either end:
// so that a pattern found far into a long header line stays in view.
std::string shownAround(std::string_view text, std::size_t at,
                        std::size_t length, std::size_t columns);
std::size_t appendShownAround(std::string_view text, std::size_t at,
                              std::size_t length, std::size_t columns,
                              ShownText& out);

// `text` as a field of a tab-separated line: "\" as "\\", a tab as "\t", a
// line feed as "\n", a carriage return as "\r", and every other control
// byte (below 0x20, and 0x7F) as "\x" and two capital hex digits ("\x1B"
// for ESC), so that no field holds a tab, a line end or a terminal control
// sequence; every other byte as it is.
std::string tsvField(std::string_view text);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_DISPLAY_TEXT_H_
