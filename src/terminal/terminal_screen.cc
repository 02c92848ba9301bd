// The terminal renderer and keyboard of the POSIX platform.
//
// Design:
// - Whether each descriptor is a terminal, whether the terminal can place
//   the cursor and which character set it shows are decided once, at
//   construction.
// - Frames: `shown` is a second ScreenModel holding what the terminal shows
//   (the front buffer). A frame sends only the cells whose look differs
//   between the model and `shown`, each run of them after one absolute
//   cursor position, with an SGR foreground only where the colour changes,
//   and ends by placing the cursor at the model's cursor.
// - Coalescing: frameDue() reads the coarse monotonic clock (a few ns, no
//   system call) and says yes once 30 ms have passed since the last frame.
//   No timer, so nothing is left armed when the process is replaced.
// - Streaming: the terminal is a teletype. Text and line ends go out as they
//   are printed, and a clear as a clear (not twice in a row); a placement
//   only starts a new line, and colours are left alone. A screen reader gets
//   exactly the lines, and the help text lands where the shell's cursor
//   stands. Leaving streaming repaints the whole screen.
// - Plain lines: the same teletype without clears, sent at a frame's pace. A
//   field written in place again and again (a progress count after every
//   line of mail) would make millions of lines, so a placed value (a Value
//   placement, its text, one line end) is held back and replaced by the next
//   value of the same place, and the held values go out, latest last, before
//   any other output and whenever the output is sent. Every other line goes
//   out as it was printed.
// - Line ends are CR LF on the wire: "\n" where the terminal adds the CR
//   itself (OPOST and ONLCR, which stay as the user set them), else "\r\n".
//   Into a pipe or a file they are "\n".
// - Job control: SIGTSTP gives the terminal back as at the end of the run,
//   then stops the process; SIGCONT takes it again (once the job is in the
//   foreground) and asks for a whole repaint, which the next frame or key
//   poll does.
// - Every byte for the terminal goes through one fixed buffer with plain
//   write() calls, and restoring uses only write(), tcgetattr() and
//   tcsetattr(), so it may run in a signal handler.
#include "terminal/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "terminal/glyph_table.h"
#include "terminal/key_decoder.h"

namespace grpsift::terminal {

namespace {

constexpr int kRows = platform::ScreenModel::kRows;
constexpr int kColumns = platform::ScreenModel::kColumns;
constexpr std::int64_t kFrameMilliseconds = 30;
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kEscapeGraceMilliseconds = 30;

std::int64_t nowMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

unsigned char shownByte(unsigned char byte) { return byte == 0 ? ' ' : byte; }

// Cells look the same when they show the same glyph, and, unless it is a
// blank (whose colour cannot be seen), in the same colour.
bool sameLook(const platform::Cell& a, const platform::Cell& b) {
  unsigned char x = shownByte(a.byte);
  if (x != shownByte(b.byte)) return false;
  return x == ' ' || a.colour == b.colour;
}

// The text palette numbers its colours blue-green-red from the low bit, SGR
// red-green-blue: 1 is blue but SGR 31 is red. So the low three bits are
// reordered; 8-15 are the bright forms (SGR 90-97).
int sgrOf(int colour) {
  constexpr int kSgrHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (colour < 8 ? 30 : 90) + kSgrHue[colour & 7];
}

// Keys one by one without echo; Enter arrives as CR as on DOS; Ctrl-S does
// not freeze the screen. ISIG stays, so Ctrl-C still stops the run through
// the platform's signal handling and Ctrl-Z stops the job. Output
// processing stays as the user set it.
termios rawFrom(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

bool addsCarriageReturn(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

// A few bytes composed on the stack, for a signal handler.
struct Bytes {
  char data[96];
  std::size_t size = 0;
  void add(std::string_view text) {
    for (char c : text) {
      if (size < sizeof data) data[size++] = c;
    }
  }
  void addNumber(int value) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0 && size < sizeof data) data[size++] = digits[--count];
  }
};

}  // namespace

struct TerminalScreen::State {
  int in = -1;
  int out = -1;
  bool inTty = false;
  bool outTty = false;
  // A pipe or socket, whose closed far end must not kill the program.
  bool outPipe = false;
  // The output shows a screen (frames); else it is plain lines.
  bool screenForm = true;
  GlyphTable glyphs;
  termios saved{};
  bool haveSaved = false;

