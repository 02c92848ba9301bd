// A message is decided while it is read: its leading lines wait in the work
// file until a header line matches a group or the header block ends, then
// the held lines are copied to the destination and the rest streams there.
// Which line decides, and for what, is the SortingDecision's
// (mail/sorting_decision.h); this pass carries its verdicts out over the
// channels, with every failure handled. Nothing of a message is held in
// memory but the current line.
#include "mail/message_sorting_pass.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/group_table.h"
#include "mail/group_matcher.h"
#include "mail/sorting_decision.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

constexpr char kWorkFileName[] = "grpsift.wrk";
constexpr char kSortingLabel[] = "process mail.dlu";
constexpr int kSubscriptOutOfRange = 9;

// Cuts a partly appended message out of its group file again, so that a
// group file holds whole messages only. Armed from the moment the group file
// is open until the message's append is complete (channel 1 closed).
class GroupAppendGuard {
 public:
  explicit GroupAppendGuard(ChannelTable& channels) : channels_(channels) {}
  GroupAppendGuard(const GroupAppendGuard&) = delete;
  GroupAppendGuard& operator=(const GroupAppendGuard&) = delete;

  // Reached armed only while RunStopped unwinds through the pass. The run is
  // ending and its trap must not be entered again, so the cut-back is done
  // without reports. After a signal the platform refuses every operation;
  // these two must still reach the file.
  ~GroupAppendGuard() {
    if (!armed_) return;
    channels_.allowOperationsAfterInterrupt();
    try {
      channels_.closeChannels({kGroupChannel});
    } catch (const Failure&) {
    } catch (const RunStopped&) {
    }
    try {
      channels_.truncateFile(*fileName_, position_);
    } catch (const Failure&) {
    } catch (const RunStopped&) {
    }
  }

  // `fileName` must outlive the guard's armed time.
  void arm(const std::string& fileName, std::int64_t position) {
    fileName_ = &fileName;
    position_ = position;
    armed_ = true;
  }
  void disarm() { armed_ = false; }
  bool armed() const { return armed_; }

  // After a failure: closes the group file and cuts it back, each a step.
  void cutBack(Steps& steps) {
    steps.run([&] { channels_.closeChannels({kGroupChannel}); });
    steps.run([&] { channels_.truncateFile(*fileName_, position_); });
    armed_ = false;
  }

 private:
  ChannelTable& channels_;
  const std::string* fileName_ = nullptr;
  std::int64_t position_ = 0;
  bool armed_ = false;
};

class MessageSortingPass {
 public:
  MessageSortingPass(MailPassContext& context, const GroupTable& groups,
                     float& retainedCount, float& movedCount)
      : context_(context),
        channels_(context.channels),
        steps_(context.steps),
        groups_(groups),
        matcher_(groups),
        decision_(matcher_),
        retainedCount_(retainedCount),
        movedCount_(movedCount),
        mailFile_(context.mailDirectory + kMailFileName),
        newMailFile_(context.mailDirectory + kNewMailFileName),
        append_(context.channels) {}

  void run();

 private:
  // Steps 8 to 13 for CurrentLine; false when the pass must stop.
  bool processLine();
  // The groups numbered past the table's last slot, tested when no earlier
  // group matched: each test fails.
  void testGroupsPastTable();
  bool decideForGroup(const GroupEntry& group);
  bool decideForMailFile();
  bool retain();
  bool copyWorkFile(int target);
  // Empties the work file for the next message (the file created in step 6).
  bool openWorkFile();
  // Closes every channel; with `replace`, "mail.$$$" then takes the place of
  // "mail.dlu", unless finishing the work fails on the way.
  void endWork(bool replace);

  MailPassContext& context_;
  ChannelTable& channels_;
  Steps& steps_;
  const GroupTable& groups_;
  const GroupMatcher matcher_;
  // RoutingFlag and InHeaderBlock: which line decides a message, and where.
  SortingDecision decision_;
  float& retainedCount_;
  float& movedCount_;
  const std::string mailFile_;
  const std::string newMailFile_;

  // Also the line being copied from the work file.
  std::string currentLine_;
  int destinationChannel_ = 0;
  bool workFileCreated_ = false;
  GroupAppendGuard append_;
};

