// A message is decided while it is read: its leading lines wait in the work
// file (mail/work_file.h: in memory while they are few) until a header line
// matches a group or the header block ends, then the held lines are copied
// to the destination and the rest of the message, up to and including its
// "." line, is copied there in spans straight from the read buffer
// (mail/decided_span.h). Which line decides, and for what, is the
// SortingDecision's (mail/sorting_decision.h); this pass carries its
// verdicts out over the channels, with every failure handled.
//
// Group files stay open for the whole pass, each with a buffer of its own
// (textio/kept_appends.h), and each message becomes whole in its file at its
// "." line; a pass that ends without replacing "mail.dlu" takes back every
// message it appended, as its recovery record names the group files.
// Devices named as group files are opened on channel 1 for each message, as
// they cannot be kept or cut back.
#include "mail/message_sorting_pass.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/group_table.h"
#include "mail/decided_span.h"
#include "mail/group_matcher.h"
#include "mail/sorting_decision.h"
#include "mail/work_file.h"
#include "platform/platform.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"
#include "textio/line_reader.h"

namespace grpsift {
namespace {

constexpr char kSortingLabel[] = "process mail.dlu";
constexpr int kSubscriptOutOfRange = 9;
constexpr std::string_view kCrLf = "\r\n";

// Takes back what the pass appended when the run is stopped (RunStopped) in
// the middle of it: every group file goes back to its length before the
// pass, as the recovery record names it, and a device on channel 1 is
// closed. Nothing is cut once "mail.dlu" was replaced. Armed from the start
// of the pass until it ends its work.
class TakeBackGuard {
 public:
  explicit TakeBackGuard(ChannelTable& channels) : channels_(channels) {}
  TakeBackGuard(const TakeBackGuard&) = delete;
  TakeBackGuard& operator=(const TakeBackGuard&) = delete;

  // Reached armed only while RunStopped unwinds through the pass. The run is
  // ending and its trap must not be entered again, so the take-back is done
  // without reports; where it fails, the record stays for the next run.
  // After a signal the platform refuses every operation; these must still
  // reach the files.
  ~TakeBackGuard() {
    if (!armed_) return;
    channels_.allowOperationsAfterInterrupt();
    try {
      UndoneAppends undone;
      channels_.takeBackKeptAppends(undone);
    } catch (const Failure&) {
    } catch (const RunStopped&) {
    }
    try {
      channels_.closeChannels({kGroupChannel});
    } catch (const Failure&) {
    } catch (const RunStopped&) {
    }
  }

  void arm() { armed_ = true; }
  void disarm() { armed_ = false; }

 private:
  ChannelTable& channels_;
  bool armed_ = false;
};

// The first held lines of an undecided message while they stand in the read
// buffer just as they are held, each ended by its CR LF: known by where they
// lie in the mail file, so that a message decided before the buffer moves
// (nearly every message) is copied straight from the buffer, its lines never
// copied into the work file. A line that ends otherwise, the next move of the
// buffer, and held lines past the work file's memory bound (which bounds them
// here as well, so that a run with a small bound spills as it did) send them
// on to the work file, which holds the rest of the message.
class HeldInBuffer {
 public:
  bool empty() const { return length_ == 0; }
  std::size_t length() const { return length_; }
  // Whether the line at `offset` follows the lines held here (or none is).
  bool follows(std::int64_t offset) const {
    return empty() || offset == from_ + static_cast<std::int64_t>(length_);
  }
  // The `length` bytes at `offset`, a line and its CR LF, which follows().
  void add([[maybe_unused]] const LineReader& reader, std::int64_t offset,
           std::size_t length) {
    assert(follows(offset));
    if (empty()) {
      from_ = offset;
#ifndef NDEBUG
      moves_ = reader.bufferMoves();
#endif
    }
    length_ += length;
  }
  // The bytes held, from the read buffer.
  std::string_view bytes(const LineReader& reader) const {
    assert(empty() || reader.bufferMoves() == moves_);
    return reader.bytesAt(from_).substr(0, length_);
  }
  void clear() { length_ = 0; }

