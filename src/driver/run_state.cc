#include "driver/run_state.h"

#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {

void resetRunState(RunState& state, ChannelTable& channels, Steps& steps) {
  // Closing first: a failure it reports still carries the step label and
  // counts against the limit of the period that is ending.
  steps.run([&] { channels.closeAllChannels(); });

  state.options = RunOptions{};
  state.mailDirectory.clear();
  state.stepLabel.clear();
  state.errorLimit = 0;
  state.reportRow = 0;
  state.reportColumn = 0;
  state.errorCount = 0;
  state.groups = GroupTable{};
  state.retainedCount = 0;
  state.movedCount = 0;
  state.hostDirectory.clear();
  state.copyLine.clear();
}

}  // namespace grpsift
