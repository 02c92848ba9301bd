// The header unfolding pass on an in-memory "mail.dlu", with a fault at a
// chosen file operation.
//
// Input: a flag byte (pass_setup.h), two bytes of fault plan (fuzz_support.h),
// then the mail file. The pass only joins lines and drops blanks, so the
// mail's other bytes come out in their order (a "Cc:" rewritten to "CC:").
// Without a reported failure (an end of input met while absorbing excepted)
// "mail.dlu" holds the unfolded mail and "mail.$$$" is gone; after one, the
// mail is still whole in "mail.dlu", or in "mail.$$$" once "mail.dlu" was
// deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mail/header_unfolding_pass.h"
#include "mail/mail_pass.h"
#include "pass_setup.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

// The bytes that no unfolding changes, in their order.
std::string kept(std::string_view mail) {
  std::string bytes;
  for (char c : mail.substr(0, mailDataEnd(mail))) {
    if (c == ' ' || c == '\r' || c == '\n') continue;
    bytes += c == 'c' ? 'C' : c;
  }
  return bytes;
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  ByteSource input(data, size);
  Rig rig(/*failureLimit=*/1000);
  PassSetup setup(rig, input.next());
  planFault(rig, input);
  const std::string mail(input.rest());
  // The run skips both passes for an empty mail file.
  if (mail.empty()) return 0;
  rig.fake.writeFile(setup.mailFile(), mail);

  MailPassContext context{rig.channels, rig.steps, rig.presentation,
                          setup.mailDirectory, setup.stepLabel};
  bool stopped = false;
  try {
    rig.steps.run([&] {
      rig.channels.openChannel(setup.mailFile(), kMailInChannel,
                               ChannelMode::Input, LineRules::Mail);
    });
    rig.steps.run([&] {
      rig.channels.openChannel(setup.newMailFile(), kMailOutChannel,
                               ChannelMode::Output, LineRules::Mail);
    });
    runHeaderUnfoldingPass(context);
  } catch (const RunStopped&) {
    stopped = true;
  }
  rig.fault.clearFaults();

  const std::string expected = kept(mail);
  const bool mailThere = rig.fake.exists(setup.mailFile());
  const bool newThere = rig.fake.exists(setup.newMailFile());
  const std::string after = rig.fake.readFile(setup.mailFile());
  const bool clean = !stopped && rig.handler.onlyCode(platform::kInputPastEnd);
  if (clean) {
    require(rig.handler.count <= 1, "the end of input is met once at most");
    require(mailThere && !newThere, "the unfolded mail replaces mail.dlu");
    require(kept(after) == expected, "unfolding keeps every byte of mail");
    require(rig.fake.openFileCount() == setup.filesLeftOpen(rig),
            "the pass closes both mail channels");
  } else {
    const bool keptInMail =
        mailThere && (after == mail || kept(after) == expected);
    const bool keptBeside =
        !mailThere && newThere &&
        kept(rig.fake.readFile(setup.newMailFile())) == expected;
    require(keptInMail || keptBeside, "no mail is lost after a failure");
  }
  return 0;
}
