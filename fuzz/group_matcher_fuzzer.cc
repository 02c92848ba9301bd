// The one-scan group matcher against the search it stands for: the groups
// tested one by one in table order, the first whose pattern occurs in the
// line winning.
//
// Input: a flag byte (bit 0: the automaton with per-state edges instead of
// one table; bit 1: every byte but the separators turned into one of
// "ab \t", so that patterns overlap and occur often; bit 2, without bit 1:
// into one of the 32 bytes from "a" on, so that they begin with many
// different bytes and still occur), the group count's whole part and its
// fraction (a byte each), then the patterns separated by 0xFF bytes, the
// last piece being the lines, separated by LF. Groups past the patterns
// given take them again from the first, so duplicates occur; two 0xFF in a
// row give an empty pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/group_table.h"
#include "fuzz_support.h"
#include "mail/group_matcher.h"

namespace grpsift::fuzzing {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// The group-by-group search.
int linearSearch(const GroupTable& groups, std::int64_t lastGroup,
                 std::string_view line) {
  for (std::int64_t group = 1; group <= lastGroup; ++group) {
    if (group >= GroupTable::kSlots) return 0;  // no entry: matches nothing
    if (line.find(groups.entries[group].pattern) != std::string_view::npos) {
      return static_cast<int>(group);
    }
  }
  return 0;
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  ByteSource input(data, size);
  const std::uint8_t flags = input.next();
  const std::uint8_t whole = input.next();
  const std::uint8_t fraction = input.next();
  std::string rest(input.rest());
  if (flags & 2) {
    for (char& c : rest) {
      if (c != '\xff' && c != '\n')
        c = "ab \t"[static_cast<unsigned char>(c) & 3];
    }
  } else if (flags & 4) {
    for (char& c : rest) {
      if (c != '\xff' && c != '\n')
        c = static_cast<char>('a' + (static_cast<unsigned char>(c) & 31));
    }
  }
  const std::vector<std::string> pieces = split(rest, '\xff');
  const std::vector<std::string> patterns(pieces.begin(), pieces.end() - 1);
  const std::vector<std::string> lines = split(pieces.back(), '\n');

  GroupTable groups;
  groups.groupCount = static_cast<float>(whole) + fraction / 256.0f;
  if (!patterns.empty()) {
    for (int slot = 1; slot < GroupTable::kSlots; ++slot) {
      groups.entries[slot].pattern =
          patterns[static_cast<std::size_t>(slot - 1) % patterns.size()];
    }
  }
  const GroupMatcher matcher(groups,
                             (flags & 1) ? 0 : GroupMatcher::kDenseLimit);
  const std::int64_t lastGroup = whole;
  require(matcher.lastGroup() == lastGroup, "the groups in use");
  require(matcher.groupsPastTable() == (lastGroup > 251 ? lastGroup - 251 : 0),
          "the groups past the table");
  for (const std::string& line : lines) {
    const int expected = linearSearch(groups, matcher.lastGroup(), line);
    require(matcher.firstGroupIn(line) == expected,
            "the group of the search one by one");
    // The same line in pieces of 1 to 4 bytes, cut by its own bytes, as a
    // line longer than the read buffer is matched.
    GroupMatcher::Scan scan;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t piece = 1 + static_cast<unsigned char>(line[at]) % 4;
      matcher.scanPiece(scan, std::string_view(line).substr(at, piece));
      at += piece;
    }
    require(matcher.groupOf(scan) == expected, "the same group in pieces");
  }
  return 0;
}
