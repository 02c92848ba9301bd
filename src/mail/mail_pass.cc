/*
 * Channel operations run as steps of `context.steps`, so a failure comes back as a code or a flag
 * for the passes to branch on. At a pass's end the read extent is taken first, while the input
 * channel is open, and handed to the replace after both channels are closed. The replace leaves
 * its findings in the shared context.
 */
#include "mail/mail_pass.h"

#include <cstdint>

#include "platform/platform.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {

namespace {

constexpr char kMailHeldOpenFinding[] =
    "mail.dlu open for writing by another program";

}  // namespace

ReadOutcome readLineStep(MailPassContext& context, int channel,
                         std::string& line) {
  const int code = context.steps.failureOf(
      [&] { context.channels.readLine(channel, line); });
  if (code == 0) return ReadOutcome::Read;
  return code == platform::kInputPastEnd ? ReadOutcome::EndOfInput
                                         : ReadOutcome::Failed;
}

std::optional<ReadExtent> mailReadExtent(MailPassContext& context) {
  std::optional<ReadExtent> read;
  // If this step fails, `read` stays empty and the replace is then given a null extent.
  context.steps.assign(
      read, [&] { return context.channels.readExtent(kMailInChannel); });
  return read;
}

MailReplace replaceMailFile(MailPassContext& context,
                            const std::optional<ReadExtent>& read) {
  const std::string mailFile = context.mailDirectory + kMailFileName;
  const std::string newMailFile = context.mailDirectory + kNewMailFileName;
  // Where the delete of "mail.dlu" was.
  const int refused = context.steps.failureOf(
      [&] { context.channels.checkReplaceable(mailFile); });
  // Where the rename of "mail.$$$" was.
  std::int64_t appendedFrom = -1;
  ReplaceOutcome outcome;
  // Raising inside the step skips `replaceFile`: with `refused` 70, 58 is reported and `stepDone`
  // is false, while 53 goes on to the replace.
  const bool stepDone = context.steps.run([&] {
    if (refused != 0 && refused != platform::kFileNotFound) {
      raiseFailure(platform::kFileAlreadyExists);
    }
    appendedFrom = context.channels.replaceFile(
        newMailFile, mailFile, read ? &*read : nullptr, &outcome);
  });
  // Tested before `stepDone`, so a file held open is noted whether or not the step failed.
  if (outcome.heldOpen) {
    // What that program writes goes to "mail.dlu" as it stands, for the
    // next run.
    context.mailHeldOpen = true;
    reportFinding(context.steps, &context.stepLabel, kMailHeldOpenFinding,
                  platform::kPermissionDenied);
  }
  if (!stepDone || !outcome.replaced) return {};
  // Set before the directory sync: if that fails, the result is {true, false}, and the sorting
  // pass then keeps its recovery record.
  context.appendedFrom = appendedFrom;
  // Until its directory is on the disk, a power loss may undo the replace.
  const bool onDisk =
      context.steps.run([&] { context.channels.syncDirectoryOf(mailFile); });
  return {true, onDisk};
}

void reportChangedGroupFiles(Steps& steps, std::string* label,
                             const UndoneAppends& undone) {
  // One finding per file; an empty list reports nothing.
  for (const std::string& name : undone.changed) {
    reportFinding(
        steps, label,
        name + " changed since " + kRecoveryRecordName + ", not cut back",
        platform::kPathFileAccessError);
  }
}

}  // namespace grpsift
