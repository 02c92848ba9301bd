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
// The mail file is replaced only when the pass read all of it and every
// write succeeded (to "mail.$$$", a group file, the work file, every copy of
// the work file). At the first other failure the message being appended is
// cut out of its group file again, the pass stops, and "mail.dlu" stays as
// it was with "mail.$$$" beside it. When the run is stopped (RunStopped)
// while a message is being appended, it is cut back as well, and no file is
// deleted or renamed.
void runMessageSortingPass(MailPassContext& context, const GroupTable& groups,
                           float& retainedCount, float& movedCount);

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_MESSAGE_SORTING_PASS_H_
