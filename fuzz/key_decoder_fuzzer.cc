// decodeKey on any bytes: a key is one character or a 0 byte and a scan
// code (or nothing, for bytes dropped); it never takes more bytes than it
// has; once the input is final it always decides; and a key it decided does
// not change when more bytes arrive behind it, so the key wait may decide as
// soon as the decoder does.
//
// Input: a flag byte (bit 0: a terminal of one byte a character, ISO-8859-1,
// instead of UTF-8), then the bytes typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "terminal/glyph_table.h"
#include "terminal/key_decoder.h"

namespace {

using grpsift::fuzzing::require;
using grpsift::terminal::DecodedKey;
using grpsift::terminal::decodeKey;
using grpsift::terminal::GlyphTable;

void requireAKey(const DecodedKey& decoded) {
  const std::string& key = decoded.key;
  require(key.size() <= 2, "a key is at most two bytes");
  require(key.size() != 2 || key[0] == '\0', "two bytes are a scan code");
  require(key.size() != 1 || key[0] != '\0', "a character is not 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  static const GlyphTable utf8;
  static const GlyphTable latin = GlyphTable::forCodeset("ISO-8859-1");
  const GlyphTable& glyphs = (data[0] & 1) != 0 ? latin : utf8;
  std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

  // Every prefix: a key decided early stays the same with more bytes.
  for (std::size_t length = 1; length <= typed.size() && length <= 16;
       ++length) {
    const DecodedKey early = decodeKey(typed.substr(0, length), glyphs, false);
    require(early.used <= length, "no more bytes used than given");
    if (early.used == 0) continue;
    requireAKey(early);
    const DecodedKey later = decodeKey(typed, glyphs, false);
    require(later.used == early.used && later.key == early.key,
            "more bytes do not change a decided key");
  }

  // Final input is taken apart to its last byte, a key at a time.
  while (!typed.empty()) {
    const DecodedKey decoded = decodeKey(typed, glyphs, true);
    require(decoded.used >= 1 && decoded.used <= typed.size(),
            "final input always decides, within its bytes");
    requireAKey(decoded);
    typed.remove_prefix(decoded.used);
  }
  return 0;
}