  volatile sig_atomic_t restored = 0;
  // Set while the output buffer, `shown` or the held values are being
  // changed, so that a restore from a signal handler leaves them alone.
  volatile sig_atomic_t busy = 0;
  // Something was sent to the terminal, so there is something to restore.
  volatile sig_atomic_t touched = 0;
  // The job is stopped, or runs in the background: the terminal is the
  // shell's.
  volatile sig_atomic_t suspended = 0;
  // The terminal's content is not known any more: the next frame repaints.
  volatile sig_atomic_t repaintWanted = 0;
  // The terminal turns "\n" into CR LF itself.
  volatile sig_atomic_t terminalAddsCr = 0;
  bool outputBroken = false;

  platform::ScreenModel model;

  // --- Frames.
  platform::ScreenModel shown;
  bool shownKnown = false;
  std::uint64_t presentedVersion = 0;
  // Where the terminal's cursor is (0: not known) and its SGR colour (-1:
  // the terminal's default).
  int termRow = 0;
  int termColumn = 0;
  int termColour = -1;
  int termRows = kRows;
  int termColumns = kColumns;
  std::int64_t lastFrame = 0;

  // --- The teletype: streaming on a screen, and plain lines.
  bool streaming = false;
  // The column of the next glyph on the output line.
  volatile sig_atomic_t lineColumn = 1;
  // Something was sent since the last clear (at first: the shell's lines).
  bool sentSinceClear = true;
  // Plain lines: the values held back, in the order of their last write,
  // and the one being written. A fixed set, so that sending them (also from
  // a signal handler) frees nothing.
  struct Value {
    int row = 0;
    int column = 0;
    std::string text;
  };
  std::array<Value, 8> values;
  std::size_t valueCount = 0;
  bool capturing = false;
  Value capture;

  char outBuffer[16384];
  std::size_t outLength = 0;

  unsigned char keys[64];
  std::size_t keyLength = 0;
  bool inputEnded = false;

  // --- Output.
  void writeAll(const char* data, std::size_t size);
  void flush() {
    if (outLength > 0) writeAll(outBuffer, outLength);
    outLength = 0;
  }
  void room(std::size_t size) {
    if (outLength + size > sizeof outBuffer) flush();
  }
  void put(std::string_view bytes) {
    room(bytes.size());
    while (bytes.size() > sizeof outBuffer - outLength) {
      // Longer than the buffer: it goes in pieces.
      std::size_t part = sizeof outBuffer - outLength;
      std::memcpy(outBuffer + outLength, bytes.data(), part);
      outLength += part;
      bytes.remove_prefix(part);
      flush();
    }
    std::memcpy(outBuffer + outLength, bytes.data(), bytes.size());
    outLength += bytes.size();
  }
  void putNumber(int value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    room(static_cast<std::size_t>(n));
    while (n > 0) outBuffer[outLength++] = digits[--n];
  }
  void putPosition(int row, int column) {
    put("\x1b[");
    putNumber(row);
    put(";");
    putNumber(column);
    put("H");
  }
  void putColour(int colour) {
    put("\x1b[");
    putNumber(sgrOf(colour));
    put("m");
  }
  std::string_view lineEnd() const {
    return !outTty || terminalAddsCr ? "\n" : "\r\n";
  }

  // --- Frames.
  void readWindowSize();
  void presentFrame();
  // The lowest row of the model (or, when known, of `shown`) that holds a
  // glyph other than a blank, among the rows the terminal shows; 0 if none.
  int lowestTextRow() const;
  // Async-signal-safe: the bytes that leave the terminal as a finished
  // full-screen program does (see restoreTerminal).
  void composeGoodbye(Bytes& bytes) const;
  // The final restore, and the one while the job is stopped.
  void restore();
  void suspend();
  void resume();

