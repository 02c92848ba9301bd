// The pass streams over the read buffer: each line is found there, its shape
// told to the unfolding rule (mail/unfolding_rule.h), and the rule's pieces
// are written as they come. A piece that is the bytes of the line as they
// stand in the buffer, followed by the line end they had, is not copied at
// once: runs of lines that the rule leaves unchanged go out as one span
// straight from the read buffer, and the plainest of them, most lines of a
// body, are found a run at a time without a shape each. A line too long for
// the buffer is described while it is read past, then read again for the
// pieces of it that are written, so that no line is ever held whole.
//
// The numbers in comments are the pass's steps in docs/run-sequence.md.
#include "mail/header_unfolding_pass.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "mail/line_shape.h"
#include "mail/unfolding_rule.h"
#include "platform/platform.h"
#include "screen/presentation.h"
#include "textio/channels.h"
#include "textio/failure.h"
#include "textio/line_reader.h"

namespace grpsift {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kJoiningBlank = " ";

// The first `length` bytes of `window`, a line, with the bytes behind it up
// to a whole number of 16-byte blocks as far as the window goes: a search
// of the line then needs no byte-by-byte tail, and its end stays near.
std::string_view blocksOf(std::string_view window, std::size_t length) {
  return window.substr(0, (length + 15) / 16 * 16);
}

// Bytes of the read buffer that go out as they are and are not written yet,
// so that runs of lines the rule leaves as they stand go out in one write.
// A view of the reader's buffer: it must be written before the buffer
// moves, and the reader counts its moves, so a span used after a move is
// caught where it is used.
class PendingSpan {
 public:
  bool empty() const { return begin_ == end_; }
  // Whether `bytes` begin where the span ends: they extend it.
  bool endsAt(const char* bytes) const { return bytes == end_; }
  // A new span that begins at `bytes`, in the reader's window, and holds
  // nothing yet; the old one was written.
  void startAt([[maybe_unused]] const LineReader& reader, const char* bytes) {
    assert(empty());
    begin_ = end_ = bytes;
#ifndef NDEBUG
    moves_ = reader.bufferMoves();
#endif
  }
  // The bytes from the span's end up to `end` join it.
  void endAt(const char* end) { end_ = end; }
  // When the two bytes behind the span in the reader's window are CR LF
  // (the line end the span's last line had), they join it; whether they
  // did.
  bool takeInCrLf(const LineReader& reader) {
    if (empty()) return false;
    assert(reader.bufferMoves() == moves_);
    const std::string_view window = reader.window();
    const char* bufferEnd = window.data() + window.size();
    if (bufferEnd - end_ < 2 || end_[0] != '\r' || end_[1] != '\n') {
      return false;
    }
    end_ += 2;
    return true;
  }
  // The span's bytes, to be written now; the span is empty afterwards.
  std::string_view take([[maybe_unused]] const LineReader& reader) {
    assert(empty() || reader.bufferMoves() == moves_);
    const std::string_view bytes(begin_,
                                 static_cast<std::size_t>(end_ - begin_));
    drop();
    return bytes;
  }
  // Nothing of it will be written.
  void drop() { begin_ = end_ = nullptr; }

 private:
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
#ifndef NDEBUG
  // The reader's count of buffer moves when the span began, for the checks
  // only: kept out of the release build, as it would cost a load and a
  // store on nearly every line.
  std::uint64_t moves_ = 0;
#endif
};

class HeaderUnfoldingPass {
 public:
  explicit HeaderUnfoldingPass(MailPassContext& context)
      : context_(context), channels_(context.channels), steps_(context.steps) {}

  void run();

 private:
  using Need = UnfoldingRule::Need;
  // What the pass does after a step.
  enum class Next { Continue, Finish, Stop };
  enum class Got { Line, End, Failed };

  // Where the line told to the rule last lies in the file; `inBuffer`
  // while its bytes are in the read buffer, else it is read again.
  struct Fed {
    std::int64_t offset = 0;
    std::size_t length = 0;
    bool inBuffer = true;
  };

