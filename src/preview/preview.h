// grpsift-preview: where a run of the program would put every message of
// "mail.dlu", found by the run's own option reading, group table reader, line
// reader, unfolding rule, matcher and sorting decision, so that its answer is
// the run's by construction. It opens files for reading only and asks the
// platform questions; run on a ReadOnlyPlatform it cannot change anything.
#ifndef GRPSIFT_PREVIEW_PREVIEW_H_
#define GRPSIFT_PREVIEW_PREVIEW_H_

#include <string_view>

#include "platform/platform.h"

namespace grpsift {

// The exit status when the mail could not be read to its end or the list
// could not be written; 0 otherwise (warnings included), 128 + the signal
// after a termination signal.
inline constexpr int kPreviewFailed = 1;

// `tail` is the command tail as the run reads it (commandTailFrom). The list
// (or the help text) goes to `output`; with "--tsv" the warnings go to
// `errors`, so that `output` holds the tab-separated lines only. Failures
// that end the preview go to `errors`.
int runPreview(platform::Platform& platform, std::string_view tail,
               platform::File& output, platform::File& errors);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_PREVIEW_H_