void MessageSortingPass::run() {
  // 1. When "mail.dlu" is missing its mail may wait in "mail.$$$" (a rename
  // after the unfolding pass failed), so "mail.$$$" is opened for output only
  // once "mail.dlu" is open.
  const bool opened = steps_.run([&] {
    channels_.openChannel(mailFile_, kMailInChannel, ChannelMode::Input,
                          LineRules::Mail);
    // What was appended during the unfolding waits for the next run.
    if (context_.appendedFrom >= 0) {
      channels_.limitInput(kMailInChannel, context_.appendedFrom);
    }
  }) && steps_.run([&] {
    channels_.openPrivateChannel(newMailFile_, kMailOutChannel);
  });
  // 2. RoutingFlag and InHeaderBlock start at 0 in decision_.
  retainedCount_ = 0;
  movedCount_ = 0;
  // 3.
  context_.stepLabel = kSortingLabel;
  if (!opened) return endWork(false);
  // 4.
  context_.presentation.announceSortingStart();
  // 5.
  const ReadOutcome first =
      readLineStep(context_, kMailInChannel, currentLine_);
  if (first == ReadOutcome::Failed) return endWork(false);
  bool lineRead = first == ReadOutcome::Read;
  if (lineRead) showReadPosition(context_);
  // 6. Without a work file no message can be held, so none is sorted.
  if (!steps_.run([&] {
        channels_.openPrivateChannel(kWorkFileName, kWorkChannel,
                                     LineRules::Mail);
      })) {
    return endWork(false);
  }
  workFileCreated_ = true;
  // 7 to 15. Every line read is processed, the input's last one included.
  while (lineRead) {
    if (!processLine()) return endWork(false);
    bool atEnd = false;
    if (!steps_.run([&] { atEnd = channels_.atEnd(kMailInChannel); })) {
      return endWork(false);
    }
    if (atEnd) break;
    const ReadOutcome next =
        readLineStep(context_, kMailInChannel, currentLine_);
    if (next == ReadOutcome::Failed) return endWork(false);
    lineRead = next == ReadOutcome::Read;
    if (lineRead) showReadPosition(context_);
  }
  // 16.
  std::int64_t length = 0;
  if (steps_.run([&] { length = channels_.fileLength(kMailInChannel); })) {
    context_.presentation.showProgress(ProgressField::ReadPosition, length);
  }
  // 17. Nothing is invented for input that ends without a decided message's
  // ".": a message still undecided keeps the lines read and stays.
  if (decision_.holdsUndecidedLines() && !retain()) return endWork(false);
  // 18 to 21.
  endWork(true);
}

bool MessageSortingPass::processLine() {
  // The copy of the work file at a decision reads its lines into
  // CurrentLine, so that a long line never has two buffers of its length;
  // the verdict says all that is needed of the line before that.
  const LineVerdict verdict = decision_.line(currentLine_);
  // 8.
  if (verdict.held &&
      !steps_.run([&] { channels_.writeLine(kWorkChannel, currentLine_); })) {
    return false;
  }
  // 10. and 11.
  if (verdict.searched && verdict.decision == Decision::None) {
    testGroupsPastTable();
  }
  switch (verdict.decision) {
    case Decision::Group:
      if (!decideForGroup(groups_.entries[verdict.group])) return false;
      break;
    case Decision::MailFile:
      if (!decideForMailFile()) return false;
      break;
    case Decision::None:
      break;
  }
  // 12. Never after a copy: a line decided on was held.
  if (verdict.toDestination && !steps_.run([&] {
        channels_.writeLine(destinationChannel_, verdict.text);
      })) {
    return false;
  }
  // 13.
  if (verdict.endsMessage) {
    if (verdict.retained) {
      if (!retain()) return false;
    } else if (append_.armed()) {
      // Closing the group file completes the append.
      if (!steps_.run([&] { channels_.closeChannels({kGroupChannel}); })) {
        return false;
      }
      append_.disarm();
    }
    if (!openWorkFile()) return false;
  }
  return true;
}

