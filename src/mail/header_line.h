// The one notion of a header line, shared by both passes over the mail.
#ifndef GRPSIFT_MAIL_HEADER_LINE_H_
#define GRPSIFT_MAIL_HEADER_LINE_H_

#include <string>

namespace grpsift {

// True for a line beginning "+OK" and for a line whose first ":" has no blank
// (space; a tab is an ordinary character) in front of it. A line beginning
// "Cc:" is rewritten in place to begin "CC:" first; that is the only change
// ever made, and callers write the rewritten text. Runs on every line of the
// mail, so it neither allocates nor looks past the first colon.
bool isHeaderLine(std::string& line);

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_LINE_H_
