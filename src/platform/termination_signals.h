// The termination signals of the POSIX platform. SIGINT, SIGTERM and SIGHUP
// are caught (unless they were ignored when the program started, as under
// nohup) by a handler that only records the signal; every file and device
// operation asks interrupted() and then returns kInterrupted, so the run
// unwinds and the terminal is restored on the way out. A second signal while
// the first is pending restores the terminal and ends the process at once
// with status 128 + signal. SIGPIPE is ignored, so a reader that went away
// shows as a failed write.
#ifndef GRPSIFT_PLATFORM_TERMINATION_SIGNALS_H_
#define GRPSIFT_PLATFORM_TERMINATION_SIGNALS_H_

#include <memory>

namespace grpsift::platform {

class Terminal;

// A termination signal came, and operations were not allowed again since.
bool interrupted();

// One at a time: the handlers are the process's.
class TerminationSignals {
 public:
  // Catches the signals until destroyed, which puts back what was there
  // before; a second signal restores `terminal` (when not null), which must
  // outlive this object. Starts with no signal taken, whatever an earlier
  // one received.
  explicit TerminationSignals(Terminal* terminal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The signal received, or 0.
  int received() const;
  // Operations run again although a signal came; a further signal still
  // ends the process at once.
  void allowOperations();

  // SIGPIPE as the program was given it, for a program started in its place
  // (an ignored signal stays ignored across execv); ignorePipe() again once
  // that start has failed.
  void restorePipe();
  void ignorePipe();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_TERMINATION_SIGNALS_H_
