#include "driver/run.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "config/group_table.h"
#include "driver/options.h"
#include "handback/host_hand_back.h"
#include "mail/header_unfolding_pass.h"
#include "mail/mail_pass.h"
#include "mail/message_sorting_pass.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace grpsift {

namespace {

constexpr int kReportRow = 22;
constexpr int kReportColumn = 1;
// The screen a run's panel needs: its columns (80, or 40 with "40COL"), and
// the rows down to the report row (22, where reports stand after the
// hand-back's reset in either form) and the row the report's line end
// leaves the cursor on. A smaller terminal gets plain lines instead.
constexpr int kPanelRows = kReportRow + 1;
constexpr int kPanelColumns = 80;
constexpr int kFortyColumnPanelColumns = 40;

// In place of a step label, what the report line says.
constexpr char kLockRefusedLabel[] = "mail directory locked by another program";
constexpr char kCurrentLockRefusedLabel[] =
    "current directory locked by another program";
constexpr char kMailLfOnlyLabel[] = "mail.dlu lines end in LF only";
constexpr char kMailLinkLabel[] =
    "mail.dlu is a link, name its dir with DIR[...]";
constexpr char kPutBackNotice[] = "mail.$$$ put back as mail.dlu";
constexpr char kRecoveryLabel[] = "grpsift.jnl cut back";
constexpr char kRecordUnreadable[] =
    "grpsift.jnl cannot be read, nothing cut back";
constexpr char kMailChanged[] = " changed since grpsift.jnl, nothing cut back";
// The code of a record that cannot be read: what recovery finds rather than
// what an operation raises.
constexpr int kBadRecordLength = 59;

}  // namespace

Run::Run(platform::Platform& platform, platform::Terminal& terminal,
         std::string commandTail, RunSeams seams)
    : platform_(platform),
      terminal_(terminal),
      tail_(std::move(commandTail)),
      seams_(seams),
      console_(platform, terminal),
      channels_(platform, console_),
      trap_(console_, state_),
      steps_(trap_),
      presentation_(console_, channels_, steps_, state_.options) {}

int Run::execute() {
  int status = 0;
  try {
    status = runSequence();
  } catch (const RunStopped& stop) {
    if (stop.reason == RunStopped::Reason::FatalStop) {
      status = endAfterFatalStop();
    } else {
      status = 128 + stop.signal;
    }
    closeChannelsQuietly();
  }
  console_.present();
  terminal_.restoreTerminal();
  return status;
}

void Run::setTrapValues() {
  state_.errorLimit = seams_.errorLimit;
  state_.reportRow = kReportRow;
  state_.reportColumn = kReportColumn;
  state_.errorCount = 0;
}

