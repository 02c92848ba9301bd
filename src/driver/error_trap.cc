/*
 * Turns failure codes into one-line console reports and counts them, so that a run can go on past
 * failed steps until its limit is exceeded. A failure is counted first, then either stops the run
 * by an exception or becomes a printed line. Reports, notices and repeats share one printing path,
 * which remembers the last line and swallows the console's own failures.
 */
#include "driver/error_trap.h"

#include <algorithm>
#include <array>
#include <utility>

#include "driver/run_state.h"
#include "textio/console.h"
#include "textio/number_text.h"

namespace grpsift {

namespace {

struct CodeText {
  int code;
  std::string_view text;
};

// Sorted by code. The texts are the ones users and the host's documentation
// know, spelling included.
constexpr std::array<CodeText, 55> kCodeTexts{{
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not definded"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No resume"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram not defined"},
    {37, "Argument count mismatch"},
    {38, "Array not defined"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

// The report row is blanked this far before each report; a longer earlier
// report keeps its tail beyond it.
constexpr int kBlankedColumns = 44;

}  // namespace

std::string_view errorCodeText(int code) {
  // The search needs the table in ascending order. It gives the first entry not below the code, so
  // a gap shows only by comparing: 15 lands on the entry for 16 and yields the unknown text.
  const auto found = std::lower_bound(
      kCodeTexts.begin(), kCodeTexts.end(), code,
      [](const CodeText& entry, int value) { return entry.code < value; });
  if (found != kCodeTexts.end() && found->code == code) return found->text;
  return "Unknown error";
}

ErrorTrap::ErrorTrap(Console& console, RunState& state)
    : console_(console), state_(state) {}

template <class F>
void ErrorTrap::guarded(F&& call) {
  try {
    // Only Failure is caught; anything else a console call throws, RunStopped included, passes
    // through.
    std::forward<F>(call)();
  } catch (const Failure&) {
    // The report is best effort: a console call that fails here (a report
    // place out of range) has no one left to report to.
  }
}

void ErrorTrap::handleFailure(int code) {
  if (!armed_) return;
  anyFailure_ = true;
  state_.errorCount = state_.errorCount + 1;
  const std::string_view text = errorCodeText(code);
  // The count already includes this failure: a limit of 3 lets three be reported, and the fourth
  // stops the run.
  if (state_.errorCount > state_.errorLimit) {
    stopPlace_ = state_.stepLabel;
    throw RunStopped{RunStopped::Reason::FatalStop};
  }
  std::string line = "Code ";
  line += numberText(Number::whole(code));
  line += ' ';
  line += text;
  line += ' ';
  line += state_.stepLabel;
  printAtReportPlace(line);
}

void ErrorTrap::showNotice(std::string_view text) {
  printAtReportPlace(std::string(text));
}

void ErrorTrap::showAgain(const std::string& line) { printAtReportPlace(line); }

void ErrorTrap::printAtReportPlace(const std::string& line) {
  if (!state_.options.terse) {
    // Each call has its own guard, so when the place is out of range the line is still printed,
    // wherever the cursor is.
    guarded([&] { console_.locate(state_.reportRow, state_.reportColumn); });
    guarded([&] { console_.printItems({std::string(kBlankedColumns, ' ')}); });
    // Printing the blanks ended the line and moved the cursor, so it has to be put back.
    guarded([&] { console_.locate(state_.reportRow, state_.reportColumn); });
  }
  guarded([&] { console_.printItems({line}); });
  // Kept even when the print failed. Passing lastReport_ itself through showAgain is fine, as
  // self-assignment leaves a string unchanged.
  lastReport_ = line;
}

}  // namespace grpsift
