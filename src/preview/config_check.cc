#include "preview/config_check.h"

#include <algorithm>
#include <array>

#include "config/group_table.h"
#include "driver/error_trap.h"
#include "mail/mail_pass.h"
#include "platform/dos_names.h"
#include "preview/display_text.h"
#include "textio/channels.h"
#include "textio/number_text.h"

namespace grpsift {

namespace {

// Patterns and names in a warning are cut to this many columns.
constexpr std::size_t kQuotedColumns = 40;
constexpr std::string_view kWorkFileName = "grpsift.wrk";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// Whether `a` and `b` name the same file while the run sorts: the same file
// now, or the same last name (in any case, as names are matched) in the
// same directory, for a file the run creates ("mail.$$$", "grpsift.wrk") or
// puts in place of the one there now ("mail.dlu").
bool sameFile(platform::Platform& platform, std::string_view a,
              std::string_view b) {
  const auto idA = platform.fileId(a);
  const auto idB = platform.fileId(b);
  if (idA.ok() && idB.ok() && idA.value == idB.value) return true;
  const platform::DosNameParts partsA = platform::splitDosName(a);
  const platform::DosNameParts partsB = platform::splitDosName(b);
  if (!sameIgnoringCase(partsA.last, partsB.last)) return false;
  auto directoryId = [&](std::string_view directory) {
    return platform.fileId(directory.empty() ? "." : directory);
  };
  const auto directoryA = directoryId(partsA.directory);
  const auto directoryB = directoryId(partsB.directory);
  return directoryA.ok() && directoryB.ok() &&
         directoryA.value == directoryB.value;
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += shown(text, kQuotedColumns);
  out += '"';
  return out;
}

std::string codeText(platform::ErrorCode code) {
  return "Code " + numberText(Number::whole(code)) + " " +
         std::string(errorCodeText(code));
}

std::string groupName(std::int64_t group) {
  return "group " + std::to_string(group);
}

std::string destinationWarning(std::int64_t group, std::string_view file,
                               const DestinationCheck& check) {
  const std::string who = groupName(group) + ": ";
  const std::string stays = ": its messages stay in mail.dlu";
  if (check.device) {
    std::string text = who + quoted(file) + " is a device, not a file";
    if (check.openError == platform::kOk)
      return text + ": its messages go to it";
    return text + ", and it cannot be opened (" + codeText(check.openError) +
           ")" + stays;
  }
  if (check.openError == platform::kOk) return {};
  if (!check.heldFile.empty()) {
    return who + quoted(file) + " is " + std::string(check.heldFile) +
           ", which the run holds open while it sorts" + stays;
  }
  switch (check.openError) {
    case platform::kBadFileNameOrNumber:
      return who + "its file name is empty" + stays;
    case platform::kPathNotFound:
      return who + "the directory of " + quoted(file) + " does not exist" +
             stays;
    case platform::kPathFileAccessError:
      return who + quoted(file) +
             " cannot be written (a directory, or no permission)" + stays;
    default:
      return who + quoted(file) + " cannot be opened (" +
             codeText(check.openError) + ")" + stays;
  }
}

}  // namespace

DestinationCheck checkDestination(platform::Platform& platform,
                                  std::string_view name,
                                  std::string_view mailDirectory) {
  DestinationCheck check;
  if (name.empty()) {
    check.openError = platform::kBadFileNameOrNumber;
    return check;
  }
  if (isChannelDeviceName(name)) {
    check.device = true;
    // The console and the screen are always there; a port is the device of
    // the same DOS name.
    const std::string head(name.substr(0, 4));
    if (!sameIgnoringCase(head, "CONS") && !sameIgnoringCase(head, "SCRN")) {
      check.openError = platform.checkWrite(head);
    }
    return check;
  }
  check.device = platform::dosDevice(name, platform::PortMap{}).has_value();
  check.openError = platform.checkWrite(name);
  if (check.openError != platform::kOk || check.device) return check;

  const std::string mailFile = std::string(mailDirectory) + kMailFileName;
  const std::string newMailFile = std::string(mailDirectory) + kNewMailFileName;
  const std::array<std::pair<std::string_view, std::string_view>, 3> held{{
      {mailFile, kMailFileName},
      {newMailFile, kNewMailFileName},
      {kWorkFileName, kWorkFileName},
  }};
  for (const auto& [file, shownName] : held) {
    if (sameFile(platform, name, file)) {
      check.openError = platform::kFileAlreadyOpen;
      check.heldFile = shownName;
      break;
    }
  }
  return check;
}

std::vector<std::string> configWarnings(const ConfigFacts& facts) {
  std::vector<std::string> warnings;
  const GroupTable& groups = *facts.groups;
  const std::int64_t room = GroupTable::kSlots - 1;

  if (facts.configLines >= 0) {
    const std::int64_t read = 1 + 2 * facts.lastGroup;
    if (facts.configLines > read) {
      const std::int64_t unread = facts.configLines - read;
      warnings.push_back("grpsift.cfg: the count line reads " +
                         std::to_string(facts.lastGroup) +
                         (facts.lastGroup == 1 ? " group" : " groups") +
                         ", but the file holds " +
                         std::to_string(facts.configLines) +
                         " lines: the last " + std::to_string(unread) +
                         (unread == 1 ? " is" : " are") + " never read");
    }
  }
  if (facts.lastGroup > room) {
    warnings.push_back(
        "grpsift.cfg: the count line asks for " +
        std::to_string(facts.lastGroup) + " groups, but there is room for " +
        std::to_string(room) + ": groups " + std::to_string(room + 1) + " to " +
        std::to_string(facts.lastGroup) + " catch nothing");
  }

  const std::int64_t last = std::min(facts.lastGroup, room);
  for (std::int64_t group = 1; group <= last; ++group) {
    const GroupEntry& entry = groups.entries[group];
    if (entry.pattern.empty()) {
      warnings.push_back(groupName(group) +
                         ": its pattern is empty: it catches every message "
                         "still undecided at its first header line");
    }
    for (std::int64_t earlier = 1; earlier < group; ++earlier) {
      const std::string& pattern = groups.entries[earlier].pattern;
      if (entry.pattern.find(pattern) == std::string::npos) continue;
      std::string why;
      if (pattern.empty()) {
        why = groupName(earlier) + "'s pattern is empty";
      } else if (pattern == entry.pattern) {
        why = groupName(earlier) + " has the same pattern";
      } else {
        why = groupName(earlier) + "'s pattern " + quoted(pattern) +
              " is contained in its pattern " + quoted(entry.pattern);
      }
      warnings.push_back(groupName(group) + " can never catch a message: " +
                         why + ", and the lower group wins");
      break;
    }
    if (static_cast<std::size_t>(group) < facts.destinations.size()) {
      std::string text = destinationWarning(group, entry.destinationFile,
                                            facts.destinations[group]);
      if (!text.empty()) warnings.push_back(std::move(text));
    }
  }
  return warnings;
}

}  // namespace grpsift