// The steps below are numbered as in docs/run-sequence.md; each may fail,
// is then reported by the trap, and the run goes on with the next step.
int Run::runSequence() {
  // 1.
  resetRunState(state_, channels_, steps_);

  // 2. Before the trap is armed and before the screen is cleared: the help
  // text is printed where the shell's cursor stands, below the lines that
  // are already there, so it goes out as a stream.
  if (containsHelp(tail_)) {
    console_.setStreaming(true);
    showHelp(console_, steps_);
    return 0;
  }

  // A screen reader must get TerseMode's lines as one plain stream from its
  // first byte, the clear of step 5 included, so the stream is chosen by the
  // same test that step 6 makes.
  console_.setStreaming(containsOption(tail_, "TERSE"));
  fitScreenToThePanel();

  // 3.
  trap_.arm();

  // 4.
  setTrapValues();

  // 5. Also in TerseMode: the TERSE flag is not read yet.
  steps_.run([&] { console_.clearScreen(); });

  // 6.
  readOptions(tail_, state_, steps_, presentation_);

  // 7.
  state_.groups = GroupTable{};

  // 8. Always from the current directory, never from the mail directory.
  state_.stepLabel = "grpsift.cfg read";
  readGroupTable(state_.groups, channels_, steps_, &state_.stepLabel);

  // 9.
  if (state_.options.debugListing) {
    listGroupTable(state_.groups, console_, channels_, steps_, state_.options);
  }

  // One run at a time in the mail directory and in the current one, from
  // before "mail.dlu" or "grpsift.jnl" is first opened until after the last
  // replace. A run that cannot have both touches no mail file.
  const bool locked = lockRunDirectories();

  // 10.
  state_.stepLabel = "mail file cleanup - mail.dlu";
  const MailFileCleanup mail = cleanUpMailFile(locked);

  // 11. A new file of the program's own. Not when "mail.dlu" could not be
  // opened: a "mail.$$$" left by an earlier run that stopped between
  // deleting "mail.dlu" and renaming may then hold the only copy of the
  // mail.
  state_.stepLabel = "mail file cleanup - mail.$$$";
  if (mail.opened && !mail.leftAlone) {
    steps_.run([&] {
      channels_.openPrivateChannel(state_.mailDirectory + kNewMailFileName,
                                   kMailOutChannel, LineRules::Mail);
    });
  }

  // 12. The panel's clearing wipes what was reported before it (a missing
  // "grpsift.cfg", a "DIR[" without "]", a talk device that did not open),
  // so the last of those reports is shown again once the panel stands. A
  // stream (TerseMode, plain lines) holds it already. Which it is, is asked
  // before the panel is drawn: a screen that is too small from a resize
  // during the drawing goes on in plain lines, but the panel's clearing has
  // wiped the report all the same.
  state_.stepLabel = "mail file cleanup";
  const std::string earlyReport = trap_.lastReport();
  const bool showEarlyReport =
      !earlyReport.empty() && !state_.options.terse && console_.showsScreen();
  presentation_.drawStatusScreen();
  if (showEarlyReport) trap_.showAgain(earlyReport);
  const int failuresBeforePasses = state_.errorCount;

  // 13. In TerseMode the length is not even asked, so a channel that failed
  // to open gives no report here.
  state_.stepLabel = "mail file cleanup - lof";
  if (!state_.options.terse && mail.mayOpen) {
    steps_.run([&] {
      presentation_.showProgress(ProgressField::InputSize,
                                 channels_.fileLength(kMailInChannel));
    });
  }

  // 14. A length that cannot be asked decides nothing: the passes run. Mail
  // left alone goes the empty input's way.
  state_.stepLabel = "mail file cleanup - aft lof";
  const bool emptyInput = mail.leftAlone || steps_.test([&] {
    return channels_.fileLength(kMailInChannel) == 0;
  });
  if (!emptyInput) {
    MailPassContext pass{channels_, steps_, presentation_, state_.mailDirectory,
                         state_.stepLabel};
    pass.workMemoryBound = seams_.workMemoryBound;
    // 15.
    runHeaderUnfoldingPass(pass);
    // The 40-column form's cleanup notice stands on the report row, and its
    // erase blanks the start of the early report; it is shown once more,
    // unless a later report has taken its place.
    if (showEarlyReport && state_.options.fortyColumns &&
        state_.errorCount == failuresBeforePasses) {
      trap_.showAgain(earlyReport);
    }

    // A program that kept "mail.dlu" open for writing may still write to
    // it: nothing is sorted, and it keeps what it writes.
    if (!pass.mailHeldOpen) {
      // 16. Sets the step label "process mail.dlu" itself.
      runMessageSortingPass(pass, state_.groups, state_.retainedCount,
                            state_.movedCount);
      // The last replace is done.
      channels_.unlockDirectory();

      // 17. Whether or not TALK was given.
      presentation_.openTalkChannel(talkDeviceName(tail_, steps_));

      // 18 and 19: the TerseMode lines, then the spoken ones.
      presentation_.reportCounts(state_.movedCount);
    }
  }

  // 20. Both paths meet here.
  channels_.unlockDirectory();
  if (state_.options.noReturn) {
    steps_.run([&] { channels_.closeAllChannels(); });
    return endStatus();
  }

  // 21. Waits for a key.
  presentation_.showFinishNotice();

  // 22. Closes every channel (on the empty-input path 253 and 254).
  resetRunState(state_, channels_, steps_);

  // 23. The report row is 22 from here on, even with "40COL".
  setTrapValues();

  // 24.
  state_.options.terse = containsOption(tail_, "TERSE");
  console_.setStreaming(state_.options.terse);

  // 25.
  trap_.arm();

  // 26 and 27. Without TerseMode the screen stays as the finish notice
  // left it.
  presentation_.showReturning();

  // 28.
  state_.options.talk = containsOption(tail_, "TALK");
  if (state_.options.talk) {
    presentation_.openTalkChannel(talkDeviceName(tail_, steps_));
  }

  // 29.
  presentation_.announceReturn();

  // 30. The host takes over the terminal: show it as it stands first.
  console_.present();
  runHostHandBack(channels_, steps_, platform_, state_.hostDirectory,
                  state_.copyLine);

  // 31. Reached only when the host program could not be started.
  return endStatus();
}

