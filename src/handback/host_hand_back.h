// The return to the host reader: writes the host's chain file from
// "grpsift.chn", changes to the host's directory (the first line of
// "grpsift.rbo") and starts "reader.exe" there in place of this program.
#ifndef GRPSIFT_HANDBACK_HOST_HAND_BACK_H_
#define GRPSIFT_HANDBACK_HOST_HAND_BACK_H_

#include <string>

namespace grpsift {

namespace platform {
class Platform;
}
class ChannelTable;
class Steps;

// Every action is a step: a failed one is reported and the next one runs.
// `hostDirectory` and `copyLine` are the run state's text variables (empty
// after the reset); a failed read leaves them as they were, so a missing
// chain line repeats the last one read. On success it does not return: the
// host program has replaced this one. It returns only when "reader.exe"
// could not be started (the failure reported), with every channel closed.
void runHostHandBack(ChannelTable& channels, Steps& steps,
                     platform::Platform& platform, std::string& hostDirectory,
                     std::string& copyLine);

}  // namespace grpsift

#endif  // GRPSIFT_HANDBACK_HOST_HAND_BACK_H_
