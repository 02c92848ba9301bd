// The settings text of a serial port ("9600,N,8,1,LF") and how it becomes a
// terminal mode.
#ifndef GRPSIFT_PLATFORM_SERIAL_SETTINGS_H_
#define GRPSIFT_PLATFORM_SERIAL_SETTINGS_H_

#include <termios.h>

#include <optional>
#include <string_view>

namespace grpsift::platform {

struct SerialSettings {
  // Each one missing keeps the port's current setting.
  std::optional<speed_t> speed;
  std::optional<char> parity;   // 'N', 'E' or 'O'
  std::optional<int> dataBits;  // 5 to 8
  std::optional<int> stopBits;  // 1 or 2
  // The line ends are CR LF instead of CR alone.
  bool crlf = false;
};

// Comma-separated words, blanks around them ignored, any letter case.
// Positions 1 to 4 are speed, parity, data bits and stop bits, each of which
// may be empty. "LF" and the other named DOS words (RS, CS, DS, CD, PE, BIN,
// ASC, OP, RB, TB, the last six with an optional number) may stand anywhere;
// only "LF" has an effect here. Nothing when the text is malformed: an
// unknown speed or parity, data bits outside 5-8, stop bits other than 1 or
// 2, an unknown word, or a fifth positional word.
std::optional<SerialSettings> parseSerialSettings(std::string_view text);

// Raw mode (no output processing: the program sends its own line ends, byte
// for byte; no echo, no signals, CLOCAL so that no carrier is awaited) plus
// the settings given.
void applySerialSettings(const SerialSettings& settings, termios& mode);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_SERIAL_SETTINGS_H_