void MessageSortingPass::testGroupsPastTable() {
  for (std::int64_t i = 0; i < matcher_.groupsPastTable(); ++i) {
    steps_.run([] { raiseFailure(kSubscriptOutOfRange); });
  }
}

bool MessageSortingPass::decideForGroup(const GroupEntry& group) {
  // 10.2
  destinationChannel_ = kGroupChannel;
  std::int64_t start = 0;
  const bool opened = steps_.run([&] {
    channels_.openChannel(group.destinationFile, kGroupChannel,
                          ChannelMode::Append);
  });
  const bool positioned = opened && steps_.run([&] {
    start = channels_.writePosition(kGroupChannel);
  });
  if (!positioned) {
    // A group file that cannot be written (or cut back) keeps its message
    // out: the message stays in the mail file.
    if (opened) {
      steps_.run([&] { channels_.closeChannels({kGroupChannel}); });
    }
    return decideForMailFile();
  }
  append_.arm(group.destinationFile, start);
  // 10.3
  movedCount_ += 1;
  context_.presentation.showProgress(ProgressField::Moved,
                                     static_cast<std::int64_t>(movedCount_));
  return copyWorkFile(kGroupChannel);
}

bool MessageSortingPass::decideForMailFile() {
  // 11.2
  retainedCount_ += 1;
  context_.presentation.announceRetained(retainedCount_);
  destinationChannel_ = kMailOutChannel;
  return copyWorkFile(kMailOutChannel);
}

bool MessageSortingPass::retain() {
  // 13.1: the message was never decided; DestinationChannel stays.
  retainedCount_ += 1;
  context_.presentation.announceRetained(retainedCount_);
  return copyWorkFile(kMailOutChannel);
}

bool MessageSortingPass::copyWorkFile(int target) {
  if (!steps_.run([&] { channels_.closeChannels({kWorkChannel}); })) {
    return false;
  }
  if (!steps_.run([&] {
        channels_.openChannel(kWorkFileName, kWorkChannel, ChannelMode::Input,
                              LineRules::Mail);
      })) {
    return false;
  }
  for (;;) {
    bool atEnd = false;
    if (!steps_.run([&] { atEnd = channels_.atEnd(kWorkChannel); })) {
      return false;
    }
    if (atEnd) break;
    if (readLineStep(context_, kWorkChannel, currentLine_) !=
        ReadOutcome::Read) {
      return false;
    }
    if (!steps_.run([&] { channels_.writeLine(target, currentLine_); })) {
      return false;
    }
  }
  return steps_.run([&] { channels_.closeChannels({kWorkChannel}); });
}

bool MessageSortingPass::openWorkFile() {
  return steps_.run([&] {
    channels_.openChannel(kWorkFileName, kWorkChannel, ChannelMode::Output,
                          LineRules::Mail);
  });
}

void MessageSortingPass::endWork(bool replace) {
  if (append_.armed()) {
    if (replace &&
        steps_.run([&] { channels_.closeChannels({kGroupChannel}); })) {
      append_.disarm();
    } else {
      append_.cutBack(steps_);
      replace = false;
    }
  }
  // The work file's lines have all been copied, or are still in "mail.dlu".
  steps_.run([&] { channels_.closeChannels({kWorkChannel}); });
  std::optional<ReadExtent> read;
  if (replace) read = mailReadExtent(context_);
  steps_.run([&] { channels_.closeChannels({kMailInChannel}); });
  // Closing passes the last buffered bytes to the file: a write like any.
  if (!steps_.run([&] { channels_.closeChannels({kMailOutChannel}); })) {
    replace = false;
  }
  steps_.run([&] { channels_.closeAllChannels(); });
  if (workFileCreated_) {
    steps_.run([&] { channels_.deleteFiles(kWorkFileName); });
  }
  if (!replace) return;
  // When "mail.dlu" may not be replaced it keeps the unfolded mail.
  replaceMailFile(context_, read);
}

}  // namespace

void runMessageSortingPass(MailPassContext& context, const GroupTable& groups,
                           float& retainedCount, float& movedCount) {
  MessageSortingPass(context, groups, retainedCount, movedCount).run();
}

}  // namespace grpsift
