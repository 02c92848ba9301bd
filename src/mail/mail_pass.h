// What both passes over the mail file share: the run state they work on and
// the line steps that tell an ordinary end of input from a failed read.
//
// Neither pass may lose mail. A pass replaces "mail.dlu" only when it read
// its whole input and every write succeeded; at the first other failure it
// stops its work and leaves "mail.dlu" as it was, with "mail.$$$" beside it.
#ifndef GRPSIFT_MAIL_MAIL_PASS_H_
#define GRPSIFT_MAIL_MAIL_PASS_H_

#include <string>

namespace grpsift {

class ChannelTable;
class Presentation;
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

// Shows the input channel's position, 128-byte blocks times 128.
void showReadPosition(MailPassContext& context);

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_MAIL_PASS_H_
