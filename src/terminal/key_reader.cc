#include "terminal/key_reader.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "terminal/coarse_clock.h"
#include "terminal/key_decoder.h"

namespace grpsift::terminal {

namespace {

// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kEscapeGraceMilliseconds = 30;

}  // namespace

KeyReader::KeyReader(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

void KeyReader::flush() {
  if (!terminal_) return;
  tcflush(fd_, TCIFLUSH);
  length_ = 0;
}

void KeyReader::read(int timeoutMilliseconds) {
  if (length_ == sizeof keys_) return;
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMilliseconds);
  if (ready <= 0) return;
  if ((p.revents & POLLNVAL) != 0) {
    ended_ = true;
    return;
  }
  // Plain input is read a byte at a time, so a program started after this
  // one finds the rest of it where this one stopped.
  std::size_t want = terminal_ ? sizeof keys_ - length_ : 1;
  ssize_t n = ::read(fd_, keys_ + length_, want);
  if (n > 0) {
    length_ += static_cast<std::size_t>(n);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // On a terminal, 0 just means nothing was typed (no minimum count);
    // elsewhere it is the end of the input.
    if (!terminal_ || n < 0) ended_ = true;
  }
}

std::string KeyReader::plainKey() {
  if (length_ == 0 && !ended_) read(0);
  if (length_ > 0) {
    std::string key(1, static_cast<char>(keys_[0]));
    std::memmove(keys_, keys_ + 1, --length_);
    return key;
  }
  // The end of the input counts as a key, so that a key wait never hangs.
  return ended_ ? std::string("\r") : std::string();
}

std::string KeyReader::terminalKey(const GlyphTable& glyphs) {
  read(0);
  if (length_ == 0) return ended_ ? std::string("\r") : std::string();
  // The rest of a key whose first bytes have arrived may take a moment.
  const std::int64_t deadline = nowMilliseconds() + kEscapeGraceMilliseconds;
  for (;;) {
    const bool final =
        ended_ || length_ == sizeof keys_ || nowMilliseconds() >= deadline;
    DecodedKey decoded = decodeKey(
        std::string_view(reinterpret_cast<const char*>(keys_), length_), glyphs,
        final);
    if (decoded.used > 0) {
      std::memmove(keys_, keys_ + decoded.used, length_ - decoded.used);
      length_ -= decoded.used;
      return std::move(decoded.key);
    }
    const std::int64_t left = deadline - nowMilliseconds();
    read(static_cast<int>(std::max<std::int64_t>(left, 0)));
  }
}

}  // namespace grpsift::terminal
