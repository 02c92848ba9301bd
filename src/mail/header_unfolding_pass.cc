// The pass streams: the unfolding rule (mail/header_unfolder.h) holds the
// current line and is fed one line at a time, read into two buffers in turn
// that are reused from line to line, so that no line allocates once the
// buffers have grown to the longest line.
#include "mail/header_unfolding_pass.h"

#include <string>
#include <string_view>

#include "mail/header_unfolder.h"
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
  // What the pass does after a step.
  enum class Next { Continue, Finish, Stop };

  // Feeds the unfolder what it asks for: a line read (at the end of input
  // nothing more is written; at any other failure the pass stops), or the
  // end test.
  Next step(HeaderUnfolder::Output& output);
  // The buffer for the next line: not the one of the line read last, which
  // the unfolder may still hold.
  std::string& nextLineBuffer() {
    line_ ^= 1;
    return lines_[line_];
  }
  bool write(std::string_view line);

  // Step 9: the end of input, "mail.$$$" in the place of "mail.dlu".
  void finish();
  // After a failure: the mail file stays as it was.
  void stop();
  bool closeMailChannels();

  MailPassContext& context_;
  Steps& steps_;
  HeaderUnfolder unfolder_;
  std::string lines_[2];
  int line_ = 0;
};

void HeaderUnfoldingPass::run() {
  // 1.
  context_.presentation.showCleanupNotice();
  Next next = Next::Continue;
  while (next == Next::Continue) {
    HeaderUnfolder::Output output;
    next = step(output);
    if (next == Next::Stop) break;
    // Also at the end of input met while absorbing: the current line holds
    // everything joined so far, and nothing is written twice.
    for (std::size_t i = 0; i < output.count; ++i) {
      if (!write(output.lines[i])) {
        next = Next::Stop;
        break;
      }
    }
  }
  if (next == Next::Finish) {
    finish();
  } else {
    stop();
  }
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::step(
    HeaderUnfolder::Output& output) {
  using Need = HeaderUnfolder::Need;
  const Need need = unfolder_.need();
  switch (need) {
    case Need::Nothing:
      return Next::Finish;
    case Need::EndTest: {
      // 2. The last line is written as read, untested.
      bool atEnd = false;
      if (!steps_.run(
              [&] { atEnd = context_.channels.atEnd(kMailInChannel); })) {
        return Next::Stop;
      }
      output = unfolder_.endTest(atEnd);
      return Next::Continue;
    }
    case Need::CurrentLine:
    case Need::LookAheadLine:
      break;
  }
  // 1., 7. and 8. read a current line and show the read position; 4. reads
  // the first look-ahead line without showing it, 5. each one after a join
  // with it.
  const bool show = need == Need::CurrentLine || unfolder_.hasJoined();
  std::string& line = nextLineBuffer();
  switch (readLineStep(context_, kMailInChannel, line)) {
    case ReadOutcome::Read:
      if (show) showReadPosition(context_);
      output = need == Need::CurrentLine ? unfolder_.currentLine(line)
                                         : unfolder_.lookAheadLine(line);
      return Next::Continue;
    case ReadOutcome::EndOfInput:
      output = unfolder_.endOfInput();
      return Next::Continue;
    case ReadOutcome::Failed:
      break;
  }
  return Next::Stop;
}

bool HeaderUnfoldingPass::write(std::string_view line) {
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
