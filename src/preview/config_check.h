// What the preview can tell about "grpsift.cfg" before it reads any mail:
// whether the run could open each group's file, and the warnings about the
// groups.
#ifndef GRPSIFT_PREVIEW_CONFIG_CHECK_H_
#define GRPSIFT_PREVIEW_CONFIG_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace grpsift {

struct GroupTable;

// Whether the run could open a group's file for appending at the moment it
// decides a message for the group. Found without opening or creating
// anything: by the program's device-name rules, Platform::checkWrite, and
// the names of the files the run holds open while it sorts.
struct DestinationCheck {
  // kOk when the open would succeed; otherwise the code it would most likely
  // fail with, and the run then keeps the message in "mail.dlu".
  platform::ErrorCode openError = platform::kOk;
  // A device by the program's rules ("LPT1:", "CONS:", "NUL", ...): the
  // messages are written to it, not to a file.
  bool device = false;
  // The bare DOS name "NUL" (with or without its colon, in any letter
  // case): a device that throws away what is written to it, so the
  // messages are discarded.
  bool discards = false;
  // One of the files the run holds open while it sorts ("mail.dlu",
  // "mail.$$$" or "grpsift.wrk"); openError is then 55. Empty otherwise.
  std::string_view heldFile;
};

// Why the run could not open a group's file, as a clause ("the directory of
// "old/lists.grp" does not exist"); empty when it could.
std::string openProblem(std::string_view file, const DestinationCheck& check);

// A byte-order mark at the start of a text, after its blanks: text saved
// as UTF-8 "with signature" or as UTF-16, whose mark the run takes for
// characters of the line.
enum class ByteOrderMark { None, Utf8, Utf16LittleEndian, Utf16BigEndian };
ByteOrderMark byteOrderMarkAt(std::string_view text);

// `mailDirectory` as the run takes it from "DIR[...]".
DestinationCheck checkDestination(platform::Platform& platform,
                                  std::string_view name,
                                  std::string_view mailDirectory);

// What the warnings are made from.
struct ConfigFacts {
  // Must outlive the facts.
  const GroupTable* groups = nullptr;
  // The groups in use: 1 up to the largest whole number not above the
  // count; those past the table's room have no entry.
  std::int64_t lastGroup = 0;
  // Indexed by group number, for the groups in use that have an entry.
  std::vector<DestinationCheck> destinations;
  // The lines of "grpsift.cfg" as the run reads them; -1 when it could not
  // be read.
  std::int64_t configLines = -1;
};

// The warnings about the count line: a byte-order mark in front of it, a
// count that leaves lines unread, one larger than the groups the file
// holds (each missing line is read as the last one there), one past the
// table's room. Each is one line, however many groups it concerns.
std::vector<std::string> countLineWarnings(const ConfigFacts& facts);

// Group by group, for the groups whose lines are in the file: a byte-order
// mark in front of its pattern or file name, an empty pattern, a group
// that can never catch a message (an earlier group's pattern is the same as
// its own or contained in it, so every header line it would catch goes to
// the earlier group first), and a file the run could not open, that is a
// device, or that is NUL.
std::vector<std::string> groupWarnings(const ConfigFacts& facts);

// countLineWarnings, then groupWarnings.
std::vector<std::string> configWarnings(const ConfigFacts& facts);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_CONFIG_CHECK_H_
