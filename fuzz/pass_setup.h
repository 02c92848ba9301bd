// The set-up both pass fuzzers share: the options and the mail directory
// from the first input byte, a talk channel, and the fault plan.
#ifndef GRPSIFT_FUZZ_PASS_SETUP_H_
#define GRPSIFT_FUZZ_PASS_SETUP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mail/mail_pass.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {

// Bit 0 TERSE, bit 1 TALK (to "talk.txt"), bit 2 40COL, bit 3 the mail in
// "MAIL\" rather than the current directory.
struct PassSetup {
  PassSetup(Rig& rig, std::uint8_t flags)
      : mailDirectory(flags & 8 ? "MAIL\\" : "") {
    rig.options.terse = flags & 1;
    rig.options.talk = flags & 2;
    rig.options.fortyColumns = flags & 4;
    if (!mailDirectory.empty()) rig.fake.makeDirectory("MAIL");
    if (rig.options.talk) {
      rig.channels.openChannel("talk.txt", kTalkChannel, ChannelMode::Output);
    }
    rig.console.setStreaming(rig.options.terse);
    rig.presentation.drawStatusScreen();
  }

  std::string mailFile() const { return mailDirectory + kMailFileName; }
  std::string newMailFile() const { return mailDirectory + kNewMailFileName; }
  // The files that stay open after a pass: the talk channel's.
  int filesLeftOpen(const Rig& rig) const { return rig.options.talk ? 1 : 0; }

  std::string mailDirectory;
  std::string stepLabel;
};

}  // namespace grpsift::fuzzing

#endif  // GRPSIFT_FUZZ_PASS_SETUP_H_
