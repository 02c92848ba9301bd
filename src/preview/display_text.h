// Texts of the mail and of "grpsift.cfg" as the preview shows them: on a
// terminal, where a byte of the mail must never act as a control sequence,
// and in tab-separated lines, where a field must never hold a tab or a line
// end.
#ifndef GRPSIFT_PREVIEW_DISPLAY_TEXT_H_
#define GRPSIFT_PREVIEW_DISPLAY_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace grpsift {

// How many columns `text` takes: one per byte, except the continuation
// bytes of UTF-8 (0x80-0xBF), so that UTF-8 text is counted by characters
// and single-byte text (CP437, Latin-1) by bytes.
std::size_t columnsOf(std::string_view text);

// `text` for a terminal line of at most `columns` columns (at least 7):
// every control byte (below 0x20, and 0x7F) shown as "?", and a text too
// long cut with "..." at its end, never inside a UTF-8 character.
std::string shown(std::string_view text, std::size_t columns);
// The same, appended to `out`: the list does this for every message.
void appendShown(std::string_view text, std::size_t columns, std::string& out);

// As shown(), but when `text` is too long, the part kept is the one around
// its bytes [at, at + length), with "..." where it was cut at either end:
// so that a pattern found far into a long header line stays in view.
std::string shownAround(std::string_view text, std::size_t at,
                        std::size_t length, std::size_t columns);
void appendShownAround(std::string_view text, std::size_t at,
                       std::size_t length, std::size_t columns,
                       std::string& out);

// `text` as a field of a tab-separated line: "\" as "\\", a tab as "\t", a
// line feed as "\n", a carriage return as "\r", and every other control
// byte (below 0x20, and 0x7F) as "\x" and two capital hex digits ("\x1B"
// for ESC), so that no field holds a tab, a line end or a terminal control
// sequence; every other byte as it is.
std::string tsvField(std::string_view text);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_DISPLAY_TEXT_H_
