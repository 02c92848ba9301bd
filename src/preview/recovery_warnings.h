// What a run does first with a recovery record that a stopped sorting pass
// left behind ("grpsift.jnl", textio/recovery_record.h), told as the
// preview's warnings: which group files it cuts back or removes, which it
// leaves, or that it keeps the record and sorts nothing; or that the record
// is a run's that is sorting now. Only looks.
#ifndef GRPSIFT_PREVIEW_RECOVERY_WARNINGS_H_
#define GRPSIFT_PREVIEW_RECOVERY_WARNINGS_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace grpsift {

struct RecoveryWarnings {
  // Without "warning: "; none when no record waits.
  std::vector<std::string> lines;
  // The run would keep the record and leave the mail as it is.
  bool mailLeftAlone = false;
  // A termination signal came while looking.
  bool interrupted = false;
};

RecoveryWarnings recoveryWarnings(platform::Platform& platform);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_RECOVERY_WARNINGS_H_