void Run::fitScreenToThePanel() {
  // TerseMode's lines need no screen of any size.
  if (containsOption(tail_, "TERSE")) return;
  const bool forty = containsOption(tail_, "40COL");
  console_.fitScreen(kPanelRows,
                     forty ? kFortyColumnPanelColumns : kPanelColumns);
}

int Run::endStatus() const { return trap_.anyFailure() ? kFailureStatus : 0; }

bool Run::lockRunDirectories() {
  struct Place {
    std::string name;
    const char* refusedLabel;
    std::optional<platform::FileId> id;
  };
  std::vector<Place> places;
  places.push_back({state_.mailDirectory, kLockRefusedLabel, std::nullopt});
  // The current directory holds the run's own files ("grpsift.jnl",
  // "grpsift.wrk", group files of bare names): two runs there with
  // different mail directories must not meet either. It is locked once when
  // it is the mail directory, however that was spelled: a second lock of
  // the same directory would be refused by the first.
  if (!state_.mailDirectory.empty()) {
    places.push_back({"", kCurrentLockRefusedLabel, std::nullopt});
    for (Place& place : places) place.id = channels_.directoryId(place.name);
    if (places[0].id && places[1].id && *places[0].id == *places[1].id) {
      places.pop_back();
    }
  }
  // One order for every run, by identity, so that a run whose mail
  // directory is another's current one and whose current directory is the
  // other's mail directory never holds one lock while the other holds the
  // second, each waiting for the other. One that cannot be looked at (it
  // is likely missing, and locks nothing) comes last.
  auto before = [](const Place& a, const Place& b) {
    if (!a.id || !b.id) return a.id.has_value() && !b.id.has_value();
    return std::pair(a.id->device, a.id->inode) <
           std::pair(b.id->device, b.id->inode);
  };
  std::stable_sort(places.begin(), places.end(), before);
  for (const Place& place : places) {
    state_.stepLabel = place.refusedLabel;
    const bool locked = steps_.run([&] {
      channels_.lockDirectory(place.name, seams_.lockWaitMilliseconds);
    });
    if (!locked) {
      // Another run may be waiting for the lock taken first.
      channels_.unlockDirectory();
      return false;
    }
  }
  return true;
}

Run::MailFileCleanup Run::cleanUpMailFile(bool locked) {
  MailFileCleanup mail;
  // A "mail.dlu" that is a symbolic link is not followed: the run would
  // sort the file it leads to, which would keep every message, and put a
  // file of its own in the link's place; run by root, it would read, and
  // copy into group files, whatever file another user's link names. The
  // user names the real directory instead. Nothing is put back or opened.
  const bool isLink = locked && steps_.test([&] {
    return channels_.isLink(state_.mailDirectory + kMailFileName);
  });
  if (isLink) {
    reportFinding(steps_, &state_.stepLabel, kMailLinkLabel,
                  platform::kPathFileAccessError);
  }
  const bool reachable = locked && !isLink;
  if (reachable) putBackNewMailFile();
  // A sorting pass stopped before its replace is taken back before anything
  // is sorted again.
  mail.mayOpen = reachable && recoverInterruptedSort();
  mail.opened = mail.mayOpen && steps_.run([&] {
    channels_.openChannel(state_.mailDirectory + kMailFileName, kMailInChannel,
                          ChannelMode::Input, LineRules::Mail);
  });
  // A file of LF line ends would be read as one line: one huge message.
  const bool lfOnly = mail.opened && steps_.test([&] {
    return channels_.linesEndInLfOnly(kMailInChannel);
  });
  if (lfOnly) {
    reportFinding(steps_, &state_.stepLabel, kMailLfOnlyLabel,
                  platform::kBadFileMode);
  }
  mail.leftAlone = !mail.mayOpen || lfOnly;
  return mail;
}

