// The shape of a line against its definitions, and the same shape however
// the line is cut into pieces: a long line is described piece by piece as
// it is read past, a short one in one look.
//
// Input: a byte that cuts the line (each piece is 1 to 8 bytes, by the bits
// of the bytes that follow it, one byte per piece), then the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mail/header_line.h"
#include "mail/line_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grpsift::fuzzing::require;
  if (size < 1) return 0;
  const std::size_t cuts = data[0] % 16;
  std::size_t at = 1 + cuts < size ? 1 + cuts : size;
  const std::string_view line(reinterpret_cast<const char*>(data) + at,
                              size - at);
  const grpsift::LineShape shape = grpsift::shapeOf(line);

  // The definitions, written out plainly.
  std::size_t leading = 0;
  while (leading < line.size() && line[leading] == ' ') ++leading;
  std::size_t trailing = 0;
  while (trailing < line.size() && line[line.size() - 1 - trailing] == ' ') {
    ++trailing;
  }
  std::string_view trimmed = line.substr(0, line.size() - trailing);
  const std::string_view text =
      leading < trimmed.size() ? trimmed.substr(leading) : std::string_view();
  require(shape.length == line.size(), "length");
  require(shape.leading == leading, "leading blanks");
  require(shape.trailing == trailing, "trailing blanks");
  require(shape.header == grpsift::isHeaderLine(text),
          "the header test on the text");
  require(shape.cc == grpsift::needsCcRewrite(text), "Cc: at the text's start");
  require(shape.dot == (trimmed == "."), "a message's end");
  require(line.substr(shape.textBegin(), shape.textEnd() - shape.textBegin()) ==
              text,
          "where the text lies");
  require(shape.end() == trimmed.size(), "where the trailing blanks begin");

  // With bytes readable past the line (any bytes: here the cutting ones),
  // as a line of the read buffer is searched.
  const std::string readable =
      std::string(line) + std::string(reinterpret_cast<const char*>(data), at);
  const grpsift::LineShape past = grpsift::shapeOf(
      std::string_view(readable).substr(0, line.size()), readable);
  require(past.length == shape.length && past.leading == shape.leading &&
              past.trailing == shape.trailing && past.header == shape.header &&
              past.cc == shape.cc && past.dot == shape.dot,
          "the same shape with bytes readable past the line");

  // In pieces.
  grpsift::LineShaper shaper;
  std::size_t from = 0;
  for (std::size_t i = 1; i <= cuts && from < line.size(); ++i) {
    const std::size_t piece = 1 + data[i] % 8;
    shaper.feed(line.substr(from, piece));
    from += piece;
  }
  if (from < line.size()) shaper.feed(line.substr(from));
  const grpsift::LineShape pieces = shaper.shape();
  require(pieces.length == shape.length && pieces.leading == shape.leading &&
              pieces.trailing == shape.trailing &&
              pieces.header == shape.header && pieces.cc == shape.cc &&
              pieces.dot == shape.dot,
          "the same shape from pieces");
  return 0;
}
