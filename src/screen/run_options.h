// The five option flags of a run, read from the command tail.
#ifndef GRPSIFT_SCREEN_RUN_OPTIONS_H_
#define GRPSIFT_SCREEN_RUN_OPTIONS_H_

namespace grpsift {

struct RunOptions {
  bool noReturn = false;      // "-PL": end after the work, no hand-back
  bool debugListing = false;  // "DEBUG": list the group table first
  bool fortyColumns = false;  // "40COL": the 40-column forms
  bool talk = false;          // "TALK": spoken lines on the talk channel
  bool terse = false;         // "TERSE": plain lines for screen readers
};

}  // namespace grpsift

#endif  // GRPSIFT_SCREEN_RUN_OPTIONS_H_