 private:
  std::int64_t from_ = 0;
  std::size_t length_ = 0;
#ifndef NDEBUG
  // The reader's count of buffer moves when the lines began, for the checks
  // only.
  std::uint64_t moves_ = 0;
#endif
};

// Where a decided message goes: a numbered channel (254, or 1 for a device
// named as a group file) or a kept group file.
struct Destination {
  int channel = 0;
  int kept = -1;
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
        work_(context.channels, context.workMemoryBound),
        keptGroups_(static_cast<std::size_t>(matcher_.lastGroup() + 1), -1),
        guard_(context.channels) {}

  void run();

 private:
  enum class Got { Line, Long, End, Failed };

  // The next line of an undecided message into `line`, a view of the
  // window, taken; whether CR LF ended it in `crLf`; Long for a line longer
  // than the window.
  Got nextLine(std::string_view& line, bool& crLf);
  // Steps 1 to 6; false when the pass must stop.
  bool start();
  // Steps 7 to 15, up to the end of the input; false when the pass must
  // stop.
  bool sortLines();
  // Steps 8 to 13 for one line of an undecided message; false when the pass
  // must stop.
  bool processLine(std::string_view line, bool crLf);
  // 8: the line held, in place in the read buffer while it can be.
  bool holdLine(std::string_view line, bool crLf);
  // The held lines still in the read buffer go to the work file: before the
  // buffer moves, or a line is held there.
  bool moveHeldToWorkFile();
  // The same for a line longer than the window, held and judged in pieces
  // as it is read, never whole.
  bool processLongLine();
  // Steps 10 to 13, the line held.
  bool carryOut(const LineVerdict& verdict);
  // The rest of a decided message, up to and including its "." line or to
  // the end of the input; false when the pass must stop.
  bool copyDecided();
  // The "." line has passed: the message is whole at its destination.
  bool endMessage();
  // The groups numbered past the table's last slot, tested when no earlier
  // group matched: each test fails.
  void testGroupsPastTable();
  // With `restFollows`: the message goes on after the line that decided
  // it, and its rest is copied next (copyDecided).
  bool decideForGroup(int group, bool restFollows);
  bool decideForMailFile(bool restFollows);
  bool retain();
  // The held lines, to `target`. Those that stand in the read buffer in
  // front of the rest of the message, when that follows, go out with its
  // first span instead, in one piece (heldBeforeRest_).
  bool copyWorkFile(const Destination& target, bool restFollows);
  // The held lines go, for the next message.
  void clearHeld();
  void put(const Destination& target, std::string_view bytes);
  bool readMore();
  void showReadPosition();
  // Closes every channel; with `replace`, "mail.$$$" then takes the place of
  // "mail.dlu", unless finishing the work fails on the way. Without the
  // replace, what was appended to group files is taken back.
  void endWork(bool replace);
  // Every group file back to its length before the pass (ChannelTable::
  // takeBackKeptAppends), a file changed since reported; once.
  void takeBack();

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

