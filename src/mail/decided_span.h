// The rest of a decided message, found in the read buffer and copied as
// spans: every line of it goes to the destination as the sorting pass
// writes a line, so the bytes can pass unchanged except where a line
// begins "Cc:" (written "CC:"), where a CR has no LF behind it (every CR
// ends a line, written CR LF), and at a last line without a line end. Up
// to and including the message's "." line.
//
// A unit that knows no files: it is shown the window of bytes read ahead,
// one step at a time, and says how many of them go out unchanged, what goes
// out after them, and whether the message has ended. Lines of any length,
// and line ends split between two reads, cost no memory: the unit carries
// what it knows of the line across steps.
#ifndef GRPSIFT_MAIL_DECIDED_SPAN_H_
#define GRPSIFT_MAIL_DECIDED_SPAN_H_

#include <cstddef>
#include <string_view>

namespace grpsift {

class DecidedSpan {
 public:
  struct Step {
    // The first `unchanged` bytes of the window go out as they are,
    // followed by `insert`, which stands for the `skipped` bytes behind
    // them; the caller takes unchanged + skipped bytes from the window.
    std::size_t unchanged = 0;
    std::string_view insert;
    std::size_t skipped = 0;
    // The message's "." line has passed, its line end included.
    bool messageEnded = false;
    // The rest of the window can only be judged with the bytes behind it:
    // read more, keeping what was not taken.
    bool needMore = false;

    // `unchanged` bytes go out, then `insert` (a line end the bytes lack)
    // when given; then the caller asks again.
    static Step copy(std::size_t unchanged, std::string_view insert = {}) {
      return {unchanged, insert, 0, false, false};
    }
    // `unchanged` bytes go out, then `insert` in place of the `skipped`
    // bytes behind them ("CC:" for "Cc:").
    static Step rewrite(std::size_t unchanged, std::string_view insert,
                        std::size_t skipped) {
      return {unchanged, insert, skipped, false, false};
    }
    // `unchanged` bytes go out, then `insert` when given, and with them
    // the message's "." line has passed.
    static Step endMessage(std::size_t unchanged,
                           std::string_view insert = {}) {
      return {unchanged, insert, 0, true, false};
    }
    // `unchanged` bytes go out; the rest waits for the bytes behind it.
    static Step readMore(std::size_t unchanged) {
      return {unchanged, {}, 0, false, true};
    }
  };

  // Starts at a line start: the first line after the one that decided the
  // message.
  DecidedSpan() = default;

  // The next step over `window`, the bytes read ahead and not taken yet;
  // `dataEnds`: nothing follows them. With the window used up (all of it
  // taken) and more data to come, the caller reads on and asks again; with
  // the data ended and the window used up, the message has run to the end
  // of the input without its "." line.
  Step next(std::string_view window, bool dataEnds);

 private:
  enum class Where {
    LineStart,
    InLine,
    // A CR was passed: the next byte may be its LF.
    AfterCr,
  };

  // What the window says from `at`, where the unit stands (where_): true
  // with the next `step`, or false with `at` moved past what was passed
  // over and where_ the place there.
  bool atLineStart(std::string_view window, std::size_t& at, bool dataEnds,
                   Step& step);
  bool inLine(std::string_view window, std::size_t& at, bool dataEnds,
              Step& step);
  bool afterCr(std::string_view window, std::size_t& at, bool dataEnds,
               Step& step);

  Where where_ = Where::LineStart;
  // The line whose CR was passed is ".".
  bool dotLine_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_DECIDED_SPAN_H_