  // --- The teletype.
  bool teletype() const { return streaming || !screenForm; }
  void putText(std::string_view bytes);
  void putValue(const Value& value);
  void putValues();
  void endCapture();
  void ttyText(std::string_view bytes);
  void ttyLineEnd();
  void ttyLocate(int row, int column, platform::Placement placement);
  void ttyClear();
  // Plain lines: the held values and the buffer go out.
  void sendLines() {
    putValues();
    flush();
  }

  // --- Keys.
  void readKeys(int timeoutMilliseconds);
  std::string terminalKey();
  std::string plainKey();
};

namespace {

// The state of the screen whose terminal a job-control signal gives back
// and takes again.
std::atomic<void*> gJobControlState{nullptr};
static_assert(std::atomic<void*>::is_always_lock_free,
              "the signal handlers read this pointer");
struct sigaction gPreviousStop {};
struct sigaction gPreviousContinue {};

}  // namespace

void TerminalScreen::State::writeAll(const char* data, std::size_t size) {
  if (outputBroken) return;
  sigset_t pipeSignal;
  sigset_t oldMask;
  bool wasPending = false;
  if (outPipe) {
    // Block SIGPIPE for this write, and take it back if this write raised it.
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);
  }
  int stalls = 0;
  while (size > 0) {
    ssize_t n = write(out, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 50) {
      pollfd p{out, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    outputBroken = true;
    break;
  }
  if (outPipe) {
    if (outputBroken && !wasPending) {
      timespec zero{};
      sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  }
}

void TerminalScreen::State::readWindowSize() {
  winsize size{};
  int rows = kRows;
  int columns = kColumns;
  if (ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  if (rows != termRows || columns != termColumns) {
    // After a resize the terminal's content is anybody's guess.
    termRows = rows;
    termColumns = columns;
    shownKnown = false;
  }
}

void TerminalScreen::State::presentFrame() {
  busy = 1;
  readWindowSize();
  lastFrame = nowMilliseconds();
  if (repaintWanted) {
    repaintWanted = 0;
    shownKnown = false;
  }
  if (model.version() == presentedVersion && shownKnown) {
    busy = 0;
    return;
  }
  if (!shownKnown && model.version() == 0) {
    // Nothing was ever drawn: leave the terminal as it was found.
    busy = 0;
    return;
  }
  bool hidden = false;
  auto hide = [&] {
    if (!hidden) put("\x1b[?25l");
    hidden = true;
  };
  if (!shownKnown) {
    hide();
    put("\x1b[0m\x1b[H\x1b[2J");
    shown = platform::ScreenModel();
    termRow = 1;
    termColumn = 1;
    termColour = -1;
    shownKnown = true;
  }
  int rows = std::min(kRows, termRows);
  int columns = std::min(kColumns, termColumns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const platform::Cell& want = model.at(r, c);
      if (sameLook(want, shown.at(r, c))) continue;
      hide();
      room(32);
      if (termRow != r || termColumn != c) putPosition(r, c);
      unsigned char byte = shownByte(want.byte);
      if (byte != ' ' && termColour != want.colour) {
        putColour(want.colour);
        termColour = want.colour;
      }
      put(glyphs.glyph(byte));
      termRow = r;
      // In the terminal's last column the cursor waits for a wrap.
      termColumn = c < termColumns ? c + 1 : 0;
    }
  }
  shown = model;
  int row = std::min(model.row(), termRows);
  int column = std::min({model.column(), kColumns, termColumns});
  if (termRow != row || termColumn != column) {
    putPosition(row, column);
    termRow = row;
    termColumn = column;
  }
  if (hidden) put("\x1b[?25h");
  if (outLength > 0) touched = 1;
  flush();
  presentedVersion = model.version();
  busy = 0;
}

int TerminalScreen::State::lowestTextRow() const {
  const int rows = std::min(kRows, termRows);
  const int columns = std::min(kColumns, termColumns);
  for (int r = rows; r >= 1; --r) {
    for (int c = 1; c <= columns; ++c) {
      if (shownByte(model.at(r, c).byte) != ' ') return r;
      if (shownKnown && shownByte(shown.at(r, c).byte) != ' ') return r;
    }
  }
  return 0;
}

void TerminalScreen::State::composeGoodbye(Bytes& bytes) const {
  if (!outTty) return;
  if (teletype()) {
    // The teletype's text already stands above the cursor.
    if (lineColumn != 1) bytes.add(lineEnd());
    return;
  }
  if (!touched) return;
  // Whatever runs next writes below what was drawn, in its own colours.
  bytes.add("\x1b[0m\x1b[");
  const int target = lowestTextRow() + 1;
  bytes.addNumber(std::min(target, termRows));
  bytes.add(";1H");
  if (target > termRows) bytes.add(lineEnd());
  bytes.add("\x1b[?25h");
}

void TerminalScreen::State::restore() {
  if (restored) return;
  if (!busy && !suspended) {
    if (teletype()) {
      sendLines();
    } else if (outTty) {
      presentFrame();
    }
  }
  restored = 1;
  if (suspended) return;  // the terminal was given back already
  Bytes bytes;
  composeGoodbye(bytes);
  if (bytes.size > 0) writeAll(bytes.data, bytes.size);
  if (haveSaved) tcsetattr(in, TCSANOW, &saved);
}

void TerminalScreen::State::suspend() {
  if (restored || suspended) return;
  suspended = 1;
  Bytes bytes;
  composeGoodbye(bytes);
  if (bytes.size > 0) writeAll(bytes.data, bytes.size);
  if (haveSaved) tcsetattr(in, TCSANOW, &saved);
}

void TerminalScreen::State::resume() {
  if (restored) return;
  if (suspended) {
    // Still in the background (bg): the terminal stays the shell's until
    // the job comes to the foreground, which continues it again.
    // (A terminal that is not the controlling one has no foreground.)
    const pid_t foreground = tcgetpgrp(inTty ? in : out);
    if (foreground != -1 && foreground != getpgrp()) return;
    if (haveSaved) {
      // The user may have changed the settings meanwhile (stty).
      termios now{};
      if (tcgetattr(in, &now) == 0) saved = now;
      termios raw = rawFrom(saved);
      tcsetattr(in, TCSANOW, &raw);
    }
    if (outTty) terminalAddsCr = addsCarriageReturn(out);
    lineColumn = 1;  // the shell ended its lines
    suspended = 0;
  }
  // Also after a stop this screen did not see (SIGSTOP): others may have
  // written to the terminal meanwhile.
  repaintWanted = 1;
}

void TerminalScreen::onJobControlSignal(int signal) {
  const int savedErrno = errno;
  State* state = static_cast<State*>(gJobControlState.load());
  if (signal == SIGCONT) {
    if (state != nullptr) state->resume();
    errno = savedErrno;
    return;
  }
  if (state != nullptr) state->suspend();
  // Stop as the signal itself would have: with its default action, unblocked
  // for the moment. Execution goes on here once the job is continued.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // Once more, for a process group the system does not stop (an orphaned
  // one), where no SIGCONT comes.
  if (state != nullptr) state->resume();
  errno = savedErrno;
}

// --- The teletype.

void TerminalScreen::State::putText(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (screenForm && lineColumn > kColumns) {
      // Wrap as the model does, also on a terminal wider than 80 columns.
      put(lineEnd());
      lineColumn = 1;
    }
    // Runs of ASCII (0x20-0x7E) are their own glyphs in every set.
    std::size_t end = i;
    const std::size_t limit =
        screenForm ? std::min(bytes.size(), i + (kColumns + 1 - lineColumn))
                   : bytes.size();
    while (end < limit && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
    if (end > i) {
      put(bytes.substr(i, end - i));
      lineColumn = lineColumn + static_cast<int>(end - i);
      i = end;
      continue;
    }
    put(glyphs.glyph(static_cast<unsigned char>(bytes[i++])));
    lineColumn = lineColumn + 1;
  }
  sentSinceClear = true;
}

void TerminalScreen::State::putValue(const Value& value) {
  if (lineColumn != 1) put(lineEnd());
  lineColumn = 1;
  putText(value.text);
  put(lineEnd());
  lineColumn = 1;
}

void TerminalScreen::State::putValues() {
  for (std::size_t i = 0; i < valueCount; ++i) putValue(values[i]);
  valueCount = 0;
}

// A placed value that was not ended by its line end is ordinary text.
void TerminalScreen::State::endCapture() {
  if (!capturing) return;
  capturing = false;
  putValues();
  putText(capture.text);
}

void TerminalScreen::State::ttyText(std::string_view bytes) {
  if (capturing) {
    capture.text.append(bytes);
    return;
  }
  putValues();
  putText(bytes);
}

void TerminalScreen::State::ttyLineEnd() {
  if (capturing) {
    // The value is complete: it replaces the one held for its place.
    capturing = false;
    const auto held = values.begin() + valueCount;
    auto same = std::find_if(values.begin(), held, [&](const Value& v) {
      return v.row == capture.row && v.column == capture.column;
    });
    if (same != held) {
      std::swap(same->text, capture.text);
      // Mostly the same field again (the read position after every line),
      // already the latest.
      if (same + 1 != held) std::rotate(same, same + 1, held);
      return;
    }
    if (valueCount == values.size()) {
      // More places than held: the oldest goes out now.
      putValue(values[0]);
      std::rotate(values.begin(), values.begin() + 1, held);
      --valueCount;
    }
    Value& value = values[valueCount++];
    value.row = capture.row;
    value.column = capture.column;
    std::swap(value.text, capture.text);
    return;
  }
  putValues();
  put(lineEnd());
  lineColumn = 1;
  sentSinceClear = true;
}

void TerminalScreen::State::ttyLocate(int row, int column,
                                      platform::Placement placement) {
  endCapture();
  if (!screenForm && placement == platform::Placement::Value) {
    capturing = true;
    capture.row = row;
    capture.column = column;
    capture.text.clear();
    return;
  }
  putValues();
  // Text placed elsewhere starts a line of its own.
  if (lineColumn != 1) {
    put(lineEnd());
    lineColumn = 1;
  }
}

void TerminalScreen::State::ttyClear() {
  endCapture();
  putValues();
  if (!screenForm) {
    if (lineColumn != 1) put(lineEnd());
    lineColumn = 1;
    return;
  }
  // A clear right after a clear changes nothing on the terminal.
  if (sentSinceClear) put("\x1b[2J\x1b[H");
  sentSinceClear = false;
  lineColumn = 1;
}

// --- Keys.

void TerminalScreen::State::readKeys(int timeoutMilliseconds) {
  if (keyLength == sizeof keys) return;
  pollfd p{in, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMilliseconds);
  if (ready <= 0) return;
  if ((p.revents & POLLNVAL) != 0) {
    inputEnded = true;
    return;
  }
  // Plain input is read a byte at a time, so a program started after this
  // one finds the rest of it where this one stopped.
  std::size_t want = inTty ? sizeof keys - keyLength : 1;
  ssize_t n = read(in, keys + keyLength, want);
  if (n > 0) {
    keyLength += static_cast<std::size_t>(n);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // On a terminal, 0 just means nothing was typed (no minimum count);
    // elsewhere it is the end of the input.
    if (!inTty || n < 0) inputEnded = true;
  }
}

std::string TerminalScreen::State::plainKey() {
  if (keyLength == 0 && !inputEnded) readKeys(0);
  if (keyLength > 0) {
    std::string key(1, static_cast<char>(keys[0]));
    std::memmove(keys, keys + 1, --keyLength);
    return key;
  }
  // The end of the input counts as a key, so that a key wait never hangs.
  return inputEnded ? std::string("\r") : std::string();
}

std::string TerminalScreen::State::terminalKey() {
  readKeys(0);
  if (keyLength == 0) return inputEnded ? std::string("\r") : std::string();
  // The rest of a key whose first bytes have arrived may take a moment.
  const std::int64_t deadline = nowMilliseconds() + kEscapeGraceMilliseconds;
  for (;;) {
    const bool final =
        inputEnded || keyLength == sizeof keys || nowMilliseconds() >= deadline;
    DecodedKey decoded = decodeKey(
        std::string_view(reinterpret_cast<const char*>(keys), keyLength),
        glyphs, final);
    if (decoded.used > 0) {
      std::memmove(keys, keys + decoded.used, keyLength - decoded.used);
      keyLength -= decoded.used;
      return std::move(decoded.key);
    }
    const std::int64_t left = deadline - nowMilliseconds();
    readKeys(static_cast<int>(std::max<std::int64_t>(left, 0)));
  }
}

// --- The screen.

TerminalScreen::TerminalScreen(int inputFd, int outputFd, TerminalTraits traits)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.in = inputFd;
  s.out = outputFd;
  s.inTty = isatty(inputFd) == 1;
  s.outTty = isatty(outputFd) == 1;
  s.screenForm = s.outTty && traits.addressable;
  s.glyphs = GlyphTable::forCodeset(traits.codeset);
  struct stat info {};
  if (!s.outTty && fstat(outputFd, &info) == 0) {
    s.outPipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  }
  if (s.outTty) {
    s.terminalAddsCr = addsCarriageReturn(outputFd);
    s.readWindowSize();
  }
  if (s.inTty && tcgetattr(inputFd, &s.saved) == 0) {
    s.haveSaved = true;
    termios raw = rawFrom(s.saved);
    tcsetattr(inputFd, TCSANOW, &raw);
  }
  // Job control is the terminal's: only a screen on one handles it, and
  // only the first at a time.
  if (s.haveSaved || s.outTty) {
    void* none = nullptr;
    if (gJobControlState.compare_exchange_strong(none, &s)) {
      jobControl_ = true;
      struct sigaction handler {};
      handler.sa_handler = onJobControlSignal;
      sigemptyset(&handler.sa_mask);
      sigaddset(&handler.sa_mask, SIGTSTP);
      sigaddset(&handler.sa_mask, SIGCONT);
      // The rest of the program never sees a call cut short by them.
      handler.sa_flags = SA_RESTART;
      sigaction(SIGTSTP, nullptr, &gPreviousStop);
      // Ignored by whoever started us (no job control): left so.
      if (gPreviousStop.sa_handler != SIG_IGN) {
        sigaction(SIGTSTP, &handler, nullptr);
      }
      sigaction(SIGCONT, &handler, &gPreviousContinue);
    }
  }
}

TerminalScreen::~TerminalScreen() {
  state_->restore();
  if (jobControl_) {
    sigaction(SIGTSTP, &gPreviousStop, nullptr);
    sigaction(SIGCONT, &gPreviousContinue, nullptr);
    gJobControlState.store(nullptr);
  }
}

platform::ScreenModel& TerminalScreen::screen() { return state_->model; }

bool TerminalScreen::showsScreen() { return state_->screenForm; }

void TerminalScreen::present() {
  State& s = *state_;
  if (!s.screenForm) {
    s.busy = 1;
    s.sendLines();
    s.lastFrame = nowMilliseconds();
    s.busy = 0;
    return;
  }
  if (s.restored || s.suspended) return;
  if (s.streaming) {
    s.busy = 1;
    s.flush();
    s.busy = 0;
    return;
  }
  s.presentFrame();
}

bool TerminalScreen::frameDue() {
  State& s = *state_;
  if (!s.screenForm) {
    if (s.outLength == 0 && s.valueCount == 0) return false;
  } else {
    if (s.restored || s.streaming || s.suspended) return false;
    if (s.repaintWanted) return true;
  }
  return nowMilliseconds() - s.lastFrame >= kFrameMilliseconds;
}

void TerminalScreen::setStreaming(bool on) {
  State& s = *state_;
  if (!s.screenForm || s.restored || on == s.streaming) {
    s.streaming = on;
    return;
  }
  if (!on) {
    // The stream wrote what the frames do not know of.
    s.streaming = false;
    s.shownKnown = false;
    return;
  }
  if (s.touched) {
    // Frames were drawn: the stream goes on from the model's cursor.
    s.presentFrame();
    s.busy = 1;
    s.putPosition(std::min(s.model.row(), s.termRows),
                  std::min(s.model.column(), kColumns));
    s.lineColumn = std::min(s.model.column(), kColumns);
    s.flush();
    s.busy = 0;
  }
  // Otherwise it starts where the terminal's cursor stands.
  s.streaming = true;
}

void TerminalScreen::streamText(std::string_view bytes) {
  State& s = *state_;
  if (!s.teletype() || s.restored) return;
  s.busy = 1;
  // Held until its line end, so that a line and its end leave in one
  // write: a screen reader that looks at the screen between the two takes
  // the line for typed text and the line end for a move to an empty line,
  // and says neither. Text without a line end goes out at a clear, a
  // placement, a key poll or a present.
  s.ttyText(bytes);
  s.touched = 1;
  s.busy = 0;
}

void TerminalScreen::streamLineEnd() {
  State& s = *state_;
  if (!s.teletype() || s.restored) return;
  s.busy = 1;
  s.ttyLineEnd();
  if (s.screenForm) s.flush();
  s.touched = 1;
  s.busy = 0;
}

void TerminalScreen::streamClear() {
  State& s = *state_;
  if (!s.teletype() || s.restored) return;
  s.busy = 1;
  s.ttyClear();
  if (s.screenForm) s.flush();
  s.touched = 1;
  s.busy = 0;
}

void TerminalScreen::streamLocate(int row, int column,
                                  platform::Placement placement) {
  State& s = *state_;
  if (!s.teletype() || s.restored) return;
  s.busy = 1;
  s.ttyLocate(row, column, placement);
  if (s.screenForm) s.flush();
  s.busy = 0;
}

// A teletype leaves the colours alone; frames take them from the model.
void TerminalScreen::streamColour(int) {}

bool TerminalScreen::interactive() { return state_->inTty && state_->outTty; }

std::string TerminalScreen::pollKey() {
  State& s = *state_;
  if (!s.busy && !s.restored) {
    if (!s.screenForm) {
      // A prompt must be out before its key is read.
      s.busy = 1;
      s.sendLines();
      s.busy = 0;
    } else if (s.repaintWanted && !s.streaming && !s.suspended) {
      // Continued after a stop: the screen comes back at the key wait.
      s.presentFrame();
    } else if (s.streaming && !s.suspended) {
      // A prompt must be out before its key is read.
      s.busy = 1;
      s.flush();
      s.busy = 0;
    }
  }
  return s.inTty ? s.terminalKey() : s.plainKey();
}

void TerminalScreen::flushKeys() {
  State& s = *state_;
  // Plain input is a script of keys, not type-ahead: it is kept.
  if (!s.inTty) return;
  tcflush(s.in, TCIFLUSH);
  s.keyLength = 0;
}

void TerminalScreen::restoreTerminal() { state_->restore(); }

void TerminalScreen::reclaimTerminal() {
  State& s = *state_;
  if (!s.restored || s.suspended) return;
  if (s.haveSaved) {
    termios raw = rawFrom(s.saved);
    tcsetattr(s.in, TCSANOW, &raw);
  }
  // The goodbye moved the cursor and reset the colour: the next frame
  // places and colours its first cell again.
  s.termRow = 0;
  s.termColumn = 0;
  s.termColour = -1;
  s.lineColumn = 1;
  s.restored = 0;
}

}  // namespace grpsift::terminal