void Run::putBackNewMailFile() {
  const std::string mailFile = state_.mailDirectory + kMailFileName;
  const std::string newMailFile = state_.mailDirectory + kNewMailFileName;
  const bool orphaned = steps_.test([&] {
    return !channels_.fileExists(mailFile);
  }) && steps_.test([&] { return channels_.fileExists(newMailFile); });
  // Renamed, never replacing: a download may just have made a new one.
  if (orphaned &&
      steps_.run([&] { channels_.renameFile(newMailFile, mailFile); })) {
    trap_.showNotice(kPutBackNotice);
  }
}

bool Run::recoverInterruptedSort() {
  std::string label = std::move(state_.stepLabel);
  state_.stepLabel = kRecoveryLabel;
  const bool recovered = [&] {
    RecoveryRecord record;
    RecordFound found = RecordFound::None;
    if (!steps_.run([&] { found = channels_.findRecoveryRecord(record); })) {
      return false;
    }
    if (found == RecordFound::None) return true;
    if (found == RecordFound::Unreadable) {
      reportFinding(steps_, &state_.stepLabel, kRecordUnreadable,
                    kBadRecordLength);
      return false;
    }
    // A record whose first line was cut short names no file: nothing was
    // appended under it.
    MailState mail = MailState::Replaced;
    if (!record.mail.name.empty() && !steps_.assign(mail, [&] {
          return channels_.mailStateOf(record.mail);
        })) {
      return false;
    }
    UndoneAppends undone;
    if (mail == MailState::Unchanged) {
      const bool undoneAll =
          steps_.run([&] { channels_.undoAppends(record, undone); });
      reportChangedGroupFiles(steps_, &state_.stepLabel, undone);
      if (!undoneAll) return false;
    } else if (mail == MailState::Changed) {
      reportFinding(steps_, &state_.stepLabel,
                    std::string(kMailFileName) + kMailChanged,
                    platform::kPathFileAccessError);
    }
    if (!steps_.run([&] { channels_.deleteRecoveryRecord(); })) return false;
    if (undone.cutBack > 0) {
      trap_.showNotice("grpsift.jnl: " + std::to_string(undone.cutBack) +
                       (undone.cutBack == 1 ? " group file" : " group files") +
                       " cut back");
    }
    return true;
  }();
  state_.stepLabel = std::move(label);
  return recovered;
}

int Run::endAfterFatalStop() {
  // Nothing more of the run is carried out: no count lines, no notice, no
  // hand-back, no file deleted or renamed.
  std::string message = "No RESUME";
  if (!trap_.stopPlace().empty()) message += " in " + trap_.stopPlace();
  try {
    console_.printItems({message});
    if (terminal_.interactive()) {
      console_.printItems({"Hit any key to return to system"});
      // Keys typed before the prompt shows are dropped, not one typed
      // right after it.
      terminal_.flushKeys();
      console_.present();
      console_.waitForAnyKey();
    }
  } catch (const Failure&) {
    // The trap has ended; the exit status still tells of the stop.
  } catch (const RunStopped& stop) {
    return 128 + stop.signal;
  }
  return kFatalStopStatus;
}

void Run::closeChannelsQuietly() {
  try {
    channels_.closeAllChannels();
  } catch (const Failure&) {
    // Past the end of the run there is no report line left to show it on.
  } catch (const RunStopped&) {
    // Already ending.
  }
}

}  // namespace grpsift
