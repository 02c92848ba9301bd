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
