// A Terminal that reaches no terminal: its screen model is a private one,
// nothing is shown or streamed, no key is read and nothing is restored. For a
// program that promises to touch nothing: with no real terminal in reach, its
// console cannot draw on the user's screen or take a key, whatever the code
// above it does.
#ifndef GRPSIFT_PLATFORM_NULL_TERMINAL_H_
#define GRPSIFT_PLATFORM_NULL_TERMINAL_H_

#include <string>
#include <string_view>

#include "platform/screen_model.h"
#include "platform/terminal.h"

namespace grpsift::platform {

class NullTerminal final : public Terminal {
 public:
  ScreenModel& screen() override { return screen_; }
  // Nothing reaches a screen.
  bool showsScreen() override { return false; }
  void fitScreen(int, int) override {}
  void present() override {}
  bool frameDue() override { return false; }
  void setStreaming(bool) override {}
  void streamText(std::string_view) override {}
  void streamLineEnd() override {}
  void streamClear() override {}
  void streamLocate(int, int, Placement) override {}
  void streamColour(int) override {}
  bool interactive() override { return false; }
  // No key is ever taken from the user's terminal: a key wait ends at once.
  std::string pollKey() override { return "\r"; }
  void flushKeys() override {}
  void restoreTerminal() override {}
  void reclaimTerminal() override {}

 private:
  ScreenModel screen_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_NULL_TERMINAL_H_
