// The user's terminal as the console layer sees it: the screen, the keys and
// the terminal's state. The other half of the machine, files, devices, the
// program start, the clock and the signals, is the Platform (platform.h).
//
// The two are apart so that each is given only to the code that uses it: the
// console layer (textio/console.h) is the one real client of this half, and a
// wrapper of the file side never has to pass the terminal's calls on. The
// POSIX implementation is terminal::TerminalScreen (src/terminal); tests use
// the FakePlatform, which is both halves, and a program that must never reach
// the terminal draws on a NullTerminal.
#ifndef GRPSIFT_PLATFORM_TERMINAL_H_
#define GRPSIFT_PLATFORM_TERMINAL_H_

#include <string>
#include <string_view>

namespace grpsift::platform {

class ScreenModel;

// What a cursor placement is for. A Value is a field written in place again
// and again (a progress count): plain-line output may keep only its latest
// value. Everything else is Text, and every line of it goes out.
enum class Placement { Text, Value };

class Terminal {
 public:
  virtual ~Terminal() = default;

  // The screen model is the truth of what the screen shows; the terminal
  // mirrors it (or, when standard output is not a terminal that can place
  // the cursor, sends printed text as plain lines).
  virtual ScreenModel& screen() = 0;
  // True when the terminal shows the screen model as a screen; false for
  // plain lines, where every printed line stays in the output and nothing
  // that a screen clears is lost.
  virtual bool showsScreen() = 0;
  // The run is about to draw a form that needs a screen of at least `rows`
  // by `columns` (at most 25 by 80); called before anything is drawn. On a
  // terminal that shows a screen smaller than that, the output goes on as
  // plain lines from here on, after one line that says why; so it does from
  // the moment a resize makes the terminal too small for the form or for
  // the text that stands on the screen, after that line and the screen's
  // text. Otherwise the screen model takes the terminal's size, up to 25 by
  // 80, so that text wraps and scrolls where the user sees it.
  virtual void fitScreen(int rows, int columns) = 0;
  // Sends what changed in the screen model to the terminal now.
  virtual void present() = 0;
  // Whether presenting is due (a frame's time has passed since the last).
  // Cheap enough to ask after every change.
  virtual bool frameDue() = 0;
  // Streaming mode: every print reaches the terminal in order, as text,
  // line ends and clears only: no cursor placement, no colour, no repaint
  // (for screen readers, and for the help text printed at the cursor). A
  // line goes out with its line end, in one write; text without one at the
  // next clear, placement, key poll or present. Off: the terminal is
  // updated by frames of changed cells.
  virtual void setStreaming(bool on) = 0;
  // Text as the program printed it, for streaming mode and for plain-line
  // output: printable bytes (CP437), and the markers below. The screen model
  // has already been updated.
  virtual void streamText(std::string_view bytes) = 0;
  virtual void streamLineEnd() = 0;
  virtual void streamClear() = 0;
  virtual void streamLocate(int row, int column, Placement placement) = 0;
  virtual void streamColour(int colour) = 0;

  // True when standard input and standard output are both the terminal.
  virtual bool interactive() = 0;
  // The next key without waiting: empty when none, one character, or a 0
  // byte and a scan code for a key without a character. When standard input
  // is not a terminal its bytes are the keys and its end counts as a key.
  virtual std::string pollKey() = 0;
  // Empties the keyboard buffer.
  virtual void flushKeys() = 0;
  // Puts the terminal back as it was found; the screen's content stays.
  // Safe to call more than once. The POSIX platform calls it from the
  // handler of a second termination signal, so an implementation given to
  // it must be async-signal-safe here.
  virtual void restoreTerminal() = 0;
  // Takes the terminal again after restoreTerminal(), as before it, for a
  // program start that failed after the terminal was given to the program.
  virtual void reclaimTerminal() = 0;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_TERMINAL_H_
