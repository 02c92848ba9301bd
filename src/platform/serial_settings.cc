/*
 * Turns a DOS-style port setting such as "9600,N,8,1" into settings and puts those into a termios.
 * Parsing splits at commas and hands each word, with its place, to takeWord; the first word that
 * does not fit makes the whole text invalid. What the text leaves out stays unset, and applying it
 * then leaves the port's own value alone.
 */
#include "platform/serial_settings.h"

#include <algorithm>
#include <string>
#include <utility>

namespace grpsift::platform {

namespace {

// Strips spaces only, not tabs, and raises only a to z, so the result does not depend on the
// locale.
std::string upperTrimmed(std::string_view word) {
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The named words of a DOS serial-port setting that mean nothing on a POSIX
// port (handshake lines, buffer sizes, text mode): accepted and ignored.
bool isIgnoredPortWord(std::string_view word) {
  for (std::string_view name : {"RS", "PE", "BIN", "ASC"}) {
    if (word == name) return true;
  }
  // These may carry a number, with or without spaces before it: "CS", "CS500" and "CS 500" are
  // ignored, while "CSX" is not and goes on to be tried as a positional word.
  for (std::string_view prefix : {"CS", "DS", "CD", "OP", "RB", "TB"}) {
    if (word.substr(0, prefix.size()) == prefix) {
      std::string_view rest = word.substr(prefix.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (rest.empty() || allDigits(rest)) return true;
    }
  }
  return false;
}

// Compares the text, not its value, so "0300" finds no speed although "300" does.
std::optional<speed_t> speedFor(std::string_view digits) {
  static constexpr std::pair<std::string_view, speed_t> kSpeeds[] = {
      {"50", B50},       {"75", B75},         {"110", B110},
      {"134", B134},     {"150", B150},       {"200", B200},
      {"300", B300},     {"600", B600},       {"1200", B1200},
      {"1800", B1800},   {"2400", B2400},     {"4800", B4800},
      {"9600", B9600},   {"19200", B19200},   {"38400", B38400},
      {"57600", B57600}, {"115200", B115200}, {"230400", B230400},
  };
  for (const auto& [text, speed] : kSpeeds) {
    if (digits == text) return speed;
  }
  return std::nullopt;
}

// The word in place `index` (0 speed, 1 parity, 2 data bits, 3 stop bits)
// into `settings`; false when it is not one that place takes.
bool takePositionalWord(std::size_t index, const std::string& word,
                        SerialSettings& settings) {
  switch (index) {
    case 0:
      settings.speed = speedFor(word);
      return settings.speed.has_value();
    case 1:
      if (word != "N" && word != "E" && word != "O") return false;
      settings.parity = word[0];
      return true;
    case 2:
      if (word.size() != 1 || word[0] < '5' || word[0] > '8') return false;
      settings.dataBits = word[0] - '0';
      return true;
    case 3:
      if (word != "1" && word != "2") return false;
      settings.stopBits = word[0] - '0';
      return true;
    default:
      return false;
  }
}

// One comma-separated word in place `index`; false when the settings are
// not valid with it.
bool takeWord(std::size_t index, const std::string& word,
              SerialSettings& settings) {
  // An empty place keeps the default, but only among the four places.
  if (word.empty()) return index < 4;
  // Taken in any place, but it uses that place up, as the ignored words do: in "LF,E" the E is in
  // place 1 and sets the parity.
  if (word == "LF") {
    settings.crlf = true;
    return true;
  }
  if (isIgnoredPortWord(word)) return true;
  return takePositionalWord(index, word, settings);
}

}  // namespace

std::optional<SerialSettings> parseSerialSettings(std::string_view text) {
  SerialSettings settings;
  if (upperTrimmed(text).empty()) return settings;
  std::size_t position = 0;
  std::size_t start = 0;
  // Runs one step past the last character, so that the end of the text closes the last word as a
  // comma would. In "9600,N" the comma at 4 gives "9600", and i = 6 gives "N". The length is
  // tested first, so text[6] is not read.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',') continue;
    const std::string word = upperTrimmed(text.substr(start, i - start));
    start = i + 1;
    if (!takeWord(position++, word, settings)) return std::nullopt;
  }
  return settings;
}

// Changes only the structure, which should hold the port's present mode on entry, as unset fields
// are kept from it. Putting it into effect is left to the caller, and so is settings.crlf, which
// is not looked at here.
void applySerialSettings(const SerialSettings& settings, termios& mode) {
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                         INLCR | IGNCR | ICRNL | IXON);
  mode.c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag |= CLOCAL | CREAD;
  // With ICANON off, these two make a blocking read wait for at least one byte, with no time
  // limit.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (settings.speed) {
    ::cfsetospeed(&mode, *settings.speed);
    ::cfsetispeed(&mode, *settings.speed);
  }
  if (settings.parity) {
    // Both bits go first, so that "N" ends with no parity and "E" does not keep an odd bit set
    // earlier.
    mode.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (*settings.parity == 'E') mode.c_cflag |= PARENB;
    if (*settings.parity == 'O') mode.c_cflag |= PARENB | PARODD;
  }
  if (settings.dataBits) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The size is a field of several bits, so the old value must be cleared before the new one is
    // put in.
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    // Needs 5 to 8, which the parser ensures: 7 gives index 2, CS7.
    mode.c_cflag |= kSizes[*settings.dataBits - 5];
  }
  if (settings.stopBits) {
    if (*settings.stopBits == 2) {
      mode.c_cflag |= CSTOPB;
    } else {
      mode.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
  }
}

}  // namespace grpsift::platform
