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
#include "textio/recovery_record.h"

namespace grpsift {

namespace {

// Patterns and names in a warning are cut to this many columns.
constexpr std::size_t kQuotedColumns = 40;
// Has no directory before it: checkDestination compares it as a file of the current directory,
// whereas the two mail file names get mailDirectory in front.
constexpr std::string_view kWorkFileName = "grpsift.wrk";

// Only A to Z change; any other byte, those above 127 included, comes back as it is, whatever the
// locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes its length from `a` alone and would read
  // past the end of a shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// Whether `a` and `b` name the same file while the run sorts: the same file
// now, or the same last name (in any case, as names are matched) in the
// same directory, for a file the run creates ("mail.$$$", "grpsift.wrk",
// "grpsift.jnl") or puts in place of the one there now ("mail.dlu").
bool sameFile(platform::Platform& platform, std::string_view a,
              std::string_view b) {
  const auto idA = platform.fileId(a);
  const auto idB = platform.fileId(b);
  // Equal ids settle it even when the names differ. A failed id proves nothing, so the names
  // decide from here on.
  if (idA.ok() && idB.ok() && idA.value == idB.value) return true;
  const platform::DosNameParts partsA = platform::splitDosName(a);
  const platform::DosNameParts partsB = platform::splitDosName(b);
  if (!sameIgnoringCase(partsA.last, partsB.last)) return false;
  auto directoryId = [&](std::string_view directory) {
    // A bare name has an empty directory part, which stands for the current directory: "mail.dlu"
    // and "./mail.dlu" should meet here.
    return platform.fileId(directory.empty() ? "." : directory);
  };
  const auto directoryA = directoryId(partsA.directory);
  const auto directoryB = directoryId(partsB.directory);
  // A directory without an id counts as a different one, so the answer is then no.
  return directoryA.ok() && directoryB.ok() &&
         directoryA.value == directoryB.value;
}

// The cut applies to the text alone; the quote marks come on top of kQuotedColumns.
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

// Only exactly 1 takes the singular, so a count of 0 reads "0 groups".
std::string plural(std::int64_t count, std::string_view one,
                   std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

// An empty result means there is nothing to warn about. The order matters: a discarding device is
// also a device that opens, so the second test would hide the first if it came earlier. A device
// that cannot be opened passes both and is worded by openProblem.
std::string destinationWarning(std::int64_t group, std::string_view file,
                               const DestinationCheck& check) {
  const std::string who = groupName(group) + ": ";
  if (check.discards) {
    return who + quoted(file) +
           " is the device that throws away whatever is written to it: its "
           "messages are discarded";
  }
  if (check.device && check.openError == platform::kOk) {
    return who + quoted(file) +
           " is a device, not a file: its messages go to it";
  }
  const std::string problem = openProblem(file, check);
  if (problem.empty()) return {};
  return who + problem + ": its messages stay in mail.dlu";
}

std::string_view markName(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8:
      return "a UTF-8 byte-order mark (the bytes EF BB BF)";
    case ByteOrderMark::Utf16LittleEndian:
      return "a UTF-16 byte-order mark (the bytes FF FE)";
    case ByteOrderMark::Utf16BigEndian:
      return "a UTF-16 byte-order mark (the bytes FE FF)";
    case ByteOrderMark::None:
      break;
  }
  return {};
}

std::size_t markSize(ByteOrderMark mark) {
  return mark == ByteOrderMark::Utf8 ? 3 : mark == ByteOrderMark::None ? 0 : 2;
}

// The count line of a file saved with a mark: the mark stands before the
// number, so the count reads 0.
std::string countMarkWarning(const ConfigFacts& facts, ByteOrderMark mark) {
  std::string text =
      "grpsift.cfg: line 1 begins with " + std::string(markName(mark));
  if (mark == ByteOrderMark::Utf8) {
    text += ", which the run reads as part of the line";
  } else {
    text +=
        ": the file is UTF-16 text, two bytes to a character, and the run "
        "reads it byte by byte";
  }
  text +=
      ": the count line reads " + plural(facts.lastGroup, "group", "groups");
  // What is left after the count line and two lines for each group counted. With 5 lines and a
  // count of 0 that is 5 - 1 - 0 = 4 lines never read; zero or less adds nothing to the text.
  const std::int64_t unread = facts.configLines - 1 - 2 * facts.lastGroup;
  if (unread == 1) text += ", so the line after it is never read";
  if (unread > 1) {
    text +=
        ", so the " + std::to_string(unread) + " lines after it are never read";
  }
  return text + "; save it without the mark, as plain text";
}

// A count larger than the groups the file holds: every line read past the
// end leaves the text of the last line read, which so becomes the pattern
// and the file of the groups that are missing.
std::string shortFileWarning(const ConfigFacts& facts) {
  const std::int64_t room = GroupTable::kSlots - 1;
  const std::int64_t whole = (facts.configLines - 1) / 2;
  const bool patternOnly = (facts.configLines - 1) % 2 == 1;
  std::string text =
      "grpsift.cfg: the count line reads " +
      plural(facts.lastGroup, "group", "groups") + ", but the file holds " +
      plural(facts.configLines, "line", "lines") + ", enough for " +
      (whole == 0 ? std::string("no group") : plural(whole, "group", "groups"));
  if (patternOnly) text += " and the pattern of " + groupName(whole + 1);
  // The entry after the last whole group is read next, and the table has no slot for it beyond
  // `room`.
  if (whole + 1 > room) return text;

  const GroupEntry& next = facts.groups->entries[whole + 1];
  const std::string& last = patternOnly ? next.destinationFile : next.pattern;
  const std::string it = last.empty() ? "empty" : quoted(last);
  text += ": the run reads each missing line as ";
  text += last.empty() ? "empty" : "the last line there, " + it;
  const char* joint = ", so ";
  if (patternOnly) {
    text += joint + groupName(whole + 1) + "'s file name is " + it;
    joint = ", and ";
  }
  // The first group with neither line in the file: 3 in the example, giving "groups 3 to 5". The
  // end is capped at `room`, as later groups have no entry. With a count of 2 instead, first is 3
  // and end is 2, and neither branch below adds anything.
  const std::int64_t first = whole + (patternOnly ? 2 : 1);
  const std::int64_t end = std::min(facts.lastGroup, room);
  if (first == end) {
    text += joint + groupName(first) + "'s pattern and file name are " + it;
  } else if (first < end) {
    text += joint + std::string("the patterns and file names of groups ") +
            std::to_string(first) + " to " + std::to_string(end) + " are " + it;
  }
  return text;
}

// The count line against the lines of the file; empty when they agree.
std::string lineCountWarning(const ConfigFacts& facts) {
  const ByteOrderMark mark = byteOrderMarkAt(facts.groups->countText);
  // Tested before the line counts are compared: the mark is what spoils the count, so a plain
  // mismatch message would name the symptom and not the cause.
  if (mark != ByteOrderMark::None) return countMarkWarning(facts, mark);
  const std::int64_t read = 1 + 2 * facts.lastGroup;
  if (facts.configLines > read) {
    const std::int64_t unread = facts.configLines - read;
    return "grpsift.cfg: the count line reads " +
           plural(facts.lastGroup, "group", "groups") +
           ", but the file holds " + std::to_string(facts.configLines) +
           " lines: the last " + std::to_string(unread) +
           (unread == 1 ? " is" : " are") + " never read";
  }
  // An empty file gets no warning here, which also keeps configLines - 1 in shortFileWarning from
  // going below zero.
  if (facts.configLines >= 1 && facts.configLines < read) {
    return shortFileWarning(facts);
  }
  return {};
}

// Whether the group's pattern line, or its file name line, is in the file.
bool patternLineInFile(const ConfigFacts& facts, std::int64_t group) {
  return facts.configLines >= 2 * group;
}

bool fileLineInFile(const ConfigFacts& facts, std::int64_t group) {
  return facts.configLines >= 2 * group + 1;
}

void addMarkWarnings(const ConfigFacts& facts, std::int64_t group,
                     std::vector<std::string>& warnings) {
  const GroupEntry& entry = facts.groups->entries[group];
  const std::string who = groupName(group) + ": its ";
  const std::string where = " on line ";
  const ByteOrderMark patternMark = byteOrderMarkAt(entry.pattern);
  if (patternMark != ByteOrderMark::None) {
    warnings.push_back(who + "pattern" + where + std::to_string(2 * group) +
                       " begins with " + std::string(markName(patternMark)) +
                       ", which stays part of the pattern: it can match only "
                       "a header line that holds the mark too");
  }
  const ByteOrderMark fileMark = byteOrderMarkAt(entry.destinationFile);
  // A file name line that is missing holds the text of an earlier line, so a mark found in it
  // would be reported for a line that does not exist.
  if (fileMark != ByteOrderMark::None && fileLineInFile(facts, group)) {
    const std::string_view name =
        std::string_view(entry.destinationFile).substr(markSize(fileMark));
    warnings.push_back(who + "file name" + where +
                       std::to_string(2 * group + 1) + " begins with " +
                       std::string(markName(fileMark)) +
                       ", which stays part of the name: its messages go to "
                       "a file whose name begins with the mark, not to " +
                       quoted(name));
  }
}

// Why `group` can never catch a message, if it cannot: the first earlier
// group whose pattern is contained in its own.
std::string shadowWarning(const GroupTable& groups, std::int64_t group) {
  const std::string& own = groups.entries[group].pattern;
  for (std::int64_t earlier = 1; earlier < group; ++earlier) {
    const std::string& pattern = groups.entries[earlier].pattern;
    // An empty pattern is found in every string, so it shadows all later groups; equal patterns
    // are found too. An earlier "news" shadows "newsletter", since a line holding the longer text
    // holds the shorter one, but not the other way round.
    if (own.find(pattern) == std::string::npos) continue;
    std::string why;
    // Asked before equality, so that two empty patterns are explained by the emptiness.
    if (pattern.empty()) {
      why = groupName(earlier) + "'s pattern is empty";
    } else if (pattern == own) {
      why = groupName(earlier) + " has the same pattern";
    } else {
      why = groupName(earlier) + "'s pattern " + quoted(pattern) +
            " is contained in its pattern " + quoted(own);
    }
    return groupName(group) + " can never catch a message: " + why +
           ", and the lower group wins";
  }
  return {};
}

}  // namespace

// Settles the cases in turn and returns at the first that applies: empty name, channel device,
// then DOS device or a name that cannot be written. Only a plain file that can be written is
// compared with the files the run holds.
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
  check.discards =
      check.device && check.openError == platform::kOk &&
      (sameIgnoringCase(name, "NUL") || sameIgnoringCase(name, "NUL:"));
  // Leaving here also keeps an error already found from being replaced by kFileAlreadyOpen below.
  if (check.openError != platform::kOk || check.device) return check;

