// The terminal renderer and keyboard of the POSIX platform.
//
// Design:
// - Whether each descriptor is a terminal, whether the terminal can place
//   the cursor and which character set it shows are decided once, at
//   construction.
// - The parts, each owning its own fields: TerminalOutput (the bytes on the
//   wire), Frames (the model drawn in frames of changed cells), Teletype
//   (streaming and plain lines), KeyReader (the keys), TerminalSettings
//   (the terminal's modes as found and raw) and the SignalFlags below. The
//   State puts them together and decides which form is in use.
// - Coalescing: frameDue() reads the coarse monotonic clock and says yes
//   once 30 ms have passed since the last frame. No timer, so nothing is
//   left armed when the process is replaced.
// - Leaving streaming repaints the whole screen.
// - Job control: SIGTSTP gives the terminal back as at the end of the run,
//   then stops the process; SIGCONT takes it again (once the job is in the
//   foreground) and asks for a whole repaint, which the next frame or key
//   poll does.
//
// Signals. Four handlers reach the State, all on the main thread:
// - SIGWINCH: only sets repaintWanted, so that the next frame, or the key
//   wait, draws at the terminal's new size (or leaves for plain lines);
// - SIGTSTP: suspend(), which composes the goodbye (reading the frames, the
//   model, the teletype's column and the output's line end), sends it with
//   TerminalOutput::writeAll and puts the terminal's settings back;
// - SIGCONT: resume(), which takes the terminal's settings again, reads the
//   line-end rule again and sets the teletype's column and the flags;
// - the second termination signal (the POSIX platform's handler, through
//   restoreTerminal()): restore(), which sends what was drawn or held and
//   then the goodbye, unless the main thread is busy.
// What they call is async-signal-safe: write(), poll(), the signal mask
// calls, tcgetattr(), tcsetattr(), tcgetpgrp(), getpgrp(), raise(),
// sigaction(), and code of ours that neither allocates nor locks. The fields
// they write are volatile sig_atomic_t (the flags, the teletype's column,
// the output's line-end rule) or are written only while the main thread
// cannot be using them (the saved settings, while the job was stopped).
// Everything the main thread changes that restore() would send (the output
// buffer, the frames' front buffer, the held values) is changed inside a
// busy section; restore() finds the flag set and sends only the goodbye.
#include "terminal/terminal_screen.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "terminal/coarse_clock.h"
#include "terminal/frames.h"
#include "terminal/glyph_table.h"
#include "terminal/key_reader.h"
#include "terminal/teletype.h"
#include "terminal/terminal_output.h"

