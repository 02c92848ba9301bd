// The bytes for the terminal, or for the pipe or file in its place: one fixed
// buffer, sent with plain write() calls.
//
// Signals: nothing here allocates, locks or calls anything but write(),
// poll(), the signal mask calls and tcgetattr(), so a signal handler may send
// through it. writeAll() may be called from a handler at any moment; the
// buffer (put…, flush) only while the main thread is not changing it, which
// TerminalScreen's busy flag tells. The line-end rule is read again by the
// handler of SIGCONT, so it is a sig_atomic_t.
#ifndef GRPSIFT_TERMINAL_TERMINAL_OUTPUT_H_
#define GRPSIFT_TERMINAL_TERMINAL_OUTPUT_H_

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace grpsift::terminal {

class TerminalOutput {
 public:
  // Tells once what `fd` is: a terminal, a pipe or socket, or a file.
  explicit TerminalOutput(int fd);
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  int fd() const { return fd_; }
  bool toTerminal() const { return terminal_; }
  // Line ends are CR LF on the wire: "\n" where the terminal adds the CR
  // itself (OPOST and ONLCR, which stay as the user set them), else "\r\n".
  // Into a pipe or a file they are "\n".
  std::string_view lineEnd() const {
    return !terminal_ || addsCr_ ? "\n" : "\r\n";
  }
  // Asks the terminal again whether it adds the CR (the user may have
  // changed it while the job was stopped). Async-signal-safe.
  void readLineEnds();

  void put(std::string_view bytes);
  void putNumber(int value);
  // The cursor to (row, column), counted from 1.
  void putPosition(int row, int column);
  // Makes room for `size` bytes in the buffer, sending what it holds if
  // need be.
  void room(std::size_t size);
  bool holdsBytes() const { return length_ > 0; }
  void flush();
  // Sends the bytes at once, past the buffer. A write that cannot be done
  // (a reader that went away) ends the output: nothing more is sent.
  // Async-signal-safe.
  void writeAll(const char* data, std::size_t size);

 private:
  int fd_;
  bool terminal_ = false;
  // A pipe or socket, whose closed far end must not kill the program.
  bool pipe_ = false;
  // The terminal turns "\n" into CR LF itself.
  volatile sig_atomic_t addsCr_ = 0;
  bool broken_ = false;
  char buffer_[16384];
  std::size_t length_ = 0;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TERMINAL_OUTPUT_H_