  LineReader* reader_ = nullptr;
  // The held lines: those still in the read buffer, or the work file's.
  HeldInBuffer inBuffer_;
  // The message is decided, and its held lines in the read buffer, right
  // in front of the window, are still to go out with its rest.
  bool heldBeforeRest_ = false;
  WorkFile work_;
  // DestinationChannel.
  Destination destination_;
  DecidedSpan span_;
  // The handle of each group's kept file, -1 until it is opened.
  std::vector<int> keptGroups_;
  // Whether the mail file holds a line.
  bool lines_ = false;
  bool takenBack_ = false;
  TakeBackGuard guard_;
};

void MessageSortingPass::run() {
  // 1 to 6.
  if (!start()) return endWork(false);
  // 7 to 15. Every line read is processed, the input's last one included.
  if (lines_ && !sortLines()) return endWork(false);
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

bool MessageSortingPass::start() {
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
    reader_ = &channels_.reader(kMailInChannel);
  }) && steps_.run([&] {
    channels_.openPrivateChannel(newMailFile_, kMailOutChannel);
  });
  // 2. RoutingFlag and InHeaderBlock start at 0 in decision_.
  retainedCount_ = 0;
  movedCount_ = 0;
  // 3.
  context_.stepLabel = kSortingLabel;
  if (!opened) return false;
  // Whatever stops the pass from here on, what it appends can be taken
  // back: the record of it is on the disk before a group file changes.
  guard_.arm();
  if (!steps_.run(
          [&] { channels_.keepRecoveryRecord(mailFile_, kMailInChannel); })) {
    return false;
  }
  // 4.
  context_.presentation.announceSortingStart();
  // 5. A mail file without a line gives the read's report, as a read past
  // its end would.
  const int failed = steps_.failureOf([&] {
    if (channels_.atEnd(kMailInChannel)) raiseFailure(platform::kInputPastEnd);
  });
  if (failed != 0 && failed != platform::kInputPastEnd) return false;
  lines_ = failed == 0;
  // 6. Without a work file no message can be held, so none is sorted.
  return steps_.run([&] { work_.create(); });
}

bool MessageSortingPass::sortLines() {
  for (;;) {
    if (decision_.decided()) {
      if (!copyDecided()) return false;
      continue;
    }
    std::string_view line;
    bool crLf = false;
    const Got got = nextLine(line, crLf);
    if (got == Got::Failed) return false;
    if (got == Got::End) return true;
    if (!(got == Got::Long ? processLongLine() : processLine(line, crLf))) {
      return false;
    }
    showReadPosition();
  }
}

MessageSortingPass::Got MessageSortingPass::nextLine(std::string_view& line,
                                                     bool& crLf) {
  LineReader& reader = *reader_;
  for (;;) {
    const std::string_view window = reader.window();
    const std::size_t cr = findByte(window, '\r');
    if (cr < window.size()) {
      // A CR with its next byte in the window, or the last byte of all.
      if (cr + 1 < window.size() || reader.exhausted()) {
        line = window.substr(0, cr);
        crLf = cr + 1 < window.size() && window[cr + 1] == '\n';
        reader.take(cr + 1 + (crLf ? 1 : 0));
        return Got::Line;
      }
    } else if (reader.exhausted()) {
      if (window.empty()) return Got::End;
      // The input's last line, without a line end.
      line = window;
      crLf = false;
      reader.take(window.size());
      return Got::Line;
    }
    if (window.size() < reader.capacity()) {
      if (!readMore()) return Got::Failed;
      continue;
    }
    return Got::Long;
  }
}

bool MessageSortingPass::processLongLine() {
  LineReader& reader = *reader_;
  // The message is undecided: each piece is held as it is read.
  if (!moveHeldToWorkFile()) return false;
  const bool read = steps_.run([&] {
    channels_.raiseIfFailed(reader.readPastLine([&](std::string_view piece) {
      decision_.linePiece(piece);
      work_.hold(piece, false);
    }));
  });
  if (!read) return false;
  const LineVerdict verdict = decision_.line({});
  if (!steps_.run([&] { work_.hold({}, true); })) return false;
  return carryOut(verdict);
}

bool MessageSortingPass::readMore() {
  if (!moveHeldToWorkFile()) return false;
  return steps_.run([&] {
    auto more = reader_->readMore(reader_->bytesTaken());
    channels_.raiseIfFailed(more.error);
  });
}

bool MessageSortingPass::processLine(std::string_view line, bool crLf) {
  const LineVerdict verdict = decision_.line(line);
  // 8.
  if (verdict.held && !holdLine(line, crLf)) return false;
  // Most lines of an undecided message are held and leave it undecided:
  // nothing more is done for them (no group past the table to fail).
  if (verdict.decision == Decision::None && !verdict.toDestination &&
      !verdict.endsMessage &&
      (!verdict.searched || matcher_.groupsPastTable() == 0)) {
    return true;
  }
  return carryOut(verdict);
}

bool MessageSortingPass::holdLine(std::string_view line, bool crLf) {
  // The line was taken with its line end just now.
  const std::int64_t offset = reader_->bytesTaken() -
                              static_cast<std::int64_t>(line.size()) -
                              (crLf ? 2 : 0);
  if (crLf && work_.empty() && inBuffer_.follows(offset) &&
      inBuffer_.length() + line.size() + 2 <= context_.workMemoryBound) {
    inBuffer_.add(*reader_, offset, line.size() + 2);
    return true;
  }
  // Held as it was read, and a line end: CR LF; the one it has in the
  // buffer, in one piece with the line, where it has one.
  return moveHeldToWorkFile() && steps_.run([&] {
    if (crLf) {
      work_.hold(reader_->bytesAt(offset).substr(0, line.size() + 2), false);
    } else {
      work_.hold(line, true);
    }
  });
}

bool MessageSortingPass::moveHeldToWorkFile() {
  if (inBuffer_.empty()) return true;
  const bool moved =
      steps_.run([&] { work_.hold(inBuffer_.bytes(*reader_), false); });
  inBuffer_.clear();
  return moved;
}

bool MessageSortingPass::carryOut(const LineVerdict& verdict) {
  // 10. and 11.
  if (verdict.searched && verdict.decision == Decision::None) {
    testGroupsPastTable();
  }
  switch (verdict.decision) {
    case Decision::Group:
      if (!decideForGroup(verdict.group, !verdict.endsMessage)) return false;
      break;
    case Decision::MailFile:
      if (!decideForMailFile(!verdict.endsMessage)) return false;
      break;
    case Decision::None:
      break;
  }
  // 12. Never after a copy: a line decided on was held.
  if (verdict.toDestination && !steps_.run([&] {
        put(destination_, verdict.text);
        put(destination_, kCrLf);
      })) {
    return false;
  }
  // 13.
  if (verdict.endsMessage) {
    if (!verdict.retained) return endMessage();
    if (!retain()) return false;
    clearHeld();
  }
  return true;
}

bool MessageSortingPass::copyDecided() {
  LineReader& reader = *reader_;
  const bool copied = steps_.run([&] {
    for (;;) {
      const std::string_view window = reader.window();
      const bool dataEnds = reader.exhausted();
      const DecidedSpan::Step step = span_.next(window, dataEnds);
      std::string_view unchanged = window.substr(0, step.unchanged);
      if (heldBeforeRest_) {
        // Before the buffer can move: one piece from the first held line
        // on (a put less for nearly every message).
        const std::string_view held = inBuffer_.bytes(reader);
        unchanged = std::string_view(held.data(), held.size() + step.unchanged);
        heldBeforeRest_ = false;
      }
      if (!unchanged.empty()) put(destination_, unchanged);
      if (!step.insert.empty()) put(destination_, step.insert);
      reader.take(step.unchanged + step.skipped);
      if (step.messageEnded) {
        decision_.endDecidedMessage();
        return;
      }
      if (dataEnds && reader.window().empty()) {
        // The message ran on to the end of the input.
        return;
      }
      if (step.needMore || reader.window().empty()) {
        channels_.raiseIfFailed(reader.readMore(reader.bytesTaken()).error);
      }
    }
  });
  if (!copied) return false;
  showReadPosition();
  if (decision_.decided()) {
    // The input ended inside the message: the loop ends with it.
    decision_.endDecidedMessage();
    return true;
  }
  return endMessage();
}

bool MessageSortingPass::endMessage() {
  // 13.2: the message is whole at its destination.
  if (destination_.kept >= 0) {
    channels_.commitKept(destination_.kept);
  } else if (destination_.channel == kGroupChannel) {
    // A device: closing it completes the message.
    if (!steps_.run([&] { channels_.closeChannels({kGroupChannel}); })) {
      return false;
    }
    destination_.channel = 0;
  }
  // 13.3
  clearHeld();
  return true;
}

void MessageSortingPass::testGroupsPastTable() {
  for (std::int64_t i = 0; i < matcher_.groupsPastTable(); ++i) {
    steps_.run([] { raiseFailure(kSubscriptOutOfRange); });
  }
}

bool MessageSortingPass::decideForGroup(int group, bool restFollows) {
  // 10.2
  int& kept = keptGroups_[static_cast<std::size_t>(group)];
  if (kept < 0 || !channels_.keptIsOpen(kept)) {
    int handle = -1;
    if (!steps_.run([&] {
          handle = channels_.openKeptAppend(
              groups_.entries[group].destinationFile, kGroupChannel);
        })) {
      // A group file that cannot be written keeps its message out: the
      // message stays in the mail file.
      return decideForMailFile(restFollows);
    }
    kept = handle;
  }
  destination_ = kept >= 0 ? Destination{0, kept} : Destination{kGroupChannel};
  // 10.3
  movedCount_ += 1;
  // Asked first: in TerseMode, for every message moved, it shows nothing.
  if (context_.presentation.showsProgress()) {
    context_.presentation.showProgress(ProgressField::Moved,
                                       static_cast<std::int64_t>(movedCount_));
  }
  return copyWorkFile(destination_, restFollows);
}

bool MessageSortingPass::decideForMailFile(bool restFollows) {
  // 11.2
  retainedCount_ += 1;
  context_.presentation.announceRetained(retainedCount_);
  destination_ = Destination{kMailOutChannel};
  return copyWorkFile(destination_, restFollows);
}

bool MessageSortingPass::retain() {
  // 13.1: the message was never decided; DestinationChannel stays.
  retainedCount_ += 1;
  context_.presentation.announceRetained(retainedCount_);
  return copyWorkFile(Destination{kMailOutChannel}, false);
}

bool MessageSortingPass::copyWorkFile(const Destination& target,
                                      bool restFollows) {
  span_ = DecidedSpan();
  if (restFollows && !inBuffer_.empty()) {
    // The line that decided was held last, in the buffer: the held lines
    // end where the rest of the message begins.
    assert(inBuffer_.bytes(*reader_).data() + inBuffer_.length() ==
           reader_->window().data());
    heldBeforeRest_ = true;
    return true;
  }
  return steps_.run([&] {
    if (!inBuffer_.empty()) {
      put(target, inBuffer_.bytes(*reader_));
    } else {
      work_.copyTo([&](std::string_view bytes) { put(target, bytes); });
    }
  });
}

void MessageSortingPass::clearHeld() {
  inBuffer_.clear();
  work_.clear();
}

void MessageSortingPass::put(const Destination& target,
                             std::string_view bytes) {
  if (target.kept >= 0) {
    channels_.appendKept(target.kept, bytes);
  } else {
    channels_.writeBytes(target.channel, bytes);
  }
}

void MessageSortingPass::showReadPosition() {
  grpsift::showReadPosition(context_, reader_->bytesTaken());
}

void MessageSortingPass::endWork(bool replace) {
  // The work file's lines have all been copied, or are still in "mail.dlu".
  if (replace) {
    // A message that ran on to the end of the input is whole as it is.
    if (destination_.kept >= 0 && channels_.keptIsOpen(destination_.kept)) {
      channels_.commitKept(destination_.kept);
    }
    if (!steps_.run([&] { channels_.closeKeptAppends(); })) replace = false;
  }
  // The messages appended so far are still in "mail.dlu": they go again.
  if (!replace) takeBack();
  // A device named as a group file.
  if (!steps_.run([&] { channels_.closeChannels({kGroupChannel}); })) {
    replace = false;
  }
  steps_.run([&] { work_.close(); });
  std::optional<ReadExtent> read;
  if (replace) read = mailReadExtent(context_);
  steps_.run([&] { channels_.closeChannels({kMailInChannel}); });
  reader_ = nullptr;
  // Closing passes the last buffered bytes to the file: a write like any.
  if (!steps_.run([&] { channels_.closeChannels({kMailOutChannel}); })) {
    replace = false;
  }
  steps_.run([&] { channels_.closeAllChannels(); });
  if (work_.created()) {
    steps_.run([&] { channels_.deleteFiles(WorkFile::kName); });
  }
  // When "mail.dlu" may not be replaced it keeps the unfolded mail.
  const MailReplace replaced =
      replace ? replaceMailFile(context_, read) : MailReplace{};
  if (replaced.onDisk) {
    steps_.run([&] { channels_.removeRecoveryRecord(); });
  } else {
    // Unless "mail.dlu" was replaced: then the record stays until the next
    // run finds it so, as its replace may not be on the disk.
    takeBack();
  }
  guard_.disarm();
}

void MessageSortingPass::takeBack() {
  // Once: what failed is reported once, and the record stays.
  if (takenBack_) return;
  takenBack_ = true;
  UndoneAppends undone;
  steps_.run([&] { channels_.takeBackKeptAppends(undone); });
  reportChangedGroupFiles(steps_, &context_.stepLabel, undone);
}

}  // namespace

void runMessageSortingPass(MailPassContext& context, const GroupTable& groups,
                           float& retainedCount, float& movedCount) {
  MessageSortingPass(context, groups, retainedCount, movedCount).run();
}

}  // namespace grpsift
