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
#include <string>
#include <string_view>

#include "screen/run_options.h"
#include "textio/console.h"

namespace grpsift {

class ChannelTable;
class Steps;

enum class ProgressField { InputSize, ReadPosition, Retained, Moved };

class Presentation final : private PendingDrawing {
 public:
  // All must outlive this object; `options` is read at each call.
  Presentation(Console& console, ChannelTable& channels, Steps& steps,
               const RunOptions& options);
  ~Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // The boxed panel in the 80- or 40-column form, or the terse title line.
  void drawStatusScreen();
  // Writes one field in place; nothing in TerseMode. The input size and the
  // read position are whole numbers, Retained and Moved counts (shown as
  // single-precision reals). Nothing else on the row is cleared, so digits
  // of a longer earlier value stay. The same value again while the screen
  // is unchanged since this field's last write is skipped, and no write
  // allocates: it is called after every line of mail.
  void showProgress(ProgressField field, std::int64_t value);
  // False in TerseMode, where showProgress writes nothing: a caller can skip
  // working out the value.
  bool showsProgress() const { return !options_.terse; }
  // A value for a field that changes with every line of mail (the read
  // position), shown only when the screen would show it: now and then when
  // a frame is due, and at the latest before anything else is drawn or the
  // screen is presented (the console asks), so that what the screen shows
  // is what writing every value would have shown. Nothing in TerseMode.
  // The values noted are read positions, in bytes.
  void noteProgress(ProgressField field, std::int64_t value) {
    if (options_.terse) return;
    if (!pending_.valid) console_.setPendingDrawing(this);
    pending_ = {true, field, value};
    // The first value goes on the screen at once, with whatever was drawn
    // just before it (the cleanup notice): the field is not left blank for
    // a frame.
    if (!notedDrawn_) {
      notedDrawn_ = true;
      lookedAt_ = value;
      drawPending();
    } else if (value - lookedAt_ >= kBytesPerFrameLook || value < lookedAt_) {
      lookedAt_ = value;
      if (console_.frameDue()) drawPending();
    }
  }
  void showCleanupNotice();
  void eraseCleanupNotice();

  // Opens channel 252 for output on the talk device (its name as the
  // option reading chose it from the command tail).
  void openTalkChannel(std::string_view deviceName);
  // Writes one spoken line when the TALK flag is 1.
  void speak(std::string_view text);
  // A plain line where the cursor stands, only in TerseMode.
  void terseLine(std::string_view text);
  // A count shown after a retained message: the field, or in TerseMode a
  // line of its own; then spoken.
  void announceRetained(float retainedCount);
  // The sorting pass begins: "Regular mail" in TerseMode, then spoken.
  void announceSortingStart();
  // The end of the sorting pass: in TerseMode the lines "Processing
  // complete", the count and "messages moved."; then the spoken lines.
  void reportCounts(float movedCount);

  // The closing box or line, its spoken line, and the wait for a key.
  void showFinishNotice();

  // The hand-back's screen line, after clearing the screen in TerseMode.
  void showReturning();
  // The hand-back's spoken line.
  void announceReturn();

 private:
  // A count on a line of its own: its NumberText and a blank.
  void printCountLine(float count);

  Console& console_;
  ChannelTable& channels_;
  Steps& steps_;
  const RunOptions& options_;

  // The last completed field write and the screen right after it.
  struct FieldWrite {
    bool valid = false;
    ProgressField field = ProgressField::InputSize;
    std::int64_t value = 0;
    std::uint64_t version = 0;
    int colour = 0;
  };
  FieldWrite lastWrite_;
  std::string progressText_;

  // The value noted last, not drawn yet.
  struct PendingValue {
    bool valid = false;
    ProgressField field = ProgressField::ReadPosition;
    std::int64_t value = 0;
  };
  void drawPending() override;
  // A look at the clock is dearer than a line; once the read position has
  // moved on some 250 lines of mail is often enough for frames of 30 ms,
  // whether it moves a line or a run of lines at a time.
  static constexpr std::int64_t kBytesPerFrameLook = 16 * 1024;
  PendingValue pending_;
  // The value noted at the last look at the clock.
  std::int64_t lookedAt_ = 0;
  // Whether a noted value has been drawn since the status screen was.
  bool notedDrawn_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_SCREEN_PRESENTATION_H_
