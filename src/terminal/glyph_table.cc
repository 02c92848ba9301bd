#include "terminal/glyph_table.h"

#include <iconv.h>

#include <string>

#include "terminal/cp437.h"

namespace grpsift::terminal {

namespace {

// An ASCII character for every glyph, by byte: the letter without its
// accent, "+", "-" and "|" for the box lines, "#" for the blocks, a look-
// alike or "?" for the rest.
constexpr std::string_view kAsciiStandIns =
    " oo*****#o#??***"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~?"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?"
    "?!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBGpSsutFTOd?fen"
    "=+><||/~o..vn2# ";
static_assert(kAsciiStandIns.size() == 256);
static_assert(kAsciiStandIns[0xB3] == '|' && kAsciiStandIns[0xC4] == '-');
static_assert(kAsciiStandIns[0xDA] == '+' && kAsciiStandIns[0xD9] == '+');
static_assert(kAsciiStandIns['A'] == 'A' && kAsciiStandIns[0x82] == 'e');

bool isUtf8Name(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return name == "UTF8";
}

// The one byte that shows `glyph` (UTF-8) in the set of `convert`, or -1
// when the set has no such character, or needs more than one byte for it.
int singleByteOf(iconv_t convert, std::string_view glyph) {
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  std::string in(glyph);
  char* inPlace = in.data();
  std::size_t inLeft = in.size();
  char out[8];
  char* outPlace = out;
  std::size_t outLeft = sizeof out;
  if (iconv(convert, &inPlace, &inLeft, &outPlace, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      iconv(convert, nullptr, nullptr, &outPlace, &outLeft) ==
          static_cast<std::size_t>(-1)) {
    return -1;
  }
  if (inLeft != 0 || outPlace - out != 1) return -1;
  const auto byte = static_cast<unsigned char>(out[0]);
  // A control byte would not show as one column.
  if (byte < 0x20 || byte == 0x7F) return -1;
  return byte;
}

}  // namespace

GlyphTable GlyphTable::forCodeset(std::string_view codeset) {
  GlyphTable table;
  if (isUtf8Name(codeset)) return table;
  table.utf8_ = false;
  table.fromByte_.fill(-1);
  iconv_t convert = iconv_open(std::string(codeset).c_str(), "UTF-8");
  for (int byte = 0; byte < 256; ++byte) {
    int shown = -1;
    if (byte >= 0x20 && byte < 0x7F) {
      shown = byte;  // every set a terminal uses holds ASCII
    } else if (byte != 0 && convert != reinterpret_cast<iconv_t>(-1)) {
      shown =
          singleByteOf(convert, cp437Glyph(static_cast<unsigned char>(byte)));
    }
    if (shown >= 0) {
      if (table.fromByte_[shown] < 0)
        table.fromByte_[shown] = static_cast<std::int16_t>(byte);
    } else {
      shown = static_cast<unsigned char>(kAsciiStandIns[byte]);
    }
    table.bytes_[byte] = static_cast<char>(shown);
  }
  if (convert != reinterpret_cast<iconv_t>(-1)) iconv_close(convert);
  return table;
}

std::string_view GlyphTable::glyph(unsigned char byte) const {
  if (utf8_) return cp437Glyph(byte);
  return std::string_view(&bytes_[byte], 1);
}

}  // namespace grpsift::terminal
