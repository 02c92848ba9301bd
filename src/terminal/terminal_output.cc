/*
 * Collects output in a fixed buffer and passes it to write() when room runs short or a flush is
 * asked for. The put methods make space through room(), and flush() empties the buffer through
 * writeAll(), which can also be called directly. Once a write fails for good, broken_ makes later
 * writeAll() calls return at once.
 */
#include "terminal/terminal_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grpsift::terminal {

namespace {

// False also when the mode cannot be read, so lineEnd() then sends the CR itself.
bool addsCarriageReturn(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  terminal_ = isatty(fd) == 1;
  struct stat info {};
  if (!terminal_ && fstat(fd, &info) == 0) {
    pipe_ = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  }
  readLineEnds();
}

void TerminalOutput::readLineEnds() {
  if (terminal_) addsCr_ = addsCarriageReturn(fd_);
}

void TerminalOutput::flush() {
  if (length_ > 0) writeAll(buffer_, length_);
  // Emptied even if the write failed, so a broken output cannot fill the buffer.
  length_ = 0;
}

void TerminalOutput::room(std::size_t size) {
  if (length_ + size > sizeof buffer_) flush();
}

void TerminalOutput::put(std::string_view bytes) {
  room(bytes.size());
  // With 20000 bytes and an empty buffer, 16384 go out here and 3616 stay buffered.
  while (bytes.size() > sizeof buffer_ - length_) {
    // Longer than the buffer: it goes in pieces.
    std::size_t part = sizeof buffer_ - length_;
    std::memcpy(buffer_ + length_, bytes.data(), part);
    length_ += part;
    bytes.remove_prefix(part);
    flush();
  }
  std::memcpy(buffer_ + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
}

void TerminalOutput::putNumber(int value) {
  char digits[12];
  int n = 0;
  // Digits arrive last first and are copied out in reverse; the test at the end gives 0 its one
  // digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  room(static_cast<std::size_t>(n));
  while (n > 0) buffer_[length_++] = digits[--n];
}

void TerminalOutput::putPosition(int row, int column) {
  put("\x1b[");
  putNumber(row);
  put(";");
  putNumber(column);
  put("H");
}

void TerminalOutput::writeAll(const char* data, std::size_t size) {
  if (broken_) return;
  sigset_t pipeSignal;
  sigset_t oldMask;
  bool wasPending = false;
  if (pipe_) {
    // Block SIGPIPE for this write, and take it back if this write raised it.
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending is not from this write and must stay pending.
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);
  }
  // Counted over the whole call: at most 50 waits of 100 ms, about 5 seconds.
  int stalls = 0;
  while (size > 0) {
    ssize_t n = write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 50) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    broken_ = true;
    break;
  }
  if (pipe_) {
    if (broken_ && !wasPending) {
      // Taken before the old mask returns, which would deliver the signal; the zero timeout avoids
      // waiting when the failure raised none.
      timespec zero{};
      sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  }
}

}  // namespace grpsift::terminal
