// The first pass over the mail file: copies "mail.dlu" to "mail.$$$" line by
// line, joining every header line with the continuation lines after it, then
// puts "mail.$$$" in the place of "mail.dlu".
#ifndef GRPSIFT_MAIL_HEADER_UNFOLDING_PASS_H_
#define GRPSIFT_MAIL_HEADER_UNFOLDING_PASS_H_

#include "mail/mail_pass.h"

namespace grpsift {

// Expects channel 253 open for input on the mail file (with LineRules::Mail)
// and channel 254 open for output on the new mail file; closes both.
//
// A header line absorbs each following line that is neither empty, nor a
// header line, nor a message's end ("." and blanks only), stripped of its
// blanks and joined on with one blank; a line of any length is kept whole.
//
// The mail file is replaced only when the pass read all of it and every
// write succeeded. At the first other failure (reported through the steps)
// the pass stops writing, closes both channels and leaves "mail.dlu" as it
// was, with the partial "mail.$$$" beside it.
void runHeaderUnfoldingPass(MailPassContext& context);

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_UNFOLDING_PASS_H_
