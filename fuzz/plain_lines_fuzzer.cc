// The run of plain lines that the unfolding pass passes on without a look at
// each line, against its definition written out line by line, and against
// the shapes of its lines: every line of the run must be one that the
// unfolding rule would write as it stands.
//
// Input: the bytes of a read buffer, beginning with a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "mail/line_shape.h"

namespace {

// The definition: whole lines, each ending in CR LF with a byte behind it,
// holding no ":", not beginning with "+", with no blank before the CR; as
// many as there are from the start.
std::size_t plainLinesByDefinition(std::string_view bytes) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t cr = bytes.find('\r', at);
    if (cr == std::string_view::npos || cr + 2 >= bytes.size() ||
        bytes[cr + 1] != '\n') {
      return at;
    }
    const std::string_view line = bytes.substr(at, cr - at);
    if (line.find(':') != std::string_view::npos ||
        (!line.empty() && (line.front() == '+' || line.back() == ' '))) {
      return at;
    }
    at = cr + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grpsift::fuzzing::require;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t run = grpsift::plainLinesLength(bytes);
  require(run == plainLinesByDefinition(bytes), "the run by its definition");

  // Each line of the run, by its shape: no trailing blanks, and no header
  // line unless it begins with a blank.
  for (std::size_t at = 0; at < run;) {
    const std::size_t cr = bytes.find('\r', at);
    require(
        cr != std::string_view::npos && cr + 1 < run && bytes[cr + 1] == '\n',
        "a line of the run ends in CR LF within it");
    const grpsift::LineShape shape =
        grpsift::shapeOf(bytes.substr(at, cr - at));
    require(shape.trailing == 0 && !(shape.leading == 0 && shape.header),
            "a line of the run is written as it stands");
    at = cr + 2;
  }
  return 0;
}
