// The terminal renderer and keyboard of the POSIX platform.
//
// Design:
// - Whether each descriptor is a terminal is decided once, at construction.
// - Frames: `shown_` is a second ScreenModel holding what the terminal shows
//   (the front buffer). A frame sends only the cells whose look differs
//   between the model and `shown_`, each run of them after one absolute
//   cursor position, with an SGR foreground only where the colour changes,
//   and ends by placing the cursor at the model's cursor.
// - Coalescing: frameDue() reads the coarse monotonic clock (a few ns, no
//   system call) and says yes once 30 ms have passed since the last frame.
//   No timer and no signal, so no system call of the rest of the program is
//   ever interrupted and nothing is left armed when the process is replaced.
// - Streaming: every stream call is sent at once; `shown_` replays the same
//   calls so that leaving streaming mode repaints only real differences.
// - Plain lines (output not a terminal): a field written in place again and
//   again (a progress count after every line of mail) would make millions of
//   lines. So a located update (a locate, its text, one line end) that is
//   followed by another update of the same place before anything else is
//   printed and before the next frame or key poll is dropped: the lines show
//   the last value each time the output is sent, as a screen would.
// - Every byte for the terminal goes through one fixed buffer with plain
//   write() calls, and restoring uses only write() and tcsetattr(), so
//   restoreTerminal() may run in a signal handler.
#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/cp437.h"
#include "platform/glyph_table.h"
#include "platform/key_decoder.h"

namespace grpsift::platform {

namespace {

constexpr int kRows = ScreenModel::kRows;
constexpr int kColumns = ScreenModel::kColumns;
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
bool sameLook(const Cell& a, const Cell& b) {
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

}  // namespace

struct TerminalScreen::State {
  int in = -1;
  int out = -1;
  bool inTty = false;
  bool outTty = false;
  // A pipe or socket, whose closed far end must not kill the program.
  bool outPipe = false;
  termios saved{};
  bool haveSaved = false;

  volatile sig_atomic_t restored = 0;
  // Set while the output buffer or `shown` is being changed, so that a
  // restore from a signal handler leaves them alone.
  volatile sig_atomic_t busy = 0;
  // A scrolling region of rows 1-25 was set (on a taller terminal).
  volatile sig_atomic_t regionSet = 0;
  // Something was sent to the terminal, so there is something to restore.
  volatile sig_atomic_t touched = 0;
  bool outputBroken = false;

  ScreenModel model;
  ScreenModel shown;
  bool shownKnown = false;
  std::uint64_t presentedVersion = 0;
  // Where the terminal's cursor is (0: not known) and its SGR colour (-1:
  // the terminal's default).
  int termRow = 0;
  int termColumn = 0;
  int termColour = -1;
  int termRows = kRows;
  int termColumns = kColumns;
  bool streaming = false;
  std::int64_t lastFrame = 0;

  char outBuffer[16384];
  std::size_t outLength = 0;

  // Plain lines: the located update being written, and the complete one
  // right before it in the buffer (if any), which it replaces when it ends
  // as an update of the same place.
  enum class Update { None, Located, Ended };
  Update update = Update::None;
  int updateRow = 0;
  int updateColumn = 0;
  std::size_t updateStart = 0;
  bool previousUpdate = false;
  std::size_t previousStart = 0;

  GlyphTable glyphs;
  unsigned char keys[64];
  std::size_t keyLength = 0;
  bool inputEnded = false;

