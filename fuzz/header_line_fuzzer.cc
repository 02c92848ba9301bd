// isHeaderLine against the rule written out plainly: "Cc:" at the start
// becomes "CC:", "+OK" at the start is a header line, otherwise the text in
// front of the first ":" must exist and hold no blank. The only change to the
// line is that rewrite.
#include <cstddef>
#include <cstdint>
#include <string>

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
  std::string line = input;
  std::string expectedLine = input;
  const bool expected = referenceHeaderLine(expectedLine);
  const bool got = grpsift::isHeaderLine(line);
  require(got == expected, "isHeaderLine as the rule says");
  require(line == expectedLine, "only \"Cc:\" is rewritten");
  require(grpsift::isHeaderText(input) == expected,
          "the test on the line as it stands gives the same answer");
  require(grpsift::needsCcRewrite(input) == (input != expectedLine),
          "the rewrite is asked for exactly when it is made");
  // The rewritten line is judged the same way again and stays as it is.
  std::string again = line;
  require(grpsift::isHeaderLine(again) == got && again == line,
          "the test is stable on its own result");
  return 0;
}
