// Turns the bytes a terminal sends for typed keys into the keys of the DOS
// keyboard: a character of the screen's code page, or a 0 byte and the scan
// code of a key without one (cursor and function keys). A pure function of
// the bytes: the terminal's key wait only reads them and waits.
#ifndef GRPSIFT_TERMINAL_KEY_DECODER_H_
#define GRPSIFT_TERMINAL_KEY_DECODER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace grpsift::terminal {

class GlyphTable;

struct DecodedKey {
  // How many of the bytes the key takes; 0 when more bytes are needed to
  // tell (only when the input was not final).
  std::size_t used = 0;
  // One character, or a 0 byte and a scan code; empty for bytes that name no
  // key (an unknown or cut-off escape sequence), which are dropped.
  std::string key;
};

// Decodes the first key of `bytes` (not empty), typed in the character set
// of `glyphs` (UTF-8, or one byte a character). `final` says that no more
// bytes are coming soon, so a sequence cut short is decided now: a lone ESC
// is the Escape key, the start of a longer sequence is dropped, an
// unfinished UTF-8 character is "?".
DecodedKey decodeKey(std::string_view text, const GlyphTable& glyphs,
                     bool final);

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_KEY_DECODER_H_
