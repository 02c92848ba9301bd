// numberValue against a plain reading of its rules, and readGroupTable on
// the input as "grpsift.cfg".
//
// The reference builds the decimal text the rules describe and lets strtod
// read it; the two may differ by the double rounding of that route (one
// step of a single) and near the edges of the single's range.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/group_table.h"
#include "fuzz_support.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool passedOver(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value as a double, or nullopt for a text the reference does not judge
// (the "&" forms, which are checked separately below).
std::optional<double> referenceValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
    ++at;
  }
  if (at < text.size() && text[at] == '&') return std::nullopt;
  auto skip = [&] {
    while (at < text.size() && passedOver(text[at])) ++at;
  };
  std::string decimal;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    decimal += text[at++];
    skip();
  }
  bool anyDigit = false;
  bool point = false;
  while (at < text.size()) {
    const char c = text[at];
    if (isDigit(c)) {
      anyDigit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    decimal += c;
    ++at;
    skip();
  }
  if (!anyDigit) return 0.0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' ||
                           text[at] == 'D' || text[at] == 'd')) {
    std::string power = "e";
    ++at;
    skip();
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      power += text[at++];
      skip();
    }
    bool powerDigit = false;
    while (at < text.size() && isDigit(text[at])) {
      power += text[at++];
      powerDigit = true;
      skip();
    }
    if (powerDigit) decimal += power;
  }
  return std::strtod(decimal.c_str(), nullptr);
}

void checkNumberValue(std::string_view text) {
  std::optional<float> value;
  try {
    value = numberValue(text);
  } catch (const Failure& failure) {
    require(failure.code == 6, "numberValue fails with 6 only");
  }
  if (value) {
    require(std::isfinite(*value), "numberValue is finite");
    require(!(*value == 0 && std::signbit(*value)), "no negative zero");
  }
  const std::optional<double> expected = referenceValue(text);
  if (!expected) {
    if (value) require(*value >= 0, "the & forms are whole and not negative");
    return;
  }
  const double magnitude = std::fabs(*expected);
  if (!value) {
    require(magnitude > static_cast<double>(FLT_MAX) * (1 - 1e-7),
            "6 only beyond the single's range");
    return;
  }
  require(magnitude < static_cast<double>(FLT_MAX) * (1 + 1e-7),
          "a value beyond the single's range fails with 6");
  if (magnitude < FLT_MIN) {
    require(std::fabs(*value) <= FLT_MIN, "a tiny value stays tiny");
    return;
  }
  const double got = *value;
  require(std::fabs(got - *expected) <= magnitude * 1.2e-7,
          "numberValue reads the number at the start");
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The number alone, and its first line as a count line.
  checkNumberValue(input);

  Rig rig(/*failureLimit=*/64);
  rig.fake.writeFile("grpsift.cfg", input);
  GroupTable table;
  bool stopped = false;
  try {
    readGroupTable(table, rig.channels, rig.steps);
  } catch (const RunStopped&) {
    stopped = true;
  }
  const float count = table.groupCount;
  require(std::isfinite(count), "the group count is finite");
  if (!stopped) {
    require(rig.fake.openFileCount() == 0, "the table reader closes its file");
    // Every entry outside the groups in use stays empty.
    const double last = count >= 1 ? std::floor(static_cast<double>(count)) : 0;
    for (int slot = 0; slot < GroupTable::kSlots; ++slot) {
      if (slot >= 1 && slot <= last) continue;
      require(table.entries[slot].pattern.empty() &&
                  table.entries[slot].destinationFile.empty(),
              "no slot outside the groups is filled");
    }
  }
  for (const GroupEntry& entry : table.entries) {
    for (const std::string* text : {&entry.pattern, &entry.destinationFile}) {
      require(text->empty() || (text->front() != ' ' && text->back() != ' '),
              "entries are trimmed");
      require(text->find('\0') == std::string::npos &&
                  text->find('\x1a') == std::string::npos,
              "no 0 or end mark in a text line");
    }
  }
  return 0;
}
