// The one notion of a header line, shared by both passes over the mail.
#ifndef GRPSIFT_MAIL_HEADER_LINE_H_
#define GRPSIFT_MAIL_HEADER_LINE_H_

#include <string>
#include <string_view>

namespace grpsift {

// True for a line beginning "+OK" and for a line whose first ":" has no blank
// (space; a tab is an ordinary character) in front of it. Judges the line as
// it stands: the "Cc:" rewrite below never changes the answer. Runs on every
// line of the mail, so it neither allocates nor looks past the first colon.
bool isHeaderText(std::string_view line);

// Whether the line begins "Cc:", which the header test rewrites to begin
// "CC:"; that is the only change ever made, and the passes write the
// rewritten text. Such a line is always a header line.
inline bool needsCcRewrite(std::string_view line) {
  return line.size() >= 3 && line[0] == 'C' && line[1] == 'c' && line[2] == ':';
}

// The test as it applies to a line held in a text of its own: the rewrite
// is made in place, then the line is judged.
inline bool isHeaderLine(std::string& line) {
  if (needsCcRewrite(line)) line[1] = 'C';
  return isHeaderText(line);
}

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_LINE_H_