  // --- Output.
  void writeAll(const char* data, std::size_t size);
  void flush() {
    if (outLength > 0) writeAll(outBuffer, outLength);
    outLength = 0;
    update = Update::None;  // sent: nothing can take it back
    previousUpdate = false;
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

  // --- Frames and streaming on a terminal.
  void readWindowSize();
  void presentFrame();
  void syncTermCursor() {
    termRow = shown.row();
    termColumn = shown.column() <= kColumns ? shown.column() : 0;
  }
  void restore();

  // --- Keys.
  void readKeys(int timeoutMilliseconds);
  std::string terminalKey();
  std::string plainKey();
};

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
    shown = ScreenModel();
    termRow = 1;
    termColumn = 1;
    termColour = -1;
    shownKnown = true;
  }
  int rows = std::min(kRows, termRows);
  int columns = std::min(kColumns, termColumns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const Cell& want = model.at(r, c);
      if (sameLook(want, shown.at(r, c))) continue;
      hide();
      room(32);
      if (termRow != r || termColumn != c) putPosition(r, c);
      unsigned char byte = shownByte(want.byte);
      if (byte != ' ' && termColour != want.colour) {
        putColour(want.colour);
        termColour = want.colour;
      }
      put(cp437Glyph(byte));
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

void TerminalScreen::State::restore() {
  if (restored) return;
  if (outTty) {
    if (!busy && !streaming) presentFrame();
    restored = 1;
    if (touched) {
      // Composed on the stack: the output buffer may be half filled when a
      // signal handler calls this.
      char bytes[64];
      std::size_t n = 0;
      auto add = [&](const char* text) {
        while (*text != '\0') bytes[n++] = *text++;
      };
      auto addNumber = [&](int value) {
        char digits[12];
        int count = 0;
        do {
          digits[count++] = static_cast<char>('0' + value % 10);
          value /= 10;
        } while (value > 0);
        while (count > 0) bytes[n++] = digits[--count];
      };
      if (regionSet) add("\x1b[r");
      add("\x1b[0m\x1b[");
      // Later output must land where the program's next glyph would.
      int row = model.row();
      int column = model.column();
      bool wrap = column > kColumns;
      if (wrap && row < kRows) {
        ++row;
        column = 1;
        wrap = false;
      }
      addNumber(std::min(row, termRows));
      add(";");
      addNumber(std::min({column, kColumns, termColumns}));
      add("H");
      if (wrap) add("\r\n");
      add("\x1b[?25h");
      writeAll(bytes, n);
    }
  } else {
    if (!busy) flush();
    restored = 1;
  }
  if (haveSaved) tcsetattr(in, TCSANOW, &saved);
}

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

TerminalScreen::TerminalScreen(int inputFd, int outputFd)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.in = inputFd;
  s.out = outputFd;
  s.inTty = isatty(inputFd) == 1;
  s.outTty = isatty(outputFd) == 1;
  struct stat info {};
  if (!s.outTty && fstat(outputFd, &info) == 0) {
    s.outPipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  }
  if (s.inTty && tcgetattr(inputFd, &s.saved) == 0) {
    s.haveSaved = true;
    termios raw = s.saved;
    // Keys one by one without echo; Enter arrives as CR as on DOS; Ctrl-S
    // does not freeze the screen. ISIG stays, so Ctrl-C still stops the run
    // through the platform's signal handling. Output processing stays too.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inputFd, TCSANOW, &raw);
  }
  if (s.outTty) s.readWindowSize();
}

TerminalScreen::~TerminalScreen() { state_->restore(); }

ScreenModel& TerminalScreen::screen() { return state_->model; }

void TerminalScreen::present() {
  State& s = *state_;
  if (!s.outTty) {
    s.busy = 1;
    s.flush();
    s.lastFrame = nowMilliseconds();
    s.busy = 0;
    return;
  }
  if (s.restored || s.streaming) return;
  s.presentFrame();
}

bool TerminalScreen::frameDue() {
  State& s = *state_;
  if (s.outTty) {
    if (s.restored || s.streaming) return false;
  } else if (s.outLength == 0) {
    return false;
  }
  return nowMilliseconds() - s.lastFrame >= kFrameMilliseconds;
}

void TerminalScreen::setStreaming(bool on) {
  State& s = *state_;
  if (!s.outTty || s.restored || on == s.streaming) {
    s.streaming = on;
    return;
  }
  if (!on) {
    s.streaming = false;
    return;
  }
  // Bring the terminal up to the model first, so the stream starts on what
  // the model holds.
  s.presentFrame();
  s.busy = 1;
  s.shown = s.model;
  int colour = s.model.colour();
  if (s.termColour != colour && !(s.termColour == -1 && colour == 7)) {
    s.putColour(colour);
    s.termColour = colour;
  }
  if (s.termRows > kRows && !s.regionSet) {
    // The stream relies on the terminal scrolling where the model does.
    s.put("\x1b[1;25r");
    s.regionSet = 1;
    s.termRow = 0;
  }
  if (s.termRow != s.model.row() || s.termColumn != s.model.column()) {
    s.putPosition(s.model.row(), std::min(s.model.column(), kColumns));
  }
  s.syncTermCursor();
  if (s.outLength > 0) s.touched = 1;
  s.flush();
  s.streaming = true;
  s.busy = 0;
}

void TerminalScreen::streamText(std::string_view bytes) {
  State& s = *state_;
  if (!s.outTty) {
    s.busy = 1;
    if (s.update == State::Update::Ended) {
      // Other output after an update: it stays.
      s.update = State::Update::None;
      s.previousUpdate = false;
    }
    // Runs of ASCII (0x20-0x7E), which are their own glyphs, go as they are.
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t end = i;
      while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x7F) {
        ++end;
      }
      if (end > i) {
        s.put(bytes.substr(i, end - i));
        i = end;
        continue;
      }
      s.put(cp437Glyph(static_cast<unsigned char>(bytes[i++])));
    }
    s.busy = 0;
    return;
  }
  if (!s.streaming || s.restored) return;
  s.busy = 1;
  for (char byte : bytes) {
    if (s.shown.column() > kColumns) {
      // Wrap as the model does, also on a terminal wider than 80 columns.
      s.put("\r\n");
      s.shown.lineEnd();
    }
    s.put(cp437Glyph(shownByte(static_cast<unsigned char>(byte))));
    s.shown.print(std::string_view(&byte, 1));
  }
  s.syncTermCursor();
  s.touched = 1;
  s.flush();
  s.busy = 0;
}

