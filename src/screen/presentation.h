// What the user sees and hears while a run works: the status panel and its
// progress fields, the cleanup notice, the spoken lines on the talk channel,
// the plain lines of TerseMode, and the finish notice.
//
// Each operation is a sequence of steps: a failed piece (a colour, a spoken
// line on a channel that is not open) is reported through Steps and the rest
// is still done.
#ifndef GRPSIFT_SCREEN_PRESENTATION_H_
#define GRPSIFT_SCREEN_PRESENTATION_H_

#include <cstdint>
#include <string_view>

#include "screen/run_options.h"

namespace grpsift {

class ChannelTable;
class Console;
class Steps;

enum class ProgressField { InputSize, ReadPosition, Retained, Moved };

class Presentation {
 public:
  // All must outlive this object; `options` is read at each call.
  Presentation(Console& console, ChannelTable& channels, Steps& steps,
               const RunOptions& options);

  // The boxed panel in the 80- or 40-column form, or the terse title line.
  void drawStatusScreen();
  // Writes one field in place; nothing in TerseMode. Cheap when the value
  // has not changed, since it is called after every line of mail.
  void showProgress(ProgressField field, std::int64_t value);
  void showCleanupNotice();
  void eraseCleanupNotice();

  // Opens channel 252 on the name chosen from the command tail.
  void openTalkChannel(std::string_view commandTail);
  // Writes one spoken line when the TALK flag is 1.
  void speak(std::string_view text);
  // A plain line where the cursor stands, only in TerseMode.
  void terseLine(std::string_view text);
  // A count shown after a retained message: the field, or in TerseMode a
  // line of its own; then spoken.
  void announceRetained(float retainedCount);

  // The closing box or line, its spoken line, and the wait for a key.
  void showFinishNotice();

 private:
  Console& console_;
  ChannelTable& channels_;
  Steps& steps_;
  const RunOptions& options_;
};

}  // namespace grpsift

#endif  // GRPSIFT_SCREEN_PRESENTATION_H_
