// The second pass over the mail file: reads the unfolded mail message by
// message, appends each message whose header lines hold a group's pattern to
// that group's file, copies every other message to "mail.$$$", then puts
// "mail.$$$" in the place of "mail.dlu".
#ifndef GRPSIFT_MAIL_MESSAGE_SORTING_PASS_H_
#define GRPSIFT_MAIL_MESSAGE_SORTING_PASS_H_

#include "mail/mail_pass.h"

namespace grpsift {

struct GroupTable;

// Opens the mail file on channel 253 and "mail.$$$" on channel 254 itself,
// sets both counts to 0, then the step label "process mail.dlu". Ends with
// every channel closed, the talk channel too.
//
// Every line read is processed, the last one included; a message still
// undecided at the end goes to "mail.$$$" and counts as retained. A message
// whose group file cannot be opened stays in the mail file, counted as
// retained.
//
// Before a group file first changes, the recovery record ("grpsift.jnl",
// textio/recovery_record.h) names it on the disk; it is removed once
// "mail.dlu" is replaced and that is on the disk.
//
// The mail file is replaced only when the pass read all of it and every
// write succeeded (to "mail.$$$", a group file, the work file, every copy of
// the work file). At the first other failure the pass stops, "mail.dlu"
// stays as it was with "mail.$$$" beside it, and what the pass appended to
// group files is taken back (ChannelTable::takeBackKeptAppends), so that
// every message is once, in "mail.dlu". When the run is stopped
// (RunStopped) before the replace, the appends are taken back as well, and
// no mail file is deleted or renamed. Where the take-back fails, the record
// stays for the next run.
void runMessageSortingPass(MailPassContext& context, const GroupTable& groups,
                           float& retainedCount, float& movedCount);

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_MESSAGE_SORTING_PASS_H_
