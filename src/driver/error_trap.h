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

  // The last report line printed ("Code ..."), empty before the first.
  const std::string& lastReport() const { return lastReport_; }
  // Prints `report` on the report line again, exactly as a report is
  // printed there, without counting a failure.
  void showAgain(const std::string& report);

 private:
  // Steps 4 and 5 of a report: blank and place, unless in TerseMode; print.
  void printReport(const std::string& report);

  // A console call whose own failure must not leave the trap.
  template <class F>
  void guarded(F&& call);

  Console& console_;
  RunState& state_;
  bool armed_ = false;
  std::string stopPlace_;
  std::string lastReport_;
};

}  // namespace grpsift

#endif  // GRPSIFT_DRIVER_ERROR_TRAP_H_
