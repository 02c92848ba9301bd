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
  // One of the files the run holds open while it sorts ("mail.dlu",
  // "mail.$$$" or "grpsift.wrk"); openError is then 55. Empty otherwise.
  std::string_view heldFile;
};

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

// One line per warning, in this order: the count line against the file's
// length and the table's room, then group by group an empty pattern, a
// group that can never catch a message (an earlier group's pattern is the
// same as its own or contained in it, so every header line it would catch
// goes to the earlier group first), and a file the run could not open or
// that is a device.
std::vector<std::string> configWarnings(const ConfigFacts& facts);

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_CONFIG_CHECK_H_
