// The error trap: where every failure of the run is counted and reported.
#ifndef GRPSIFT_DRIVER_ERROR_TRAP_H_
#define GRPSIFT_DRIVER_ERROR_TRAP_H_

#include <string>
#include <string_view>

#include "textio/failure.h"

namespace grpsift {

class Console;
struct RunState;

// The failures reported and passed over in each armed period.
inline constexpr int kErrorLimit = 1000000;

// The text of a failure code; "Unknown error" for a code without one.
std::string_view errorCodeText(int code);

// Reports each failure on one screen line, "Code" + NumberText of the code +
// its text + the step label, and returns so that the run goes on with the
// next step. Reads its four values, the step label and the TERSE flag from
// `state` at each failure. Both must outlive the trap.
class ErrorTrap : public FailureHandler {
 public:
  ErrorTrap(Console& console, RunState& state);
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // From now on every failure is counted and reported.
  void arm() { armed_ = true; }
  bool armed() const { return armed_; }

  // Before arming a failure is passed over unseen: only the help text is
  // printed then, and it has no failure worth a report. Once armed: counts
  // the failure; past `errorLimit` records the step label as the place of
  // the stop and throws RunStopped{FatalStop} without printing; otherwise
  // prints the report. Never raises a Failure itself.
  void handleFailure(int code) override;

  // The step label in force when the run was stopped.
  const std::string& stopPlace() const { return stopPlace_; }

  // Whether a failure was counted since the trap was made, in any armed
  // period: what the exit status tells.
  bool anyFailure() const { return anyFailure_; }

  // Prints `text` where a report line goes, as a report is printed, for
  // news that is no failure; not counted.
  void showNotice(std::string_view text);

  // The last line printed where a report goes (a report or a notice), empty
  // before the first.
  const std::string& lastReport() const { return lastReport_; }
  // Prints `line` where a report goes again, exactly as it was printed there,
  // without counting a failure.
  void showAgain(const std::string& line);

 private:
  // A console call whose own failure must not leave the trap.
  template <class F>
  void guarded(F&& call);
  // The report's place, blanked (not in TerseMode), then the line.
  void printAtReportPlace(const std::string& line);

  Console& console_;
  RunState& state_;
  bool armed_ = false;
  bool anyFailure_ = false;
  std::string stopPlace_;
  std::string lastReport_;
};

}  // namespace grpsift

#endif  // GRPSIFT_DRIVER_ERROR_TRAP_H_
