#include "preview/display_text.h"

#include <algorithm>

namespace grpsift {

namespace {

constexpr std::string_view kCut = "...";

bool isContinuation(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 && byte <= 0xBF;
}

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The bytes go in one block, then the control bytes among them are
// replaced: a loop the compiler turns into vector compares, where one
// append a byte cost more than the rest of a line of the list.
void appendSafe(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.append(text);
  char* bytes = out.data() + start;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[i] = isControl(bytes[i]) ? '?' : bytes[i];
  }
}

// The longest start of `text` that takes at most `columns` columns and does
// not end inside a UTF-8 character.
std::string_view headOf(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && isContinuation(text[next])) ++next;
    if (used + 1 > columns) break;
    ++used;
    end = next;
  }
  return text.substr(0, end);
}

// The longest end of `text` that takes at most `columns` columns and does
// not begin inside a UTF-8 character.
std::string_view tailOf(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t start = text.size();
  while (start > 0) {
    std::size_t previous = start - 1;
    while (previous > 0 && isContinuation(text[previous])) --previous;
    if (used + 1 > columns) break;
    ++used;
    start = previous;
  }
  return text.substr(start);
}

}  // namespace

std::size_t columnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

std::string shown(std::string_view text, std::size_t columns) {
  return shownAround(text, 0, 0, columns);
}

void appendShown(std::string_view text, std::size_t columns, std::string& out) {
  appendShownAround(text, 0, 0, columns, out);
}

std::string shownAround(std::string_view text, std::size_t at,
                        std::size_t length, std::size_t columns) {
  std::string out;
  appendShownAround(text, at, length, columns, out);
  return out;
}

void appendShownAround(std::string_view text, std::size_t at,
                       std::size_t length, std::size_t columns,
                       std::string& out) {
  // Most texts fit: one count of their columns, no more, decides it.
  if (text.size() <= columns || columnsOf(text) <= columns) {
    appendSafe(text, out);
    return;
  }
  columns = std::max(columns, 2 * kCut.size() + 1);
  at = std::min(at, text.size());
  const std::size_t end = std::min(text.size(), at + length);
  // The head alone shows the wanted part when it ends before the cut.
  if (columnsOf(text.substr(0, end)) + kCut.size() <= columns) {
    appendSafe(headOf(text, columns - kCut.size()), out);
    out += kCut;
    return;
  }
  // Otherwise cut in front, and behind too when the rest is still too long;
  // the wanted part starts a little after the front cut.
  std::string_view rest = text.substr(at);
  if (columnsOf(rest) + kCut.size() <= columns) {
    out += kCut;
    appendSafe(tailOf(text, columns - kCut.size()), out);
    return;
  }
  const std::size_t room = columns - 2 * kCut.size();
  const std::size_t lead = std::min<std::size_t>(room / 4, 8);
  std::string_view before = tailOf(text.substr(0, at), lead);
  out += kCut;
  appendSafe(before, out);
  appendSafe(headOf(rest, room - columnsOf(before)), out);
  out += kCut;
}

std::string tsvField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (isControl(c)) {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace grpsift
