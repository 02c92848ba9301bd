#include "mail/mail_pass.h"

#include <cstdint>

#include "platform/platform.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {

ReadOutcome readLineStep(MailPassContext& context, int channel,
                         std::string& line) {
  int code = 0;
  const bool read = context.steps.run([&] {
    // Only the code is noted here; the failure goes on to the trap.
    try {
      context.channels.readLine(channel, line);
    } catch (const Failure& failure) {
      code = failure.code;
      throw;
    }
  });
  if (read) return ReadOutcome::Read;
  return code == platform::kInputPastEnd ? ReadOutcome::EndOfInput
                                         : ReadOutcome::Failed;
}

namespace {

// One step; the code it failed with, 0 when it did not.
template <class F>
int failureOf(Steps& steps, F&& step) {
  int code = 0;
  steps.run([&] {
    // Only the code is noted here; the failure goes on to the trap.
    try {
      step();
    } catch (const Failure& failure) {
      code = failure.code;
      throw;
    }
  });
  return code;
}

}  // namespace

std::optional<ReadExtent> mailReadExtent(MailPassContext& context) {
  std::optional<ReadExtent> read;
  context.steps.assign(
      read, [&] { return context.channels.readExtent(kMailInChannel); });
  return read;
}

bool replaceMailFile(MailPassContext& context,
                     const std::optional<ReadExtent>& read) {
  const std::string mailFile = context.mailDirectory + kMailFileName;
  const std::string newMailFile = context.mailDirectory + kNewMailFileName;
  // Where the delete of "mail.dlu" was.
  const int refused = failureOf(
      context.steps, [&] { context.channels.checkReplaceable(mailFile); });
  // Where the rename of "mail.$$$" was.
  std::int64_t appendedFrom = -1;
  const bool replaced = context.steps.run([&] {
    if (refused != 0 && refused != platform::kFileNotFound) {
      raiseFailure(platform::kFileAlreadyExists);
    }
    appendedFrom = context.channels.replaceFile(newMailFile, mailFile,
                                                read ? &*read : nullptr);
  });
  if (!replaced) return false;
  context.appendedFrom = appendedFrom;
  // Until its directory is on the disk, a power loss may undo the replace.
  context.steps.run([&] { context.channels.syncDirectoryOf(mailFile); });
  return true;
}

void showReadPosition(MailPassContext& context) {
  // Called after every line. The position of a channel that has just given
  // a line cannot fail, so in TerseMode there is nothing to do.
  if (!context.presentation.showsProgress()) return;
  std::int64_t blocks = 0;
  if (context.steps.run(
          [&] { blocks = context.channels.blockPosition(kMailInChannel); })) {
    context.presentation.showProgress(ProgressField::ReadPosition,
                                      blocks * 128);
  }
}

}  // namespace grpsift