namespace grpsift::terminal {

namespace {

constexpr int kColumns = platform::ScreenModel::kColumns;
constexpr std::int64_t kFrameMilliseconds = 30;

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

// The terminal's settings on standard input: as they were found, and raw
// while the program has the terminal. giveBack() and takeAgain() are
// async-signal-safe; takeAgain(true) replaces the saved settings, which only
// the handler of SIGCONT does, while the main thread is stopped or not
// using them.
class TerminalSettings {
 public:
  // Saves the settings and makes the terminal raw, when `fd` is one.
  void take(int fd) {
    fd_ = fd;
    if (tcgetattr(fd, &saved_) != 0) return;
    haveSaved_ = true;
    makeRaw();
  }
  bool taken() const { return haveSaved_; }
  void giveBack() const {
    if (haveSaved_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  // Raw again; with `reread`, after the user may have changed the settings
  // meanwhile (stty), those are the ones to give back.
  void takeAgain(bool reread) {
    if (!haveSaved_) return;
    termios now{};
    if (reread && tcgetattr(fd_, &now) == 0) saved_ = now;
    makeRaw();
  }

 private:
  void makeRaw() const {
    termios raw = rawFrom(saved_);
    tcsetattr(fd_, TCSANOW, &raw);
  }

  int fd_ = -1;
  termios saved_{};
  bool haveSaved_ = false;
};

// What the signal handlers and the main thread tell each other. Each is
// written on one side and read on the other, so each is a volatile
// sig_atomic_t.
struct SignalFlags {
  // Set by the main thread while it changes the output buffer, the frames'
  // front buffer or the held values, so that a restore from a signal
  // handler leaves them alone.
  volatile sig_atomic_t busy = 0;
  // The terminal was given back for good (until reclaimTerminal()).
  volatile sig_atomic_t restored = 0;
  // Something was sent to the terminal, so there is something to restore.
  volatile sig_atomic_t touched = 0;
  // The job is stopped, or runs in the background: the terminal is the
  // shell's.
  volatile sig_atomic_t suspended = 0;
  // The terminal's content is not known any more: the next frame repaints.
  volatile sig_atomic_t repaintWanted = 0;
};

// The main thread's busy section.
class Busy {
 public:
  explicit Busy(SignalFlags& flags) : flags_(flags) { flags_.busy = 1; }
  ~Busy() { flags_.busy = 0; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  SignalFlags& flags_;
};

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
  State(int inputFd, int outputFd, const TerminalTraits& traits)
      : glyphs(GlyphTable::forCodeset(traits.codeset)),
        output(outputFd),
        keys(inputFd),
        screenForm(output.toTerminal() && traits.addressable),
        teletype(output, glyphs, screenForm) {
    frames.setColours(traits.colours);
  }

  const GlyphTable glyphs;
  TerminalOutput output;
  KeyReader keys;
  TerminalSettings settings;
  SignalFlags flags;
  // The output shows a screen (frames); else it is plain lines. Decided at
  // the start, and made false for good when the screen is too small.
  bool screenForm;
  // The screen the run's form needs (fitScreen); 0 by 0: none asked.
  int neededRows = 0;
  int neededColumns = 0;
  // A screen written as a teletype for now.
  bool streaming = false;
  platform::ScreenModel model;
  Frames frames;
  Teletype teletype;
  // When the last frame (or the last plain lines) went out.
  std::int64_t lastSent = 0;

  bool teletypeForm() const { return streaming || !screenForm; }
  void presentFrame();
  // Whether the terminal, at its size, shows the form and all the text of
  // the screen.
  bool screenFits() const;
  // Goes on as plain lines, for good: after a clear (where the frames drew
  // anything), one line saying that the terminal is too small for the
  // `what` of `columns`x`rows` ("panel", "screen"), then every row of the
  // screen that holds text, so that nothing drawn is lost from view.
  // Allocates nothing, as restore() may come here from a signal handler.
  void becomePlainLines(const char* what, int rows, int columns);
  // Async-signal-safe: the bytes that leave the terminal as a finished
  // full-screen program does (see restoreTerminal).
  void composeGoodbye(Bytes& bytes) const;
  void sendGoodbye() {
    Bytes bytes;
    composeGoodbye(bytes);
    if (bytes.size > 0) output.writeAll(bytes.data, bytes.size);
    settings.giveBack();
  }
  // The final restore, and the one while the job is stopped.
  void restore();
  void suspend();
  void resume();
  // A teletype call of the console, inside the busy section. `touches`:
  // it may send something; `send`: on a screen, what it made goes out now.
  template <typename Call>
  void stream(Call call, bool touches, bool send);
};

namespace {

// The state of the screen whose terminal a job-control signal gives back
// and takes again.
std::atomic<void*> gJobControlState{nullptr};
static_assert(std::atomic<void*>::is_always_lock_free,
              "the signal handlers read this pointer");
struct sigaction gPreviousStop {};
struct sigaction gPreviousContinue {};
struct sigaction gPreviousResize {};

}  // namespace

void TerminalScreen::State::presentFrame() {
  Busy busy(flags);
  frames.readSize(output.fd());
  lastSent = nowMilliseconds();
  if (flags.repaintWanted) {
    flags.repaintWanted = 0;
    frames.forget();
  }
  if (!screenFits()) {
    if (frames.rows() < neededRows || frames.columns() < neededColumns) {
      becomePlainLines("panel", neededRows, neededColumns);
    } else {
      becomePlainLines("screen", model.rows(), model.columns());
    }
    return;
  }
  if (frames.draw(model, glyphs, output)) flags.touched = 1;
}

bool TerminalScreen::State::screenFits() const {
  // Without a form asked for, the screen is shown at the top left as far as
  // the terminal reaches.
  if (neededRows == 0) return true;
  if (frames.rows() < neededRows || frames.columns() < neededColumns) {
    return false;
  }
  return !frames.hidesText(model);
}

void TerminalScreen::State::becomePlainLines(const char* what, int rows,
                                             int columns) {
  if (flags.touched && !teletypeForm()) {
    // After a resize what the terminal shows is anybody's guess: it is
    // cleared, and what the screen holds is written anew below.
    output.put("\x1b[0m\x1b[H\x1b[2J");
    teletype.setColumn(1);
  }
  screenForm = false;
  streaming = false;
  teletype.becomePlainLines();
  Bytes note;
  note.add("Terminal ");
  note.addNumber(frames.columns());
  note.add("x");
  note.addNumber(frames.rows());
  note.add(" too small for the ");
  note.add(what);
  note.add("'s ");
  note.addNumber(columns);
  note.add("x");
  note.addNumber(rows);
  note.add(": plain lines");
  teletype.text(std::string_view(note.data, note.size));
  teletype.lineEnd();
  for (int r = 1; r <= model.rows(); ++r) {
    char text[platform::ScreenModel::kColumns];
    int length = 0;
    for (int c = 1; c <= model.columns(); ++c) {
      const unsigned char byte = model.at(r, c).byte;
      text[c - 1] = static_cast<char>(byte == 0 ? ' ' : byte);
      if (text[c - 1] != ' ') length = c;
    }
    if (length == 0) continue;
    teletype.text(std::string_view(text, static_cast<std::size_t>(length)));
    teletype.lineEnd();
  }
  teletype.sendLines();
  lastSent = nowMilliseconds();
  flags.touched = 1;
}

void TerminalScreen::State::composeGoodbye(Bytes& bytes) const {
  if (!output.toTerminal()) return;
  if (teletypeForm()) {
    // The teletype's text already stands above the cursor.
    if (teletype.column() != 1) bytes.add(output.lineEnd());
    return;
  }
  if (!flags.touched) return;
  // Whatever runs next writes below what was drawn, in its own colours.
  bytes.add("\x1b[0m\x1b[");
  const int target = frames.lowestTextRow(model) + 1;
  bytes.addNumber(std::min(target, frames.rows()));
  bytes.add(";1H");
  if (target > frames.rows()) bytes.add(output.lineEnd());
  bytes.add("\x1b[?25h");
}

void TerminalScreen::State::restore() {
  if (flags.restored) return;
  if (!flags.busy && !flags.suspended) {
    if (teletypeForm()) {
      teletype.sendLines();
    } else if (output.toTerminal()) {
      presentFrame();
    }
  }
  flags.restored = 1;
  if (flags.suspended) return;  // the terminal was given back already
  sendGoodbye();
}

void TerminalScreen::State::suspend() {
  if (flags.restored || flags.suspended) return;
  flags.suspended = 1;
  sendGoodbye();
}

void TerminalScreen::State::resume() {
  if (flags.restored) return;
  if (flags.suspended) {
    // Still in the background (bg): the terminal stays the shell's until
    // the job comes to the foreground, which continues it again.
    // (A terminal that is not the controlling one has no foreground.)
    const pid_t foreground =
        tcgetpgrp(keys.fromTerminal() ? keys.fd() : output.fd());
    if (foreground != -1 && foreground != getpgrp()) return;
    settings.takeAgain(true);
    output.readLineEnds();
    teletype.setColumn(1);  // the shell ended its lines
    flags.suspended = 0;
  }
  // Also after a stop this screen did not see (SIGSTOP): others may have
  // written to the terminal meanwhile.
  flags.repaintWanted = 1;
}

template <typename Call>
void TerminalScreen::State::stream(Call call, bool touches, bool send) {
  if (!teletypeForm() || flags.restored) return;
  Busy busy(flags);
  call(teletype);
  if (send && screenForm) output.flush();
  if (touches) flags.touched = 1;
}

void TerminalScreen::onTerminalSignal(int signal) {
  const int savedErrno = errno;
  State* state = static_cast<State*>(gJobControlState.load());
  if (signal == SIGWINCH) {
    // The next frame, or the key wait, repaints at the new size.
    if (state != nullptr) state->flags.repaintWanted = 1;
    errno = savedErrno;
    return;
  }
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

// --- The screen.

TerminalScreen::TerminalScreen(int inputFd, int outputFd,
                               const TerminalTraits& traits)
    : state_(std::make_unique<State>(inputFd, outputFd, traits)) {
  State& s = *state_;
  if (s.output.toTerminal()) s.frames.readSize(outputFd);
  if (s.keys.fromTerminal()) s.settings.take(inputFd);
  // Job control is the terminal's: only a screen on one handles it, and
  // only the first at a time.
  if (s.settings.taken() || s.output.toTerminal()) {
    void* none = nullptr;
    if (gJobControlState.compare_exchange_strong(none, &s)) {
      jobControl_ = true;
      struct sigaction handler {};
      handler.sa_handler = onTerminalSignal;
      sigemptyset(&handler.sa_mask);
      sigaddset(&handler.sa_mask, SIGTSTP);
      sigaddset(&handler.sa_mask, SIGCONT);
      sigaddset(&handler.sa_mask, SIGWINCH);
      // The rest of the program never sees a call cut short by them.
      handler.sa_flags = SA_RESTART;
      sigaction(SIGTSTP, nullptr, &gPreviousStop);
      // Ignored by whoever started us (no job control): left so.
      if (gPreviousStop.sa_handler != SIG_IGN) {
        sigaction(SIGTSTP, &handler, nullptr);
      }
      sigaction(SIGCONT, &handler, &gPreviousContinue);
      sigaction(SIGWINCH, &handler, &gPreviousResize);
    }
  }
}

TerminalScreen::~TerminalScreen() {
  state_->restore();
  if (jobControl_) {
    sigaction(SIGTSTP, &gPreviousStop, nullptr);
    sigaction(SIGCONT, &gPreviousContinue, nullptr);
    sigaction(SIGWINCH, &gPreviousResize, nullptr);
    gJobControlState.store(nullptr);
  }
}

platform::ScreenModel& TerminalScreen::screen() { return state_->model; }

bool TerminalScreen::showsScreen() { return state_->screenForm; }

void TerminalScreen::fitScreen(int rows, int columns) {
  State& s = *state_;
  if (!s.screenForm) return;
  s.neededRows = rows;
  s.neededColumns = columns;
  Busy busy(s.flags);
  s.frames.readSize(s.output.fd());
  if (s.frames.rows() < rows || s.frames.columns() < columns) {
    s.becomePlainLines("panel", rows, columns);
    return;
  }
  s.model.setSize(std::min(s.frames.rows(), platform::ScreenModel::kRows),
                  std::min(s.frames.columns(), kColumns));
  s.teletype.setColumns(s.model.columns());
}

void TerminalScreen::present() {
  State& s = *state_;
  if (!s.screenForm) {
    Busy busy(s.flags);
    s.teletype.sendLines();
    s.lastSent = nowMilliseconds();
    return;
  }
  if (s.flags.restored || s.flags.suspended) return;
  if (s.streaming) {
    Busy busy(s.flags);
    s.output.flush();
    return;
  }
  s.presentFrame();
}

bool TerminalScreen::frameDue() {
  State& s = *state_;
  if (!s.screenForm) {
    if (!s.output.holdsBytes() && !s.teletype.holdsValues()) return false;
  } else {
    if (s.flags.restored || s.streaming || s.flags.suspended) return false;
    if (s.flags.repaintWanted) return true;
  }
  return nowMilliseconds() - s.lastSent >= kFrameMilliseconds;
}

void TerminalScreen::setStreaming(bool on) {
  State& s = *state_;
  if (!s.screenForm || s.flags.restored || on == s.streaming) {
    s.streaming = on;
    return;
  }
  if (!on) {
    // The stream wrote what the frames do not know of.
    s.streaming = false;
    s.frames.forget();
    return;
  }
  if (s.flags.touched) {
    // Frames were drawn: the stream goes on from the model's cursor.
    s.presentFrame();
    // Unless that frame found the terminal too small: plain lines then.
    if (!s.screenForm) return;
    Busy busy(s.flags);
    s.output.putPosition(std::min(s.model.row(), s.frames.rows()),
                         std::min(s.model.column(), s.model.columns()));
    s.teletype.setColumn(std::min(s.model.column(), s.model.columns()));
    s.output.flush();
  }
  // Otherwise it starts where the terminal's cursor stands.
  s.streaming = true;
}

void TerminalScreen::streamText(std::string_view bytes) {
  // Held until its line end, so that a line and its end leave in one
  // write: a screen reader that looks at the screen between the two takes
  // the line for typed text and the line end for a move to an empty line,
  // and says neither. Text without a line end goes out at a clear, a
  // placement, a key poll or a present.
  state_->stream([&](Teletype& t) { t.text(bytes); }, true, false);
}

void TerminalScreen::streamLineEnd() {
  state_->stream([](Teletype& t) { t.lineEnd(); }, true, true);
}

void TerminalScreen::streamClear() {
  state_->stream([](Teletype& t) { t.clear(); }, true, true);
}

void TerminalScreen::streamLocate(int row, int column,
                                  platform::Placement placement) {
  state_->stream([&](Teletype& t) { t.locate(row, column, placement); }, false,
                 true);
}

// A teletype leaves the colours alone; frames take them from the model.
void TerminalScreen::streamColour(int) {}

bool TerminalScreen::interactive() {
  return state_->keys.fromTerminal() && state_->output.toTerminal();
}

std::string TerminalScreen::pollKey() {
  State& s = *state_;
  if (!s.flags.busy && !s.flags.restored) {
    if (!s.screenForm) {
      // A prompt must be out before its key is read.
      Busy busy(s.flags);
      s.teletype.sendLines();
    } else if (s.flags.repaintWanted && !s.streaming && !s.flags.suspended) {
      // Continued after a stop: the screen comes back at the key wait.
      s.presentFrame();
    } else if (s.streaming && !s.flags.suspended) {
      // A prompt must be out before its key is read.
      Busy busy(s.flags);
      s.output.flush();
    }
  }
  return s.keys.next(s.glyphs);
}

void TerminalScreen::flushKeys() { state_->keys.flush(); }

void TerminalScreen::restoreTerminal() { state_->restore(); }

void TerminalScreen::reclaimTerminal() {
  State& s = *state_;
  if (!s.flags.restored || s.flags.suspended) return;
  s.settings.takeAgain(false);
  // The goodbye moved the cursor and reset the colour: the next frame
  // places and colours its first cell again.
  s.frames.forgetCursor();
  s.teletype.setColumn(1);
  s.flags.restored = 0;
}

}  // namespace grpsift::terminal
