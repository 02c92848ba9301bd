// isHeaderLine against the rule written out plainly: "Cc:" at the start
// becomes "CC:", "+OK" at the start is a header line, otherwise the text in
// front of the first ":" must exist and hold no blank. The only change to the
// line is that rewrite, which does not change the verdict; the line given in
// pieces gets the same verdict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mail/header_line.h"

namespace {

bool referenceHeaderLine(std::string& line) {
  if (line.compare(0, 3, "Cc:") == 0) line.replace(0, 3, "CC:");
  if (line.compare(0, 3, "+OK") == 0) return true;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  return line.substr(0, colon).find(' ') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grpsift::fuzzing::require;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string expectedLine = input;
  const bool expected = referenceHeaderLine(expectedLine);
  const bool got = grpsift::isHeaderLine(input);
  require(got == expected, "isHeaderLine as the rule says");
  std::string own;
  require(grpsift::rewrittenLine(input, own) == expectedLine,
          "only \"Cc:\" is rewritten");
  require(grpsift::needsCcRewrite(input) == (input != expectedLine),
          "the rewrite is asked for exactly when it is made");
  // The rewritten line is judged the same way again and stays as it is.
  std::string again;
  require(grpsift::isHeaderLine(expectedLine) == got &&
              grpsift::rewrittenLine(expectedLine, again) == expectedLine,
          "the test is stable on its own result");
  // In three pieces, cut where the first two bytes say.
  const std::string_view line = input;
  const std::size_t first = size > 0 ? data[0] % (size + 1) : 0;
  const std::size_t second =
      size > 1 ? first + data[1] % (size - first + 1) : first;
  grpsift::HeaderTestInPieces pieces;
  pieces.feed(line.substr(0, first));
  pieces.feed(line.substr(first, second - first));
  pieces.feed(line.substr(second));
  require(pieces.isHeaderLine() == got &&
              pieces.needsCcRewrite() == grpsift::needsCcRewrite(input),
          "the same verdict in pieces");
  return 0;
}
