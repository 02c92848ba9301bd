// The keys as they come from standard input: a wait that only waits and
// reads, into a small buffer, and the decoder (decodeKey) that makes one key
// of the bytes at its start. On a terminal the rest of a key whose first
// bytes have arrived may take a moment; plain input (a pipe, a file) is a
// script of keys, one byte each, and its end counts as a key, so that a key
// wait never hangs.
//
// Signals: no handler touches the keys.
#ifndef GRPSIFT_TERMINAL_KEY_READER_H_
#define GRPSIFT_TERMINAL_KEY_READER_H_

#include <cstddef>
#include <string>

#include "terminal/glyph_table.h"

namespace grpsift::terminal {

class KeyReader {
 public:
  // Tells once whether `fd` is a terminal.
  explicit KeyReader(int fd);
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  int fd() const { return fd_; }
  bool fromTerminal() const { return terminal_; }
  // The next key without waiting for one: empty when none, else as
  // Terminal::pollKey gives it. A terminal's keys are read in the
  // terminal's character set, `glyphs`.
  std::string next(const GlyphTable& glyphs) {
    return terminal_ ? terminalKey(glyphs) : plainKey();
  }
  // Drops what was typed ahead on a terminal; plain input is kept.
  void flush();

 private:
  void read(int timeoutMilliseconds);
  std::string terminalKey(const GlyphTable& glyphs);
  std::string plainKey();

  int fd_;
  bool terminal_;
  unsigned char keys_[64];
  std::size_t length_ = 0;
  bool ended_ = false;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_KEY_READER_H_
