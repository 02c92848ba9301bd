// grpsift-preview: the command tail as the run reads it, the real platform
// behind a read-only one, the report on standard output.
#include <string>
#include <vector>

#include "driver/options.h"
#include "platform/posix_platform.h"
#include "platform/read_only_platform.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  grpsift::platform::PosixOptions options;
  // The terminal is never set up: no key is read, nothing is drawn.
  options.consoleInput = -1;
  options.keepAccessTimes = true;
  grpsift::platform::PosixPlatform posix(grpsift::platform::PortMap{}, options);
  auto output =
      posix.openStandardStream(grpsift::platform::StandardStream::Output);
  auto errors =
      posix.openStandardStream(grpsift::platform::StandardStream::Error);
  if (!output.ok() || !errors.ok()) return grpsift::kPreviewFailed;
  grpsift::platform::ReadOnlyPlatform platform(posix);
  const int status =
      grpsift::runPreview(platform, grpsift::commandTailFrom(arguments),
                          *output.value, *errors.value);
  output.value->close();
  errors.value->close();
  return status;
}
