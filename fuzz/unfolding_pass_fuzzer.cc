// The header unfolding pass on an in-memory "mail.dlu", with a fault at a
// chosen file operation.
//
// Input: a flag byte (pass_setup.h), two bytes of fault plan (fuzz_support.h),
// then the mail file. The pass only joins lines and drops blanks, so the
// mail's other bytes come out in their order (a "Cc:" rewritten to "CC:").
// Without a reported failure (an end of input met while absorbing excepted)
// "mail.dlu" holds the unfolded mail, exactly as the unfolding rule gives it
// for whole lines (HeaderUnfolder: the pass passes most lines over without
// the rule, and writes spans of its read buffer), and "mail.$$$" is gone;
// after one, the
// mail is still whole in "mail.dlu", or in "mail.$$$" once "mail.dlu" was
// deleted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mail/header_unfolder.h"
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

// The mail unfolded line by line: its lines as the mail rules read them
// (every CR ends one, with the LF behind it), fed to the HeaderUnfolder as
// it asks, each line it gives back written with CR LF.
std::string unfoldedByLines(std::string_view mail) {
  std::vector<std::string_view> lines;
  std::string_view data = mail.substr(0, mailDataEnd(mail));
  while (!data.empty()) {
    const std::size_t cr = data.find('\r');
    if (cr == std::string_view::npos) {
      lines.push_back(data);
      break;
    }
    lines.push_back(data.substr(0, cr));
    data.remove_prefix(cr + 1);
    if (!data.empty() && data.front() == '\n') data.remove_prefix(1);
  }
  using Need = HeaderUnfolder::Need;
  HeaderUnfolder unfolder;
  std::string written;
  std::size_t next = 0;
  while (unfolder.need() != Need::Nothing) {
    HeaderUnfolder::Output output;
    if (unfolder.need() == Need::EndTest) {
      output = unfolder.endTest(next == lines.size());
    } else if (next == lines.size()) {
      output = unfolder.endOfInput();
    } else if (unfolder.need() == Need::CurrentLine) {
      output = unfolder.currentLine(lines[next++]);
    } else {
      output = unfolder.lookAheadLine(lines[next++]);
    }
    for (std::size_t i = 0; i < output.count; ++i) {
      written.append(output.lines[i]);
      written.append("\r\n");
    }
  }
  return written;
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
    require(after == unfoldedByLines(mail),
            "the pass writes what the rule gives for whole lines");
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