  // Tells the rule what it asks for, then writes what it gives back.
  Next step();
  // The end test of the current line: whether the input goes on.
  Next testForEnd();
  // Whether a byte follows the line told last, reading on when the window
  // is used up; raises a failed read.
  bool inputGoesOn();
  // The line the rule asks for. At the end of input nothing more is
  // written; at any other failure the pass stops.
  Next takeLine(Need need);
  // Whether the rule would write the line taken last as it stands, with
  // the CR LF it has in the buffer and more input behind it, and ask for
  // the next: then the pass writes it so, without telling the rule.
  bool passesAsItStands(Need need, const LineShape& shape) const;

  // The next line, taken from the reader: its shape, and fed_.
  Got nextLine(LineShape& shape);
  // A line longer than the buffer, read past in pieces.
  void readLongLine(LineShape& shape);
  bool readMore(std::int64_t keepFrom);
  bool write(const UnfoldingRule::Output& output);
  // The lines at the window's start that the rule would write as they
  // stand, each with the CR LF it has and more input behind it, passed on
  // without a step each: runs of plain lines, lines that pass as they
  // stand or as look-ahead lines, a header line taken for a current line
  // (a message's status line) and the empty line that ends a header block,
  // the rule told of the last two. So most messages pass in one loop; the
  // line it stops at is taken by the rule's step.
  bool passOnUnchangedLines();
  // What became of the line at the window's start there: passed on; left
  // for the rule's step (it needs one, or it is not whole in the window
  // with a byte behind it); or a write failed, and the pass stops.
  enum class Passed { Yes, No, Failed };
  // The steps of passOnUnchangedLines, inline, as they are taken for
  // nearly every line. A run of plain lines at the window's start, passed
  // on, `window` moved past it; false when a write failed.
  bool passOnPlainLines(std::string_view& window);
  // The line at the start of `window`, passed on where the rule would
  // write it as it stands, the rule told of it where it must be.
  Passed passOnLine(std::string_view window);
  // The line of `textLength` bytes at the window's start and its CR LF
  // taken, as the line told last.
  void takeWholeLine(std::size_t textLength);
  // The text of a header line at `line`, taken with its CR LF, passed on
  // without its line end: that is written with the line after it. A
  // "Cc:" is made "CC:" where it stands.
  bool passHeaderText(const char* line, std::size_t length,
                      const LineShape& shape);
  // Passed, the read position shown after the line when `show`; or
  // failed.
  Passed shownIf(bool passed, bool show);
  // Whether the rule would end the line before the look-ahead line taken
  // last and write that line as it stands, with the CR LF it has in the
  // buffer and more input behind it, and ask for the next look-ahead line
  // (UnfoldingRule::passesAsLookAhead: most lines of a header block): then
  // the pass writes it so, without the rule's look-ahead step and end test.
  bool passesAsLookAhead(Need need, const LineShape& shape) const;
  // `count` bytes of the read buffer from `bytes` on go out as they are.
  bool passOn(const char* bytes, std::size_t count);
  // The blank that joins the line at `offset` (`line` in the window, of
  // `shape`) onto the line before, and the line's text, as the rule's
  // look-ahead step writes them: in one span, from the blank in front of
  // the text where there is one, else from the byte in front of the line,
  // the line end of the line before, which a join does not write, made
  // that blank in the read buffer.
  bool passJoinedText(std::int64_t offset, const char* line,
                      const LineShape& shape);

  // Where the text of the piece `i` of `output` stands in the line told
  // last, just before the range behind it, so that the two go out as one
  // range, in one span: the blank that joins a line folded with blanks, or
  // the "CC:" of a "Cc:", which is made "CC:" in the read buffer for it.
  // None when it does not stand so, or the line is not in the buffer.
  std::optional<std::size_t> rangeWithText(const UnfoldingRule::Output& output,
                                           std::size_t i);

  // Writing; each raises its failure.
  void putRange(std::size_t from, std::size_t to);
  // A range of a line no longer in the buffer, read again.
  void putRangeReadAgain(std::size_t from, std::size_t to);
  void putLineEnd();
  void put(std::string_view bytes);
  // The span of unchanged bytes waiting in the read buffer goes to the new
  // mail file; before the buffer moves, and at the end.
  void flushSpan();

  // The end of input, "mail.$$$" in the place of "mail.dlu".
  void finish();
  // After a failure: the mail file stays as it was.
  void stop();
  bool closeMailChannels();

