// Reading "grpsift.cfg" and the DEBUG listing.
//
// Every action is a step of its own, so a failed open, read or store is
// reported and the next action runs: a read that fails leaves the line text
// as it was, and the next store takes that text again. Groups past slot 251
// are still read line by line; only their stores fail.
#include "config/group_table.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/platform.h"
#include "screen/run_options.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"
#include "textio/number_text.h"

namespace grpsift {

namespace {

constexpr int kSubscriptOutOfRange = 9;
constexpr int kOverflow = 6;
constexpr std::string_view kConfigFile = "grpsift.cfg";

// Past slot 251 every group of either loop reports at least two failures
// (the two stores, or the two rows), so the error trap's limit of 1,000,000
// ends the run within 500,001 such groups. This bound lies beyond that: with
// the trap it is never reached. It only keeps a loop finite under a handler
// that never stops, and keeps the group number exact (a float stops counting
// at 2^24).
constexpr float kLastGroup = 251.0f + 500001.0f;

bool isBlank(char c) { return c == ' '; }

std::string_view trimStart(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  return text.substr(start);
}

std::string_view trimEnd(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string trimBoth(std::string_view text) {
  return std::string(trimEnd(trimStart(text)));
}

// The slot of a group; there is none past 251.
template <class Table>
auto& entryAt(Table& table, float group) {
  if (!(group >= 1.0f && group < static_cast<float>(GroupTable::kSlots))) {
    raiseFailure(kSubscriptOutOfRange);
  }
  return table.entries[static_cast<std::size_t>(group)];
}

float checkedSingle(double value) {
  if (!(value <= std::numeric_limits<float>::max() &&
        value >= -std::numeric_limits<float>::max())) {
    raiseFailure(kOverflow);
  }
  float single = static_cast<float>(value);
  return single == 0.0f ? 0.0f : single;  // no negative zero
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "&H1F", "&O17", "&17": `text` starts after the ampersand.
float wholeInBase(std::string_view text) {
  int base = 8;
  std::size_t at = 0;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    base = 16;
    at = 1;
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    at = 1;
  } else if (text.empty() || text[0] < '0' || text[0] > '9') {
    return 0.0f;  // no form of a number follows the ampersand
  }
  double value = 0;
  for (; at < text.size() && digitValue(text[at]) < base; ++at) {
    value = value * base + digitValue(text[at]);
  }
  return checkedSingle(value);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as its digits are read: the significant digits without
// leading zeros, and the power of ten of the last one, so that the value is
// digits times 10 to the power `exponent`.
struct Decimal {
  std::string digits;
  std::int64_t exponent = 0;
};

// The characters of a number, read from the left; blanks, tabs and line
// ends between them are passed over.
class NumberScan {
 public:
  NumberScan(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  // Takes a "+" or "-" if one comes next: whether it was "-".
  bool takeSign() {
    if (!nextIs('+') && !nextIs('-')) return false;
    const bool negative = nextIs('-');
    take();
    return negative;
  }
  // Takes digits with at most one point among them, into `decimal`; false
  // when there was no digit.
  bool takeDigits(Decimal& decimal) {
    bool anyDigit = false;
    bool pointSeen = false;
    for (; !atEnd(); take()) {
      const char c = text_[at_];
      if (isDigit(c)) {
        anyDigit = true;
        if (!decimal.digits.empty() || c != '0') decimal.digits += c;
        if (pointSeen) --decimal.exponent;
      } else if (c == '.' && !pointSeen) {
        pointSeen = true;
      } else {
        break;
      }
    }
    return anyDigit;
  }
  // Takes a power of ten ("E" or "D" in either case, a sign, digits) if one
  // comes next: its value, 0 without one. Saturates: a power this large
  // overflows or vanishes whatever the digits, and the text is at most
  // 32,767 characters long.
  std::int64_t takePower() {
    if (!nextIs('E') && !nextIs('e') && !nextIs('D') && !nextIs('d')) return 0;
    take();
    const bool negative = takeSign();
    std::int64_t power = 0;
    for (; !atEnd() && isDigit(text_[at_]); take()) {
      if (power < 1000000) power = power * 10 + (text_[at_] - '0');
    }
    return negative ? -power : power;
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  bool nextIs(char c) const { return !atEnd() && text_[at_] == c; }
  // The character at the place, and what is passed over behind it.
  void take() {
    ++at_;
    while (!atEnd() && isPassedOver(text_[at_])) ++at_;
  }
  static bool isPassedOver(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }

  std::string_view text_;
  std::size_t at_;
};

// The single nearest to `decimal`, rounded once, straight from its digits;
// with `negative`, its negative (never a negative zero).
float singleOf(const Decimal& decimal, bool negative) {
  if (decimal.digits.empty()) return 0.0f;
  // The power of ten of the first digit decides the range.
  const std::int64_t magnitude =
      decimal.exponent + static_cast<std::int64_t>(decimal.digits.size()) - 1;
  if (magnitude > 39) raiseFailure(kOverflow);
  if (magnitude < -60) return 0.0f;
  const std::string text =
      decimal.digits + "e" + std::to_string(decimal.exponent);
  float value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) raiseFailure(kOverflow);
    return 0.0f;  // below the smallest single
  }
  assert(result.ec == std::errc());
  return negative ? -value : value;
}

}  // namespace

float numberValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
    ++at;
  }
  if (at < text.size() && text[at] == '&') {
    return wholeInBase(text.substr(at + 1));
  }
  // A "+" or "-", the digits, then a power of ten.
  NumberScan scan(text, at);
  const bool negative = scan.takeSign();
  Decimal decimal;
  if (!scan.takeDigits(decimal)) return 0.0f;
  decimal.exponent += scan.takePower();
  return singleOf(decimal, negative);
}

void readGroupTable(GroupTable& table, ChannelTable& channels, Steps& steps,
                    std::string* stepLabel) {
  const bool opened = steps.run([&] {
    channels.openChannel(kConfigFile, kConfigChannel, ChannelMode::Input,
                         LineRules::Text);
  });
  if (opened &&
      steps.test([&] { return channels.linesEndInLfOnly(kConfigChannel); })) {
    reportFinding(steps, stepLabel, "grpsift.cfg lines end in LF only",
                  platform::kBadFileMode);
    steps.run([&] { channels.closeChannels({kConfigChannel}); });
    return;
  }
  steps.run([&] { channels.readLine(kConfigChannel, table.countText); });
  steps.assign(table.countText,
               [&] { return std::string(trimStart(table.countText)); });
  steps.assign(table.countText,
               [&] { return std::string(trimEnd(table.countText)); });
  steps.assign(table.groupCount, [&] { return numberValue(table.countText); });

  const float limit = table.groupCount;
  for (float group = 1.0f; group <= limit && group <= kLastGroup;
       group += 1.0f) {
    steps.run([&] { channels.readLine(kConfigChannel, table.lineText); });
    steps.run([&] {
      std::string pattern = trimBoth(table.lineText);
      entryAt(table, group).pattern = std::move(pattern);
    });
    steps.run([&] { channels.readLine(kConfigChannel, table.lineText); });
    steps.run([&] {
      std::string destination = trimBoth(table.lineText);
      entryAt(table, group).destinationFile = std::move(destination);
    });
  }
  steps.run([&] { channels.closeChannels({kConfigChannel}); });
}

void listGroupTable(const GroupTable& table, Console& console,
                    ChannelTable& channels, Steps& steps,
                    const RunOptions& options) {
  steps.run([&] { console.clearScreen(); });
  steps.run([&] { console.printItems({"GRPSIFT.CFG input results..."}); });
  steps.run([&] { console.printItems({""}); });
  if (options.talk) {
    steps.run([&] {
      channels.writeItems(kTalkChannel,
                          {"configuration input results ",
                           numberText(Number::single(table.groupCount))},
                          false);
    });
    steps.run(
        [&] { channels.writeItems(kTalkChannel, {" groups read in"}, true); });
  }

  const float limit = table.groupCount;
  for (float group = 1.0f; group <= limit && group <= kLastGroup;
       group += 1.0f) {
    // Each row and spoken line is printed up to the entry it needs, so that a
    // group past slot 251 leaves the part before its missing entry.
    steps.run([&] {
      console.printItems({Number::single(group), kZoneStep, "*"}, Ending::Stay);
      console.printItems({entryAt(table, group).pattern, "*"});
    });
    steps.run([&] {
      console.printItems({Number::single(group), kZoneStep, "*"}, Ending::Stay);
      console.printItems({entryAt(table, group).destinationFile, "*"});
    });
    if (options.talk) {
      steps.run([&] {
        channels.writeItems(kTalkChannel,
                            {"group ", numberText(Number::single(group)), " "},
                            false);
        channels.writeItems(kTalkChannel, {entryAt(table, group).pattern},
                            true);
      });
      steps.run([&] {
        channels.writeItems(kTalkChannel, {"to be written to "}, false);
        channels.writeItems(kTalkChannel,
                            {entryAt(table, group).destinationFile}, true);
      });
    }
  }

  steps.run([&] { console.printItems({""}); });
  steps.run([&] { console.printItems({"Press any key..."}); });
  if (options.talk) {
    steps.run([&] { channels.writeLine(kTalkChannel, "press any key"); });
  }
  steps.run([&] { console.waitForAnyKey(); });
}

}  // namespace grpsift
