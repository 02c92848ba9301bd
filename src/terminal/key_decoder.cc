#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "terminal/cp437.h"
#include "terminal/glyph_table.h"

namespace grpsift::terminal {

namespace {

constexpr unsigned char kEscape = 0x1B;

// Decodes one UTF-8 character at the start of `bytes` (`size` > 0). Returns
// the bytes it takes, 0 when more are needed; *codePoint is 0xFFFD when the
// bytes are not UTF-8.
std::size_t decodeUtf8(const unsigned char* bytes, std::size_t size,
                       char32_t* codePoint) {
  unsigned char lead = bytes[0];
  std::size_t length = lead >= 0xF0   ? 4
                       : lead >= 0xE0 ? 3
                       : lead >= 0xC0 ? 2
                                      : 1;
  if (lead < 0xC0 || lead > 0xF7) {
    *codePoint = 0xFFFD;
    return 1;
  }
  if (size < length) return 0;
  char32_t value = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      *codePoint = 0xFFFD;
      return i;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  *codePoint = value;
  return length;
}

// The DOS scan code of a CSI sequence's final byte and first parameter, or 0.
int csiScanCode(int parameter, unsigned char final) {
  switch (final) {
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'F':
      return 79;
    case 'P':
      return 59;
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    case '~':
      break;
    default:
      return 0;
  }
  switch (parameter) {
    case 1:
    case 7:
      return 71;
    case 2:
      return 82;
    case 3:
      return 83;
    case 4:
    case 8:
      return 79;
    case 5:
      return 73;
    case 6:
      return 81;
    case 11:
      return 59;
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;
    case 23:
      return 133;
    case 24:
      return 134;
    default:
      return 0;
  }
}

// SS3 sequences use the same final letters as CSI ones, without parameters.
int ss3ScanCode(unsigned char final) {
  return final == '~' ? 0 : csiScanCode(0, final);
}

std::string extendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

DecodedKey key(std::size_t used, std::string key) {
  return DecodedKey{used, std::move(key)};
}

DecodedKey needMore() { return DecodedKey{}; }

DecodedKey character(const unsigned char* bytes, std::size_t size,
                     const GlyphTable& glyphs, bool final) {
  const unsigned char first = bytes[0];
  if (first == 0x7F) return key(1, "\b");  // Backspace, as DOS gives it
  // Ctrl-@ sends a 0 byte, which alone would read as half an extended key;
  // DOS gives it as the extended key 3.
  if (first == 0) return key(1, extendedKey(3));
  if (first < 0x80) return key(1, std::string(1, static_cast<char>(first)));
  int byte = -1;
  std::size_t used = 1;
  if (glyphs.utf8()) {
    char32_t codePoint = 0;
    used = decodeUtf8(bytes, size, &codePoint);
    if (used == 0) {
      if (!final) return needMore();
      return key(size, "?");
    }
    byte = cp437FromCodePoint(codePoint);
  } else {
    byte = glyphs.cp437FromByte(first);
  }
  return key(used, std::string(1, static_cast<char>(byte < 0 ? '?' : byte)));
}

// The Linux console sends F1-F5 as ESC [ [ A to ESC [ [ E.
DecodedKey linuxFunctionKey(std::size_t size, const unsigned char* bytes,
                            bool final) {
  if (size < 4) return final ? key(size, {}) : needMore();
  const unsigned char letter = bytes[3];
  return key(4, letter >= 'A' && letter <= 'E'
                    ? extendedKey(59 + (letter - 'A'))
                    : std::string());
}

// The leading decimal parameter of a sequence's parameter bytes, 1 when
// there is none.
int firstParameter(const unsigned char* bytes, std::size_t size) {
  int parameter = 0;
  for (std::size_t i = 0; i < size && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    parameter = std::min(parameter * 10 + (bytes[i] - '0'), 1000);
  }
  return parameter == 0 ? 1 : parameter;
}

// ESC [ ...: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, one final
// byte 0x40-0x7E.
DecodedKey controlSequence(const unsigned char* bytes, std::size_t size,
                           bool final) {
  if (size < 3) return final ? key(size, {}) : needMore();
  if (bytes[2] == '[') return linuxFunctionKey(size, bytes, final);
  std::size_t end = 2;
  for (;; ++end) {
    // Cut short: dropped, so that its bytes do not show up as keys.
    if (end >= size) return final ? key(size, {}) : needMore();
    const unsigned char byte = bytes[end];
    if (byte >= 0x40 && byte <= 0x7E) break;
    if (byte < 0x20 || byte > 0x3F) return key(1, "\x1b");
  }
  const int code = csiScanCode(firstParameter(bytes + 2, end - 2), bytes[end]);
  return key(end + 1, code != 0 ? extendedKey(code) : std::string());
}

}  // namespace

DecodedKey decodeKey(std::string_view text, const GlyphTable& glyphs,
                     bool final) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (bytes[0] != kEscape) return character(bytes, size, glyphs, final);
  if (size < 2) return final ? key(1, "\x1b") : needMore();
  if (bytes[1] == 'O') {
    if (size < 3) return final ? key(1, "\x1b") : needMore();
    const int code = ss3ScanCode(bytes[2]);
    return key(3, code != 0 ? extendedKey(code) : std::string());
  }
  if (bytes[1] == '[') return controlSequence(bytes, size, final);
  return key(1, "\x1b");  // ESC, then an ordinary key
}

}  // namespace grpsift::terminal
