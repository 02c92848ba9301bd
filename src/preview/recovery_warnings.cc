/*
 * Works out what a run would do with a grpsift.jnl it finds, and tells it in lines of text without
 * changing a file. The questions go from the record to the directory's lock, the mail and then the
 * group files, and the first answer that settles the matter returns. The lock comes before the
 * record's content is judged, because a record in use says nothing about a stopped run.
 */
#include "preview/recovery_warnings.h"

#include "driver/error_trap.h"
#include "textio/recovery_record.h"

namespace grpsift {

namespace {

// The common start of the lines about a pass stopped while sorting; what follows it begins with
// its own punctuation.
constexpr char kLeftBy[] = "grpsift.jnl is left by a run stopped while sorting";

std::string bytes(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

RecoveryWarnings recoveryWarnings(platform::Platform& platform) {
  RecoveryWarnings warnings;
  // Ends the look at the first question the platform cannot answer. No line has been added before,
  // since group lines wait in `files`: a failure at the third group drops the first two.
  auto failed = [&](platform::ErrorCode code, const std::string& what) {
    warnings.interrupted = code == platform::kInterrupted;
    warnings.lines.push_back(what + " cannot be read (" +
                             std::string(errorCodeText(code)) +
                             "): the run reports it, keeps grpsift.jnl and "
                             "sorts nothing");
    warnings.mailLeftAlone = true;
    return warnings;
  };
  RecoveryRecord record;
  const auto found = readRecoveryRecord(platform, record);
  if (!found.ok()) return failed(found.error, kRecoveryRecordName);
  // Without a record the lock is not even asked for, and the result stays empty.
  if (found.value == RecordFound::None) return warnings;
  // A run holds the current directory's lock while its record is in use:
  // what a stopped run would leave is then the live record of one that is
  // sorting, and nothing in it is to be cut back.
  const auto underWay = platform.isDirectoryLocked("");
  if (!underWay.ok()) return failed(underWay.error, "the current directory");
  if (underWay.value) {
    warnings.lines.push_back(
        "grpsift.jnl is in use by a run under way, which holds the current "
        "directory's lock: nothing is cut back, and a run started meanwhile "
        "waits up to 3 seconds for it and sorts nothing while it lasts");
    return warnings;
  }
  if (found.value == RecordFound::Unreadable) {
    warnings.lines.push_back(
        "grpsift.jnl cannot be read: the run reports it, keeps it and sorts "
        "nothing; look at the group files it names, then remove it");
    warnings.mailLeftAlone = true;
    return warnings;
  }
  // A record that names no mail counts as one whose sorting was finished.
  MailState mail = MailState::Replaced;
  if (!record.mail.name.empty()) {
    const auto state = mailStateOf(platform, record.mail);
    if (!state.ok()) return failed(state.error, record.mail.name);
    mail = state.value;
  }
  if (mail == MailState::Replaced) {
    warnings.lines.push_back(
        "grpsift.jnl is left by a run stopped after it sorted: the run "
        "removes it");
    return warnings;
  }
  // Nothing is cut back, but mailLeftAlone stays false: the run still sorts.
  if (mail == MailState::Changed) {
    warnings.lines.push_back(std::string(kLeftBy) +
                             ", but mail.dlu changed since: the run reports "
                             "it, cuts nothing back and removes grpsift.jnl");
    return warnings;
  }
  // One line says what the record is, then one line a group file, so that
  // a record of many files reads as a list, not as the same sentence again.
  std::vector<std::string> files;
  for (const RecordedFile& group : record.groups) {
    const auto plan = planUndo(platform, group);
    if (!plan.ok()) return failed(plan.error, group.name);
    switch (plan.value.undo) {
      // The plan's length is the file's present one: 30 bytes recorded and 61 now give "cut back
      // to 30 bytes, taking out the 31 bytes".
      case Undo::CutBack:
        files.push_back("  " + group.name + ": cut back to " +
                        bytes(group.length) + ", taking out the " +
                        bytes(plan.value.length - group.length) +
                        " that run appended");
        break;
      case Undo::Remove:
        files.push_back("  " + group.name + ": removed, that run made it");
        break;
      case Undo::Changed:
        files.push_back("  " + group.name +
                        ": changed since, left as it is and reported: a "
                        "message may be in it twice");
        break;
      // Adds no line; if this holds for all groups, `files` stays empty and the shorter text below
      // is used.
      case Undo::Nothing:
        break;
    }
  }
  if (files.empty()) {
    warnings.lines.push_back(std::string(kLeftBy) +
                             ": nothing to cut back; the run removes it");
    return warnings;
  }
  warnings.lines.push_back(std::string(kLeftBy) +
                           ": before it sorts, the run takes back what that "
                           "run appended:");
  for (std::string& file : files) warnings.lines.push_back(std::move(file));
  return warnings;
}

}  // namespace grpsift
