#include "driver/options.h"

#include <array>

#include "driver/run_state.h"
#include "screen/presentation.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {

namespace {

// The descriptions of the option list begin in this column.
constexpr std::size_t kDescriptionColumn = 18;

struct HelpLine {
  std::string_view option;
  std::string_view description;
};

constexpr std::array<HelpLine, 10> kHelpLines{{
    {"GRPSIFT command line options:", ""},
    {"debug", "Display results of cfg file input before run."},
    {"dir[path]", "Runs program on files in directory [path]."},
    {"help", "Display this help only."},
    {"talk", ""},
    {"talk[<device>]", "Verbal messages to <device>."},
    {"talk{<device>}", ""},
    {"terse", "Terse screen messages (for screen-readers)."},
    {"40col", "Use 40 column status screens."},
    {"-pl", "Do not return to Post-Lark."},
}};

constexpr int kFortyColumnReportRow = 11;
constexpr int kFortyColumnReportColumn = 1;

// Sets `flag` to 0, then to 1 when `text` is in the tail: no option can be
// switched off once given, and a repeated one changes nothing.
bool readFlag(std::string_view tail, std::string_view text, bool& flag) {
  flag = false;
  if (containsOption(tail, text)) flag = true;
  return flag;
}

std::string upperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The text of `rest` before the first `closing`; a missing closing character
// fails like the cut of a string at a negative length.
std::string nameBefore(std::string_view rest, char closing) {
  const std::size_t end = rest.find(closing);
  if (end == std::string_view::npos) raiseFailure(5);
  return std::string(rest.substr(0, end));
}

}  // namespace

std::string commandTailFrom(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  // The system's command tail ends at its carriage return.
  const std::size_t end = tail.find('\r');
  if (end != std::string::npos) tail.resize(end);
  const std::size_t first = tail.find_first_not_of(' ');
  tail.erase(0, first == std::string::npos ? tail.size() : first);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

bool containsOption(std::string_view tail, std::string_view text) {
  return tail.find(text) != std::string_view::npos;
}

bool containsHelp(std::string_view tail) {
  return containsOption(tail, "HELP");
}

void showHelp(Console& console, Steps& steps) {
  for (const HelpLine& line : kHelpLines) {
    std::string text(line.option);
    if (!line.description.empty()) {
      text.resize(kDescriptionColumn - 1, ' ');
      text += line.description;
    }
    steps.run([&] { console.printItems({text}); });
  }
}

std::string talkDeviceName(std::string_view commandTail, Steps& steps) {
  const std::string tail = upperCased(commandTail);
  const std::size_t bracket = tail.find("TALK[");
  const std::size_t brace = tail.find("TALK{");
  if (bracket == std::string::npos && brace == std::string::npos) {
    return "CONS:";
  }
  std::string name;
  if (bracket != std::string::npos) {
    steps.assign(name, [&] {
      return nameBefore(std::string_view(tail).substr(bracket + 5), ']');
    });
    // A port named without its colon; also the empty name of a failed cut.
    if (name.find(':') == std::string::npos) name += ':';
  } else {
    steps.assign(name, [&] {
      return nameBefore(std::string_view(tail).substr(brace + 5), '}');
    });
  }
  return name;
}

void readMailDirectory(std::string_view tail, std::string& mailDirectory,
                       Steps& steps) {
  const std::size_t dir = tail.find("DIR[");
  if (dir == std::string_view::npos) return;
  const std::size_t start = dir + 4;
  const std::size_t close = tail.find(']', start);
  // Each of the two actions is a step, so a missing "]" is reported twice.
  steps.assign(mailDirectory, [&] {
    if (close == std::string_view::npos) raiseFailure(5);
    return std::string(tail.substr(start, close - start));
  });
  steps.run([&] {
    if (close == std::string_view::npos) raiseFailure(5);
    // For an empty path this is the "[" of "DIR[", so the path becomes "\".
    if (tail[close - 1] != '\\') mailDirectory += '\\';
  });
}

void readOptions(std::string_view tail, RunState& state, Steps& steps,
                 Presentation& presentation) {
  readFlag(tail, "-PL", state.options.noReturn);
  readFlag(tail, "DEBUG", state.options.debugListing);
  if (readFlag(tail, "40COL", state.options.fortyColumns)) {
    state.reportRow = kFortyColumnReportRow;
    state.reportColumn = kFortyColumnReportColumn;
  }
  if (readFlag(tail, "TALK", state.options.talk)) {
    presentation.openTalkChannel(talkDeviceName(tail, steps));
  }
  readFlag(tail, "TERSE", state.options.terse);
  readMailDirectory(tail, state.mailDirectory, steps);
}

}  // namespace grpsift