  MailPassContext& context_;
  ChannelTable& channels_;
  Steps& steps_;
  LineReader* reader_ = nullptr;
  UnfoldingRule rule_;
  Fed fed_;
  // The line fed last ended in CR LF in the buffer.
  bool fedEndsInCrLf_ = false;
  PendingSpan span_;
};

void HeaderUnfoldingPass::run() {
  // 1.
  context_.presentation.showCleanupNotice();
  Next next = steps_.run([&] { reader_ = &channels_.reader(kMailInChannel); })
                  ? Next::Continue
                  : Next::Stop;
  while (next == Next::Continue) next = step();
  if (next == Next::Finish) {
    finish();
  } else {
    stop();
  }
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::step() {
  const Need need = rule_.need();
  switch (need) {
    case Need::Nothing:
      return Next::Finish;
    case Need::EndTest:
      return testForEnd();
    case Need::CurrentLine:
    case Need::LookAheadLine:
      break;
  }
  if (!passOnUnchangedLines()) return Next::Stop;
  return takeLine(rule_.need());
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::testForEnd() {
  // 2. The last line is written as read, untested.
  bool atEnd = false;
  if (!steps_.run([&] { atEnd = !inputGoesOn(); })) return Next::Stop;
  return write(rule_.endTest(atEnd)) ? Next::Continue : Next::Stop;
}

bool HeaderUnfoldingPass::inputGoesOn() {
  LineReader& reader = *reader_;
  if (reader.window().empty() && !reader.exhausted()) {
    flushSpan();
    // The line tested stays in the buffer for the rule's pieces of it,
    // unless it fills the buffer with its line end: then there is no room
    // to keep it, and it is read again when written.
    if (reader.bytesTaken() - fed_.offset >=
        static_cast<std::int64_t>(reader.capacity())) {
      fed_.inBuffer = false;
    }
    auto more =
        reader.readMore(fed_.inBuffer ? fed_.offset : reader.bytesTaken());
    channels_.raiseIfFailed(more.error);
  }
  return !reader.window().empty();
}

HeaderUnfoldingPass::Next HeaderUnfoldingPass::takeLine(Need need) {
  // A current line is shown once read; a look-ahead line only once the
  // current line has absorbed one.
  const bool show = need == Need::CurrentLine || rule_.hasJoined();
  LineShape shape;
  switch (nextLine(shape)) {
    case Got::Line:
      break;
    case Got::End:
      // Also at the end of input met while absorbing: the current line
      // holds everything joined so far, and nothing is written twice.
      steps_.run([] { raiseFailure(platform::kInputPastEnd); });
      return write(rule_.endOfInput()) ? Next::Continue : Next::Stop;
    case Got::Failed:
      return Next::Stop;
  }
  if (show) showReadPosition(context_, reader_->bytesTaken());
  if (passesAsItStands(need, shape)) {
    const bool passed =
        passOn(reader_->bytesAt(fed_.offset).data(), fed_.length + 2);
    return passed ? Next::Continue : Next::Stop;
  }
  // The line end of the line before is the CR LF it has in the buffer, in
  // front of this line, when its bytes end the span; else the rule's step
  // writes both.
  if (passesAsLookAhead(need, shape) && span_.takeInCrLf(*reader_)) {
    // A "Cc:" is made "CC:" where it stands, so that the line goes out
    // in the same span as the lines around it (200 Cc: lines a message are
    // not rare).
    if (shape.cc) reader_->overwrite(fed_.offset, kCcRewritten);
    const bool passed =
        passOn(reader_->bytesAt(fed_.offset).data(), fed_.length);
    return passed ? Next::Continue : Next::Stop;
  }
  const UnfoldingRule::Output output = need == Need::CurrentLine
                                           ? rule_.currentLine(shape)
                                           : rule_.lookAheadLine(shape);
  return write(output) ? Next::Continue : Next::Stop;
}

bool HeaderUnfoldingPass::passesAsItStands(Need need,
                                           const LineShape& shape) const {
  // Most lines: the rule would write the line as it stands and its line
  // end, and ask for the next.
  return need == Need::CurrentLine && fed_.inBuffer && fedEndsInCrLf_ &&
         !reader_->window().empty() && rule_.passesAsItStands(shape);
}

bool HeaderUnfoldingPass::passesAsLookAhead(Need need,
                                            const LineShape& shape) const {
  return need == Need::LookAheadLine && rule_.passesAsLookAhead(shape) &&
         fed_.inBuffer && fedEndsInCrLf_ && !reader_->window().empty();
}

HeaderUnfoldingPass::Got HeaderUnfoldingPass::nextLine(LineShape& shape) {
  LineReader& reader = *reader_;
  for (;;) {
    const std::string_view window = reader.window();
    const std::size_t length = findByte(window, '\r');
    bool found = length < window.size();
    std::size_t taken = window.size();
    if (found) {
      // A CR with its next byte in the window, or the last byte of all.
      if (length + 1 < window.size()) {
        taken = length + (window[length + 1] == '\n' ? 2 : 1);
      } else if (reader.exhausted()) {
        taken = length + 1;
      } else {
        found = false;
      }
    }
    if (found || (reader.exhausted() && !window.empty())) {
      // A whole line, or the input's last one without a line end.
      fed_ = Fed{reader.bytesTaken(), length, true};
      fedEndsInCrLf_ = taken == length + 2;
      shape = shapeOf(window.substr(0, length), blocksOf(window, length));
      reader.take(taken);
      return Got::Line;
    }
    if (reader.exhausted()) return Got::End;
    if (window.size() == reader.capacity()) {
      return steps_.run([&] { readLongLine(shape); }) ? Got::Line : Got::Failed;
    }
    if (!readMore(reader.bytesTaken())) return Got::Failed;
  }
}

void HeaderUnfoldingPass::readLongLine(LineShape& shape) {
  LineReader& reader = *reader_;
  flushSpan();
  LineShaper shaper;
  const std::int64_t start = reader.bytesTaken();
  std::size_t length = 0;
  channels_.raiseIfFailed(reader.readPastLine([&](std::string_view piece) {
    shaper.feed(piece);
    length += piece.size();
  }));
  fed_ = Fed{start, length, false};
  shape = shaper.shape();
}

bool HeaderUnfoldingPass::readMore(std::int64_t keepFrom) {
  return steps_.run([&] {
    flushSpan();
    auto more = reader_->readMore(keepFrom);
    channels_.raiseIfFailed(more.error);
  });
}

bool HeaderUnfoldingPass::write(const UnfoldingRule::Output& output) {
  if (output.count == 0) return true;
  return steps_.run([&] {
    for (std::size_t i = 0; i < output.count; ++i) {
      const UnfoldingRule::Piece& piece = output.pieces[i];
      switch (piece.kind) {
        case UnfoldingRule::Piece::Kind::Range:
          putRange(piece.from, piece.to);
          break;
        case UnfoldingRule::Piece::Kind::Text:
          if (const std::optional<std::size_t> from =
                  rangeWithText(output, i)) {
            putRange(*from, output.pieces[i + 1].to);
            ++i;
          } else {
            put(piece.text);
          }
          break;
        case UnfoldingRule::Piece::Kind::LineEnd:
          putLineEnd();
          break;
      }
    }
  });
}

bool HeaderUnfoldingPass::passOnUnchangedLines() {
  for (;;) {
    std::string_view window = reader_->window();
    if (!passOnPlainLines(window)) return false;
    const Passed passed = passOnLine(window);
    if (passed != Passed::Yes) return passed == Passed::No;
  }
}

// Lines plain enough to need no shape, a run at a time; the line that
// ended the run is left at the start of `window`, for passOnLine.
[[gnu::always_inline]] inline bool HeaderUnfoldingPass::passOnPlainLines(
    std::string_view& window) {
  if (rule_.need() != Need::CurrentLine) return true;
  const std::size_t run = plainLinesLength(window);
  if (run == 0) return true;
  reader_->take(run);
  showReadPosition(context_, reader_->bytesTaken());
  if (!passOn(window.data(), run)) return false;
  window.remove_prefix(run);
  return true;
}

[[gnu::always_inline]] inline HeaderUnfoldingPass::Passed
HeaderUnfoldingPass::passOnLine(std::string_view window) {
  const std::size_t length = findByte(window, '\r');
  // As in step(): a line with its CR LF, and more of the input behind it.
  if (length + 2 >= window.size() || window[length + 1] != '\n') {
    return Passed::No;
  }
  const LineShape shape =
      shapeOf(window.substr(0, length), blocksOf(window, length));
  const char* line = window.data();
  // Each as the rule would write it, and show the read position after
  // it (takeLine): a current line, and a look-ahead line once the
  // current line has absorbed one.
  if (rule_.passesAsItStands(shape)) {
    takeWholeLine(length);
    showReadPosition(context_, reader_->bytesTaken());
    return passOn(line, length + 2) ? Passed::Yes : Passed::Failed;
  }
  if (rule_.passesAsHeaderLine(shape)) {
    rule_.passedHeaderLine(shape);
    return shownIf(passHeaderText(line, length, shape), true);
  }
  if (rule_.passesAsLookAhead(shape) && span_.takeInCrLf(*reader_)) {
    return shownIf(passHeaderText(line, length, shape), false);
  }
  if (rule_.passesAfterFold(shape) && span_.takeInCrLf(*reader_)) {
    rule_.passedLineAfterFold();
    return shownIf(passHeaderText(line, length, shape), true);
  }
  if (rule_.passesAsEmptyLine(shape) && span_.takeInCrLf(*reader_)) {
    // Nothing is joined here (step()), so the position is not shown.
    rule_.passedEmptyLine();
    takeWholeLine(0);
    return passOn(line, 2) ? Passed::Yes : Passed::Failed;
  }
  if (rule_.joinsAsLookAhead(shape)) {
    // A line of a folded header (3 MB header blocks are folded
    // throughout): shown from the second such line on, as takeLine
    // shows it.
    const bool show = rule_.hasJoined();
    rule_.passedJoinedLine();
    const std::int64_t offset = reader_->bytesTaken();
    takeWholeLine(length);
    return shownIf(passJoinedText(offset, line, shape), show);
  }
  return Passed::No;
}

[[gnu::always_inline]] inline void HeaderUnfoldingPass::takeWholeLine(
    std::size_t textLength) {
  fed_ = Fed{reader_->bytesTaken(), textLength, true};
  fedEndsInCrLf_ = true;
  reader_->take(textLength + 2);
}

[[gnu::always_inline]] inline bool HeaderUnfoldingPass::passHeaderText(
    const char* line, std::size_t length, const LineShape& shape) {
  const std::int64_t offset = reader_->bytesTaken();
  takeWholeLine(length);
  if (shape.cc) reader_->overwrite(offset, kCcRewritten);
  return passOn(line, length);
}

[[gnu::always_inline]] inline HeaderUnfoldingPass::Passed
HeaderUnfoldingPass::shownIf(bool passed, bool show) {
  if (!passed) return Passed::Failed;
  if (show) showReadPosition(context_, reader_->bytesTaken());
  return Passed::Yes;
}

// Inline: it is on the way of nearly every line.
inline bool HeaderUnfoldingPass::passOn(const char* bytes, std::size_t count) {
  if (!span_.endsAt(bytes)) {
    if (!steps_.run([&] { flushSpan(); })) return false;
    span_.startAt(*reader_, bytes);
  }
  span_.endAt(bytes + count);
  return true;
}

bool HeaderUnfoldingPass::passJoinedText(std::int64_t offset, const char* line,
                                         const LineShape& shape) {
  const std::size_t end = shape.textEnd();
  if (shape.leading > 0) {
    return passOn(line + shape.leading - 1, end - shape.leading + 1);
  }
  if (reader_->bytesAt(offset - 1).empty()) {
    // The line begins the buffer.
    return steps_.run([&] { put(kJoiningBlank); }) && passOn(line, end);
  }
  // No span holds that line end: a span takes in a line's CR LF only
  // where the rule writes it, which a join does not.
  assert(!span_.endsAt(line));
  reader_->overwrite(offset - 1, kJoiningBlank);
  return passOn(line - 1, end + 1);
}

std::optional<std::size_t> HeaderUnfoldingPass::rangeWithText(
    const UnfoldingRule::Output& output, std::size_t i) {
  if (i + 1 >= output.count || !fed_.inBuffer) return std::nullopt;
  const std::string_view text = output.pieces[i].text;
  const UnfoldingRule::Piece& range = output.pieces[i + 1];
  if (range.kind != UnfoldingRule::Piece::Kind::Range ||
      range.from < text.size() || range.from == range.to) {
    return std::nullopt;
  }
  const std::size_t from = range.from - text.size();
  const std::string_view before =
      reader_->bytesAt(fed_.offset).substr(from, text.size());
  // Byte by byte: a call of memcmp costs more than these few bytes.
  if (text.size() == 1) {
    if (before[0] != text[0]) return std::nullopt;
  } else if (text.size() == kCcRewritten.size() &&
             beginsWithPrefix(text, kCcRewritten) &&
             beginsWithPrefix(before, kCcPrefix)) {
    reader_->overwrite(fed_.offset + static_cast<std::int64_t>(from), text);
  } else {
    return std::nullopt;
  }
  return from;
}

// Inline: a range of the buffer is written for most header lines.
inline void HeaderUnfoldingPass::putRange(std::size_t from, std::size_t to) {
  if (from == to) return;
  if (!fed_.inBuffer) return putRangeReadAgain(from, to);
  const char* bytes = reader_->bytesAt(fed_.offset).data() + from;
  if (!span_.endsAt(bytes)) {
    flushSpan();
    span_.startAt(*reader_, bytes);
  }
  span_.endAt(bytes + (to - from));
}

void HeaderUnfoldingPass::putRangeReadAgain(std::size_t from, std::size_t to) {
  // The reader goes back to the range, then on from where it was.
  flushSpan();
  LineReader& reader = *reader_;
  const std::int64_t resume = reader.bytesTaken();
  channels_.raiseIfFailed(
      reader.seek(fed_.offset + static_cast<std::int64_t>(from)));
  for (std::size_t left = to - from; left > 0;) {
    if (reader.window().empty()) {
      auto more = reader.fillWindow();
      channels_.raiseIfFailed(more.error);
      if (!more.value) raiseFailure(platform::kInputPastEnd);
    }
    const std::string_view bytes = reader.window().substr(0, left);
    put(bytes);
    reader.take(bytes.size());
    left -= bytes.size();
  }
  channels_.raiseIfFailed(reader.seek(resume));
}

void HeaderUnfoldingPass::putLineEnd() {
  // The line end the bytes had in the buffer, if it was CR LF.
  if (!span_.takeInCrLf(*reader_)) put(kCrLf);
}

void HeaderUnfoldingPass::put(std::string_view bytes) {
  flushSpan();
  channels_.writeBytes(kMailOutChannel, bytes);
}

void HeaderUnfoldingPass::flushSpan() {
  if (span_.empty()) return;
  channels_.writeBytes(kMailOutChannel, span_.take(*reader_));
}

bool HeaderUnfoldingPass::closeMailChannels() {
  reader_ = nullptr;
  const bool input =
      steps_.run([&] { channels_.closeChannels({kMailInChannel}); });
  // Closing passes the last buffered bytes to the file: a write like any.
  const bool output =
      steps_.run([&] { channels_.closeChannels({kMailOutChannel}); });
  return input && output;
}

void HeaderUnfoldingPass::finish() {
  // 9.
  context_.presentation.eraseCleanupNotice();
  // Closing a channel that never opened succeeds, so without this a mail
  // file with no line to write (its end mark alone) would be deleted when
  // "mail.$$$" could not be opened, with nothing to take its place.
  if (!steps_.run([&] {
        flushSpan();
        channels_.writePosition(kMailOutChannel);
      })) {
    closeMailChannels();
    return;
  }
  const std::optional<ReadExtent> read = mailReadExtent(context_);
  if (!closeMailChannels()) return;
  replaceMailFile(context_, read);
}

void HeaderUnfoldingPass::stop() {
  span_.drop();
  context_.presentation.eraseCleanupNotice();
  closeMailChannels();
}

}  // namespace

void runHeaderUnfoldingPass(MailPassContext& context) {
  HeaderUnfoldingPass(context).run();
}

}  // namespace grpsift
