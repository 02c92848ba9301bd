// The one error path of the program.
//
// An operation that fails raises a Failure carrying its code; it never returns
// an error to its caller. Only Steps catches a Failure: it hands the code to
// the error trap and the run goes on with the next step. A step computes into
// locals and assigns its target last, so a failed step leaves its target as it
// was.
#ifndef GRPSIFT_TEXTIO_FAILURE_H_
#define GRPSIFT_TEXTIO_FAILURE_H_

#include <string>
#include <string_view>
#include <utility>

namespace grpsift {

struct Failure {
  int code;
};

[[noreturn]] inline void raiseFailure(int code) { throw Failure{code}; }

// Ends the run wherever it is. Not a Failure: no step catches it, so it
// unwinds through every pass (the sorting pass's guard takes back what it
// appended to group files) up to the program's entry, which restores the
// terminal and exits.
struct RunStopped {
  enum class Reason { FatalStop, Interrupted };
  Reason reason;
  int signal = 0;  // the termination signal, for Interrupted
};

// The error trap's entry, as the steps see it.
class FailureHandler {
 public:
  virtual ~FailureHandler() = default;
  // Counts and reports the failure; throws RunStopped past the limit.
  virtual void handleFailure(int code) = 0;
};

// Runs the steps of a sequence under the resume rules: a failed step is
// abandoned at the failing operation, reported once, and the sequence goes on.
class Steps {
 public:
  explicit Steps(FailureHandler& handler) : handler_(&handler) {}

  // One step. True when it completed; false when it failed (and was reported).
  template <class F>
  bool run(F&& step) {
    try {
      std::forward<F>(step)();
      return true;
    } catch (const Failure& failure) {
      handler_->handleFailure(failure.code);
      return false;
    }
  }

  // One step, as run() does, for a caller whose next step depends on why it
  // failed: the code it failed with (and was reported with), 0 when it
  // completed.
  template <class F>
  int failureOf(F&& step) {
    try {
      std::forward<F>(step)();
      return 0;
    } catch (const Failure& failure) {
      handler_->handleFailure(failure.code);
      return failure.code;
    }
  }

  // A test together with the action it guards: a test that fails decides
  // nothing, so it counts as false and the action is not taken.
  template <class F>
  bool test(F&& condition) {
    bool value = false;
    run([&] { value = std::forward<F>(condition)(); });
    return value;
  }

  // An end-of-input test: one that fails counts as end reached, so a loop
  // steered by it ends after the failure has been reported once.
  template <class F>
  bool endReached(F&& condition) {
    bool value = true;
    run([&] { value = std::forward<F>(condition)(); });
    return value;
  }

  // An assignment: the target changes only when the value could be computed.
  template <class T, class F>
  bool assign(T& target, F&& value) {
    return run([&] {
      auto computed = std::forward<F>(value)();
      target = std::move(computed);
    });
  }

 private:
  FailureHandler* handler_;
};

// Reports, as a step of its own, a failure that a check found rather than an
// operation raised: with `code`, and under `finding` in place of the step
// label (when the label is given), so that the report line says what was
// found. The label is put back afterwards.
inline void reportFinding(Steps& steps, std::string* label,
                          std::string_view finding, int code) {
  std::string stepLabel;
  if (label != nullptr) {
    stepLabel = std::move(*label);
    *label = finding;
  }
  steps.run([&] { raiseFailure(code); });
  if (label != nullptr) *label = std::move(stepLabel);
}

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_FAILURE_H_