void TerminalScreen::streamLineEnd() {
  State& s = *state_;
  if (!s.outTty) {
    s.busy = 1;
    s.put("\n");
    if (s.update == State::Update::Located) {
      if (s.previousUpdate) {
        // The same place written over: only the new value stays.
        std::size_t kept = s.outLength - s.updateStart;
        std::memmove(s.outBuffer + s.previousStart, s.outBuffer + s.updateStart,
                     kept);
        s.outLength = s.previousStart + kept;
        s.updateStart = s.previousStart;
        s.previousUpdate = false;
      }
      s.update = State::Update::Ended;
    } else {
      s.update = State::Update::None;
      s.previousUpdate = false;
    }
    s.busy = 0;
    return;
  }
  if (!s.streaming || s.restored) return;
  s.busy = 1;
  s.put("\r\n");
  s.shown.lineEnd();
  s.syncTermCursor();
  s.touched = 1;
  s.flush();
  s.busy = 0;
}

void TerminalScreen::streamClear() {
  State& s = *state_;
  if (!s.outTty || !s.streaming || s.restored) return;
  s.busy = 1;
  s.put("\x1b[2J\x1b[H");
  s.shown.clear();
  s.shownKnown = true;
  s.syncTermCursor();
  s.touched = 1;
  s.flush();
  s.busy = 0;
}

void TerminalScreen::streamLocate(int row, int column) {
  State& s = *state_;
  if (!s.outTty) {
    s.busy = 1;
    s.previousUpdate = s.update == State::Update::Ended && s.updateRow == row &&
                       s.updateColumn == column;
    s.previousStart = s.updateStart;
    s.update = State::Update::Located;
    s.updateRow = row;
    s.updateColumn = column;
    s.updateStart = s.outLength;
    s.busy = 0;
    return;
  }
  if (!s.streaming || s.restored) return;
  s.busy = 1;
  s.putPosition(row, column);
  s.shown.locate(row, column);
  s.syncTermCursor();
  s.touched = 1;
  s.flush();
  s.busy = 0;
}

void TerminalScreen::streamColour(int colour) {
  State& s = *state_;
  if (!s.outTty || !s.streaming || s.restored) return;
  s.busy = 1;
  s.putColour(colour);
  s.shown.setColour(colour);
  s.termColour = colour;
  s.touched = 1;
  s.flush();
  s.busy = 0;
}

bool TerminalScreen::interactive() { return state_->inTty && state_->outTty; }

std::string TerminalScreen::pollKey() {
  State& s = *state_;
  if (!s.outTty && s.outLength > 0 && !s.busy) {
    // A prompt must be out before its key is read.
    s.flush();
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

}  // namespace grpsift::platform
