// What both passes over the mail file share: the run state they work on, the
// line steps that tell an ordinary end of input from a failed read, and the
// replace of "mail.dlu" at a pass's end.
//
// Neither pass may lose mail. A pass replaces "mail.dlu" only when it read
// its whole input and every write succeeded; at the first other failure it
// stops its work and leaves "mail.dlu" as it was, with "mail.$$$" beside it.
// The replace is one step: at no moment is there no "mail.dlu".
#ifndef GRPSIFT_MAIL_MAIL_PASS_H_
#define GRPSIFT_MAIL_MAIL_PASS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/replace_keeping_appends.h"

namespace grpsift {

class Steps;

// Parts of the run state a pass uses; all owned by the run driver.
struct MailPassContext {
  ChannelTable& channels;
  Steps& steps;
  Presentation& presentation;
  // Empty, or a directory ending in "\"; put in front of the mail file names.
  const std::string& mailDirectory;
  // Read by the error trap; the sorting pass sets it.
  std::string& stepLabel;
  // Where, in the mail the unfolding pass left, the bytes begin that other
  // programs appended to "mail.dlu" while it ran: the sorting pass reads no
  // further and leaves them, as they came, for the next run. -1: none.
  std::int64_t appendedFrom = -1;
  // How many bytes of held lines the sorting pass keeps in memory before its
  // work file goes to the disk; smaller in tests.
  std::size_t workMemoryBound = std::size_t{1} << 20;
  // A pass did not replace "mail.dlu" because another program kept it open
  // for writing: the run sorts nothing more.
  bool mailHeldOpen = false;
};

inline constexpr const char kMailFileName[] = "mail.dlu";
inline constexpr const char kNewMailFileName[] = "mail.$$$";

enum class ReadOutcome {
  Read,        // `line` holds the next line
  EndOfInput,  // nothing was left to read (62, reported); `line` unchanged
  Failed,      // any other failure (reported); `line` unchanged
};

// One line read from `channel` as a step.
ReadOutcome readLineStep(MailPassContext& context, int channel,
                         std::string& line);

// Where the pass's reading of "mail.dlu" (channel 253, still open) ends, as
// a step; empty when it cannot be told.
std::optional<ReadExtent> mailReadExtent(MailPassContext& context);

// What the replace at a pass's end did.
struct MailReplace {
  // "mail.$$$" took the place of "mail.dlu".
  bool replaced = false;
  // And the directory was forced to the disk after it.
  bool onDisk = false;
};

// The end of a pass, both channels closed: "mail.$$$" takes the place of
// "mail.dlu" in one step, with what was appended to "mail.dlu" after `read`
// carried to its end, then the directory is forced to the disk. Reported as
// the delete and the rename it stands for were: first whether "mail.dlu"
// may be replaced (53, 55, 75; a missing one is no reason to keep
// "mail.$$$" out of its place), then the replace (58 after a refusal, as a
// rename that never replaces gave). A "mail.dlu" that another program still
// holds open for writing after the replace's wait is not replaced: 70, under
// "mail.dlu open for writing by another program" in place of the step
// label, and `mailHeldOpen` set. After the unfolding pass it sets
// `appendedFrom`.
MailReplace replaceMailFile(MailPassContext& context,
                            const std::optional<ReadExtent>& read);

// Reports (75, under a finding of its own in place of `label`) each group
// file that taking back a pass's appends left as it was, because it changed
// in another way since: it may hold a message twice.
void reportChangedGroupFiles(Steps& steps, std::string* label,
                             const UndoneAppends& undone);

// Shows the input's read position after `bytesTaken` bytes: its 128-byte
// blocks (at least one) times 128, as the screen would show it
// (Presentation::noteProgress). Inline: it is asked after nearly every line
// of mail, and in TerseMode it shows nothing.
inline void showReadPosition(MailPassContext& context,
                             std::int64_t bytesTaken) {
  if (!context.presentation.showsProgress()) return;
  const std::int64_t blocks = bytesTaken <= 128 ? 1 : (bytesTaken + 127) / 128;
  context.presentation.noteProgress(ProgressField::ReadPosition, blocks * 128);
}

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_MAIL_PASS_H_