  // Nothing is put between the two parts, so mailDirectory must be empty or end with its
  // separator.
  const std::string mailFile = std::string(mailDirectory) + kMailFileName;
  const std::string newMailFile = std::string(mailDirectory) + kNewMailFileName;
  // The pairs only view their strings, so mailFile and newMailFile must live as long as the array.
  // The second of each pair views a constant, never those locals, so what goes into heldFile does
  // not depend on them.
  const std::array<std::pair<std::string_view, std::string_view>, 4> held{{
      {mailFile, kMailFileName},
      {newMailFile, kNewMailFileName},
      {kWorkFileName, kWorkFileName},
      {kRecoveryRecordName, kRecoveryRecordName},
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

std::string openProblem(std::string_view file, const DestinationCheck& check) {
  if (check.openError == platform::kOk) return {};
  if (check.device) {
    return quoted(file) +
           " is a device, not a file, and it cannot be opened (" +
           codeText(check.openError) + ")";
  }
  // Comes before the switch, where kFileAlreadyOpen has no case and would get the general wording
  // without the name of the held file.
  if (!check.heldFile.empty()) {
    return quoted(file) + " is " + std::string(check.heldFile) +
           ", which the run holds open while it sorts";
  }
  switch (check.openError) {
    case platform::kBadFileNameOrNumber:
      return "its file name is empty";
    case platform::kPathNotFound:
      return "the directory of " + quoted(file) + " does not exist";
    case platform::kPathFileAccessError:
      return quoted(file) +
             " cannot be written (a directory, or no permission)";
    default:
      return quoted(file) + " cannot be opened (" + codeText(check.openError) +
             ")";
  }
}

ByteOrderMark byteOrderMarkAt(std::string_view text) {
  // Leading spaces are skipped, but not tabs; text that is empty or all spaces has no mark.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return ByteOrderMark::None;
  text.remove_prefix(first);
  if (text.starts_with("\xEF\xBB\xBF")) return ByteOrderMark::Utf8;
  if (text.starts_with("\xFF\xFE")) return ByteOrderMark::Utf16LittleEndian;
  if (text.starts_with("\xFE\xFF")) return ByteOrderMark::Utf16BigEndian;
  return ByteOrderMark::None;
}

std::vector<std::string> countLineWarnings(const ConfigFacts& facts) {
  std::vector<std::string> warnings;
  // A negative configLines switches off the comparison with the file's length, here and in
  // groupWarnings.
  if (facts.configLines >= 0) {
    std::string text = lineCountWarning(facts);
    if (!text.empty()) warnings.push_back(std::move(text));
  }
  const std::int64_t room = GroupTable::kSlots - 1;
  // Independent of the warning above, so one count can earn both. Groups are numbered from 1,
  // which leaves one slot fewer than kSlots for them.
  if (facts.lastGroup > room) {
    warnings.push_back(
        "grpsift.cfg: the count line asks for " +
        std::to_string(facts.lastGroup) + " groups, but there is room for " +
        std::to_string(room) + ": groups " + std::to_string(room + 1) + " to " +
        std::to_string(facts.lastGroup) + " catch nothing");
  }
  return warnings;
}

std::vector<std::string> groupWarnings(const ConfigFacts& facts) {
  std::vector<std::string> warnings;
  const GroupTable& groups = *facts.groups;
  const std::int64_t last =
      std::min<std::int64_t>(facts.lastGroup, GroupTable::kSlots - 1);
  for (std::int64_t group = 1; group <= last; ++group) {
    // A group made of lines read past the end is said by the count line's
    // warning, once.
    if (facts.configLines >= 0 && !patternLineInFile(facts, group)) break;
    addMarkWarnings(facts, group, warnings);
    if (groups.entries[group].pattern.empty()) {
      warnings.push_back(groupName(group) +
                         ": its pattern is empty: it catches every message "
                         "still undecided at its first header line");
    }
    if (std::string text = shadowWarning(groups, group); !text.empty()) {
      warnings.push_back(std::move(text));
    }
    // destinations is indexed by group number, so element 0 is not looked at here; a group beyond
    // its end simply gets no destination warning.
    if (static_cast<std::size_t>(group) < facts.destinations.size()) {
      std::string text =
          destinationWarning(group, groups.entries[group].destinationFile,
                             facts.destinations[group]);
      if (!text.empty()) warnings.push_back(std::move(text));
    }
  }
  return warnings;
}

std::vector<std::string> configWarnings(const ConfigFacts& facts) {
  std::vector<std::string> warnings = countLineWarnings(facts);
  for (std::string& warning : groupWarnings(facts)) {
    warnings.push_back(std::move(warning));
  }
  return warnings;
}

}  // namespace grpsift
