// The console of the POSIX platform: the screen model mirrored onto the
// terminal, and the keyboard.
//
// While standard output is a terminal, changed cells are sent in frames (at
// most one every few tens of milliseconds, and always on present()), or, in
// streaming mode, every print is sent as it happens. When standard output is
// not a terminal, printed text goes out as plain lines in UTF-8 with no
// escape sequences.
#ifndef GRPSIFT_PLATFORM_TERMINAL_SCREEN_H_
#define GRPSIFT_PLATFORM_TERMINAL_SCREEN_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/screen_model.h"

namespace grpsift::platform {

class TerminalScreen {
 public:
  // Takes over the terminal on these descriptors (raw, non-blocking keys)
  // when they are one; puts it back in the destructor.
  TerminalScreen(int inputFd, int outputFd);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  ScreenModel& screen();
  void present();
  bool frameDue();
  void setStreaming(bool on);
  void streamText(std::string_view bytes);
  void streamLineEnd();
  void streamClear();
  void streamLocate(int row, int column);
  void streamColour(int colour);
  bool interactive();
  std::string pollKey();
  void flushKeys();
  // Async-signal-safe, so that it may also be called from a signal handler.
  void restoreTerminal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_TERMINAL_SCREEN_H_
