// The run state: everything one run of the program knows besides the open
// channels. The run owns one RunState from start to end; it is emptied at the
// start and once more before the hand-back to the host reader.
#ifndef GRPSIFT_DRIVER_RUN_STATE_H_
#define GRPSIFT_DRIVER_RUN_STATE_H_

#include <string>

#include "config/group_table.h"
#include "screen/run_options.h"

namespace grpsift {

class ChannelTable;
class Steps;

struct RunState {
  RunOptions options;
  // Put in front of "mail.dlu" and "mail.$$$": empty, or ending in "\".
  std::string mailDirectory;
  // Names the current step in every error report.
  std::string stepLabel;

  // The error trap's values.
  int errorLimit = 0;
  int reportRow = 0;
  int reportColumn = 0;
  int errorCount = 0;

  GroupTable groups;
  // Counters are single-precision reals holding whole values.
  float retainedCount = 0;
  float movedCount = 0;

  // The hand-back's text variables.
  std::string hostDirectory;
  std::string copyLine;
};

// Empties every value in place (texts empty, numbers and flags 0, the group
// table without entries), so references to its members stay valid, then
// closes every channel. The closing is a step: a failure to write a
// channel's last bytes is reported while the error trap still holds its
// values, and the values are emptied all the same.
void resetRunState(RunState& state, ChannelTable& channels, Steps& steps);

}  // namespace grpsift

#endif  // GRPSIFT_DRIVER_RUN_STATE_H_
