// The program: the command tail from the arguments, the real platform and
// terminal, one run.
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/posix_platform.h"
#include "terminal/terminal_screen.h"
#include "terminal/terminal_traits.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  grpsift::terminal::TerminalScreen terminal(
      0, 1, grpsift::terminal::terminalTraitsFromEnvironment());
  grpsift::platform::PosixOptions options;
  // A closed file keeps its descriptor for the next open of its name: the
  // work file is closed and opened again twice for each message that
  // spills out of memory, and the passes open the mail files anew.
  options.keepClosedFilesOpen = true;
  options.terminal = &terminal;
  grpsift::platform::PosixPlatform platform(grpsift::platform::PortMap{},
                                            options);
  int status = 0;
  {
    grpsift::Run run(platform, terminal, grpsift::commandTailFrom(arguments));
    status = run.execute();
  }
  terminal.restoreTerminal();
  return status;
}
