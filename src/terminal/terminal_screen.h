// The Terminal on a POSIX system: the screen model mirrored onto the
// terminal, and the keyboard. The program gives it to the POSIX platform as
// well, which hands it over to a program started in this one's place and
// restores it on a second termination signal.
//
// The output takes one of two forms, decided once, at construction:
// - A screen: standard output is a terminal that can place the cursor.
//   Changed cells are sent in frames (at most one every few tens of
//   milliseconds, and always on present()); in streaming mode the terminal
//   is written like a teletype instead: text, line ends and clears as they
//   are printed, nothing else.
// - Plain lines: standard output is not a terminal, or a terminal that
//   cannot place the cursor, or one smaller than the form the run draws
//   (see fitScreen; also from a resize on). Printed text goes out as lines,
//   in order, with no escape sequences; a value written in place again and
//   again keeps only its latest value each time the output is sent.
// Glyphs go out in the character set of the locale; colours only where the
// traits allow them.
#ifndef GRPSIFT_TERMINAL_TERMINAL_SCREEN_H_
#define GRPSIFT_TERMINAL_TERMINAL_SCREEN_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/screen_model.h"
#include "platform/terminal.h"
#include "terminal/terminal_traits.h"

namespace grpsift::terminal {

class TerminalScreen final : public platform::Terminal {
 public:
  // Takes over the terminal on these descriptors (raw, non-blocking keys)
  // when they are one; puts it back in the destructor. While the program is
  // stopped from the keyboard (Ctrl-Z) the terminal is put back too; when it
  // continues, the terminal is taken again and the screen repainted whole.
  TerminalScreen(int inputFd, int outputFd, const TerminalTraits& traits = {});
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  platform::ScreenModel& screen() override;
  bool showsScreen() override;
  void fitScreen(int rows, int columns) override;
  void present() override;
  bool frameDue() override;
  void setStreaming(bool on) override;
  void streamText(std::string_view bytes) override;
  void streamLineEnd() override;
  void streamClear() override;
  void streamLocate(int row, int column,
                    platform::Placement placement) override;
  void streamColour(int colour) override;
  bool interactive() override;
  std::string pollKey() override;
  void flushKeys() override;
  // Leaves the terminal as after a full-screen program that keeps its output
  // on the screen: what was drawn stays, the cursor is visible at the start
  // of the row below the lowest row that holds text, the colours are reset
  // and the terminal's settings are as they were found. Async-signal-safe,
  // so that it may also be called from a signal handler.
  void restoreTerminal() override;
  // Takes the terminal again after restoreTerminal(), as before it: raw
  // keys, and the frames or the stream going on below what stands there.
  // For a replacement of the process that failed.
  void reclaimTerminal() override;

 private:
  struct State;
  // The handler of SIGTSTP, SIGCONT and SIGWINCH.
  static void onTerminalSignal(int signal);

  std::unique_ptr<State> state_;
  bool jobControl_ = false;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TERMINAL_SCREEN_H_
