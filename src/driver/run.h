// One run of the program, from the command tail to the way it ends.
#ifndef GRPSIFT_DRIVER_RUN_H_
#define GRPSIFT_DRIVER_RUN_H_

#include <cstddef>
#include <string>

#include "driver/error_trap.h"
#include "driver/run_state.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {

namespace platform {
class Platform;
class Terminal;
}  // namespace platform

// Exit statuses besides 0 (an ordinary end without a reported failure) and
// 128 + the signal number (a termination signal).
inline constexpr int kFailureStatus = 1;
inline constexpr int kFatalStopStatus = 3;

// How long a run waits for another program to let go of the mail
// directory's lock: long enough for another run on a few thousand messages,
// or a downloader's append, to be done; short enough not to keep a user
// waiting long.
inline constexpr int kLockWaitMilliseconds = 3000;

// Values a test may change for a whole run.
struct RunSeams {
  // Failures passed over in each armed period before the run stops; lowered
  // by tests, since a million failures take a while.
  int errorLimit = kErrorLimit;
  // Lowered by tests on real files, whose waits are real.
  int lockWaitMilliseconds = kLockWaitMilliseconds;
  // How many bytes of a message's held lines wait in memory before the work
  // file goes to the disk; lowered by tests, to reach the file with small
  // mail.
  std::size_t workMemoryBound = std::size_t{1} << 20;
};

class Run {
 public:
  // `platform` and `terminal` must outlive the run; `commandTail` is the
  // tail as the program reads it (see commandTailFrom).
  Run(platform::Platform& platform, platform::Terminal& terminal,
      std::string commandTail, RunSeams seams = {});
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Carries out the run sequence once and returns the exit status: after
  // the help text 0; after the work with "-PL", or when the host program
  // could not be started, 0 when no failure was reported in the whole run
  // and kFailureStatus when one was; kFatalStopStatus when the failures
  // passed the limit, after "No RESUME" and its place (and, on a terminal, a
  // key); 128 + the signal when one ended the run. On a successful hand-back
  // it does not return. Every way out leaves the channels closed, the screen
  // shown and the terminal restored.
  int execute();

 private:
  int runSequence();
  // Steps 4 and 23 of the run (docs/run-sequence.md).
  void setTrapValues();
  int endAfterFatalStop();
  // Before anything is drawn: the panel (in the form the options choose) on
  // a terminal that can show it whole, else plain lines from the start.
  void fitScreenToThePanel();
  // 0, or kFailureStatus after a reported failure.
  int endStatus() const;
  // Before step 10: the locks of the mail directory and of the current
  // directory (once when they are one), each waited for; false, with the
  // refusal reported and no lock kept, when one is held by another program.
  bool lockRunDirectories();
  // What step 10 found of "mail.dlu".
  struct MailFileCleanup {
    // Reached (the directory locked, the name no link) with no stopped sort
    // left to take back: its length may be asked.
    bool mayOpen = false;
    // Open for input on the mail channel.
    bool opened = false;
    // Not to be sorted: it may not be opened, or its lines end in LF only.
    bool leftAlone = true;
  };
  // Step 10, once the lock was asked for (`locked` tells whether it was
  // had): a link is refused, a lone "mail.$$$" put back, a stopped sort taken
  // back, then "mail.dlu" opened for input and its line ends looked at.
  MailFileCleanup cleanUpMailFile(bool locked);
  // A "mail.$$$" without "mail.dlu" (left by an earlier version stopped
  // between its delete and its rename, or by the user) is put back as
  // "mail.dlu" before anything could empty it, with a notice.
  void putBackNewMailFile();
  // A recovery record left by a sorting pass that was stopped before it
  // replaced "mail.dlu" (textio/recovery_record.h) is carried out: while
  // "mail.dlu" is still the file it names, every group file it names goes
  // back to its length before that pass (one the pass made is removed), with
  // a notice; then the record is removed. False when a record still waits
  // (it cannot be read, or a cut failed; both reported): the mail is then
  // left alone, for nothing may be appended before it is done.
  bool recoverInterruptedSort();
  // Closes what is still open without reporting: the trap has ended.
  void closeChannelsQuietly();

  platform::Platform& platform_;
  platform::Terminal& terminal_;
  const std::string tail_;
  const RunSeams seams_;
  Console console_;
  ChannelTable channels_;
  RunState state_;
  ErrorTrap trap_;
  Steps steps_;
  Presentation presentation_;
};

}  // namespace grpsift

#endif  // GRPSIFT_DRIVER_RUN_H_
