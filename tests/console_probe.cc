// Draws a known pattern through the terminal screen, shows each key it gets
// as hex digits and restores the terminal at the end, so that a test in a
// real terminal (tmux) can read characters, colours, keys and the restored
// settings. "q" ends it normally; SIGTERM ends it as the program's own
// handler would: the handler only notes the signal, the loop unwinds and the
// terminal is restored on the way out.
//
//   console_probe           frames: a box, coloured text, a scroll
//   console_probe --stream  streaming: plain lines as for a screen reader
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "terminal/terminal_screen.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteSignal(int signal) { stopSignal = signal; }

using grpsift::platform::ScreenModel;
using grpsift::terminal::TerminalScreen;

void at(ScreenModel& model, int row, int column, int colour,
        std::string_view text) {
  model.locate(row, column);
  model.setColour(colour);
  model.print(text);
}

std::string repeat(char byte, int count) { return std::string(count, byte); }

// Drawn one row lower than it ends up: the last line end scrolls it all up.
void drawFrames(ScreenModel& model) {
  const char h = '\xC4';
  model.clear();
  at(model, 2, 5, 12, "\xDA" + repeat(h, 10) + "\xC2" + repeat(h, 10) + "\xBF");
  at(model, 3, 5, 14, "\xB3");
  at(model, 3, 6, 5, " GRPSIFT  ");
  at(model, 3, 16, 14, "\xB3");
  at(model, 3, 17, 6, "Brown text");
  at(model, 3, 27, 14, "\xB3");
  at(model, 4, 5, 11, "\xC3" + repeat(h, 10) + "\xC1" + repeat(h, 10) + "\xB4");
  at(model, 5, 5, 10, "\xC0" + repeat(h, 21) + "\xD9");
  at(model, 7, 1, 15, "White: \x01\x03\xB0\x82\xE1");
  at(model, 25, 1, 15, "Press a key");
  model.lineEnd();
  model.locate(20, 1);
}

void streamLine(TerminalScreen& screen, std::string_view text) {
  ScreenModel& model = screen.screen();
  model.print(text);
  screen.streamText(text);
  model.lineEnd();
  screen.streamLineEnd();
}

void drawStream(TerminalScreen& screen) {
  screen.setStreaming(true);
  screen.screen().clear();
  screen.streamClear();
  streamLine(screen, "G R P Sift 2 point 4");
  streamLine(screen, "Cleaning up mail file.");
  streamLine(screen, " 5 ");
  streamLine(screen, "Press a key");
}

std::string hex(const std::string& key) {
  std::string text;
  for (unsigned char byte : key) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ",
                  byte);
    text += digits;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, noteSignal);
  bool streaming = argc > 1 && std::string_view(argv[1]) == "--stream";
  TerminalScreen screen(0, 1);
  ScreenModel& model = screen.screen();
  if (streaming) {
    drawStream(screen);
  } else {
    drawFrames(model);
  }
  screen.present();
  for (;;) {
    if (stopSignal != 0) break;
    std::string key = screen.pollKey();
    if (key.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (key == "q") break;
    if (streaming) {
      streamLine(screen, "Key: " + hex(key));
    } else {
      at(model, 22, 1, 7, "Last key: " + hex(key) + "      ");
      model.locate(20, 1);
      screen.present();
    }
  }
  screen.restoreTerminal();
  return stopSignal != 0 ? 128 + stopSignal : 0;
}
