// The pass streams: it holds one current and one look-ahead line, both
// reused from line to line so that no line allocates once the buffers have
// grown to the longest line.
#include "mail/header_unfolding_pass.h"

#include <string>
#include <utility>

#include "mail/header_line.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

class HeaderUnfoldingPass {
 public:
  explicit HeaderUnfoldingPass(MailPassContext& context)
      : context_(context), steps_(context.steps) {}

  void run();

 private:
  // What the pass does after a line step.
  enum class Next { Continue, Finish, Stop };

  // Reads CurrentLine and removes its trailing blanks, then shows the read
  // position. At the end of input nothing more is written; at any other
  // failure the pass stops.
  Next readCurrentLine();
  // Reads LookAheadLine and removes its trailing and leading blanks; notes
  // whether it ends a message as read.
  Next readLookAheadLine();
  bool write(const std::string& line);
  // Absorbing stops at an empty line, a header line, or a message's end.
  bool lookAheadStopsAbsorbing();

  // Step 9: the end of input, "mail.$$$" in the place of "mail.dlu".
  void finish();
  // After a failure: the mail file stays as it was.
  void stop();
  bool closeMailChannels();

  MailPassContext& context_;
  Steps& steps_;
  std::string currentLine_;
  std::string lookAheadLine_;
  bool lookAheadEndsMessage_ = false;
};

void HeaderUnfoldingPass::run() {
  // 1.
  context_.presentation.showCleanupNotice();
  Next next = readCurrentLine();
  while (next == Next::Continue) {
    // 2. The last line is written as read, untested.
    bool atEnd = false;
    if (!steps_.run([&] { atEnd = context_.channels.atEnd(kMailInChannel); })) {
      next = Next::Stop;
      break;
    }
    if (atEnd) {
      next = write(currentLine_) ? Next::Finish : Next::Stop;
      break;
    }
    // 3.
    if (!isHeaderLine(currentLine_)) {
      // 8.
      if (!write(currentLine_)) {
        next = Next::Stop;
        break;
      }
      next = readCurrentLine();
      continue;
    }
    // 4. The read position is not shown after this read.
    next = readLookAheadLine();
    // 5.
    while (next == Next::Continue && !lookAheadStopsAbsorbing()) {
      currentLine_ += ' ';
      currentLine_ += lookAheadLine_;
      next = readLookAheadLine();
      if (next == Next::Continue) showReadPosition(context_);
    }
    if (next == Next::Stop) break;
    // 6. Also at the end of input met while absorbing: CurrentLine holds
    // everything joined so far, and nothing is written twice.
    if (!write(currentLine_)) {
      next = Next::Stop;
      break;
    }
    if (next == Next::Finish) break;
    if (!lookAheadLine_.empty()) {
      std::swap(currentLine_, lookAheadLine_);
      continue;
    }
    // 7.
    if (!write(lookAheadLine_)) {
      next = Next::Stop;
      break;
    }
    next = readCurrentLine();
  }
  if (next == Next::Finish) {
    finish();
  } else {
    stop();
  }
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::readCurrentLine() {
  switch (readLineStep(context_, kMailInChannel, currentLine_)) {
    case ReadOutcome::Read:
      trimTrailingBlanks(currentLine_);
      showReadPosition(context_);
      return Next::Continue;
    case ReadOutcome::EndOfInput:
      return Next::Finish;
    case ReadOutcome::Failed:
      break;
  }
  return Next::Stop;
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::readLookAheadLine() {
  switch (readLineStep(context_, kMailInChannel, lookAheadLine_)) {
    case ReadOutcome::Read:
      trimTrailingBlanks(lookAheadLine_);
      // A "." with blanks behind it only; one with blanks in front is text.
      lookAheadEndsMessage_ = lookAheadLine_ == ".";
      trimLeadingBlanks(lookAheadLine_);
      return Next::Continue;
    case ReadOutcome::EndOfInput:
      return Next::Finish;
    case ReadOutcome::Failed:
      break;
  }
  return Next::Stop;
}

bool HeaderUnfoldingPass::lookAheadStopsAbsorbing() {
  return lookAheadLine_.empty() || lookAheadEndsMessage_ ||
         isHeaderLine(lookAheadLine_);
}

bool HeaderUnfoldingPass::write(const std::string& line) {
  return steps_.run(
      [&] { context_.channels.writeLine(kMailOutChannel, line); });
}

bool HeaderUnfoldingPass::closeMailChannels() {
  const bool input =
      steps_.run([&] { context_.channels.closeChannels({kMailInChannel}); });
  // Closing passes the last buffered bytes to the file: a write like any.
  const bool output =
      steps_.run([&] { context_.channels.closeChannels({kMailOutChannel}); });
  return input && output;
}

void HeaderUnfoldingPass::finish() {
  // 9.
  context_.presentation.eraseCleanupNotice();
  // Closing a channel that never opened succeeds, so without this a mail
  // file with no line to write (its end mark alone) would be deleted when
  // "mail.$$$" could not be opened, with nothing to take its place.
  if (!steps_.run([&] { context_.channels.writePosition(kMailOutChannel); })) {
    closeMailChannels();
    return;
  }
  const std::optional<ReadExtent> read = mailReadExtent(context_);
  if (!closeMailChannels()) return;
  replaceMailFile(context_, read);
}

void HeaderUnfoldingPass::stop() {
  context_.presentation.eraseCleanupNotice();
  closeMailChannels();
}

}  // namespace

void runHeaderUnfoldingPass(MailPassContext& context) {
  HeaderUnfoldingPass(context).run();
}

}  // namespace grpsift
