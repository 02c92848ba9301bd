// Lines out of a file opened for reading, by one of two rule sets, through a
// window over the file (1 MiB, or the size of the pool's buffers). Every
// channel opened for input reads through one; a program that only looks at the
// mail can use one on its own over a platform::File.
//
// Nothing here raises: each operation returns its failure code, and the
// state a failure leaves is stated at the operation.
#ifndef GRPSIFT_TEXTIO_LINE_READER_H_
#define GRPSIFT_TEXTIO_LINE_READER_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "textio/buffer_pool.h"
#include "textio/byte_scan.h"
#include "textio/end_mark.h"

namespace grpsift {

// How a reader turns bytes into lines.
enum class LineRules {
  // The plain rules for configuration and chain files: 0 bytes are dropped,
  // the first 0x1A ends the input, a line over 32,767 characters fails (5).
  Text,
  // Every byte of mail survives: 0 bytes stay in their line, a 0x1A is data
  // unless it and every byte after it are 0x1A (the end-of-file mark, which
  // is dropped), and lines of any length are read whole. Every CR ends a
  // line, also after a lone LF, so a line written with CR LF reads back
  // the same.
  Mail,
};

class LineReader {
 public:
  // Reads `file` from its current position; `file` must outlive the reader.
  // The window's buffer is taken from `pool` at the first read and given
  // back when the reader goes; without a pool the reader has its own.
  LineReader(platform::File& file, LineRules rules, BufferPool* pool = nullptr);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Under the mail rules, before the first read of a regular file of
  // `fileSize` bytes: the input ends where the trailing run of 0x1A begins,
  // at `knownMarkStart` when the caller knows it (then nothing is read),
  // else found by reading the file's tail, after which reading starts at
  // its first byte again. Without this call a mail reader reads to the
  // physical end.
  platform::ErrorCode findEndMark(
      std::int64_t fileSize,
      std::optional<std::int64_t> knownMarkStart = std::nullopt);

  // Under the mail rules, where the data ends in the file: where its end mark
  // begins, or the limit set by limitTo. Empty before findEndMark.
  std::optional<std::int64_t> dataEnd() const {
    if (dataEnd_ == kNoLimit) return std::nullopt;
    return dataEnd_;
  }
  // Under the mail rules, after findEndMark: reads no further than the
  // first `length` bytes of the file, when the data ends later. Bytes
  // already read ahead past it are dropped from the window.
  void limitTo(std::int64_t length);

  // Before the first read: whether the file's first block (the window, up to
  // 1 MiB, read now) holds a line feed but no carriage return, as a file
  // written with LF line ends does, which these rules read as one line.
  // Takes nothing; a file's first megabyte is enough to tell, however long
  // the file.
  platform::Result<bool> linesEndInLfOnly();

  // The next line into `line`, without its line end. 62 when the input has
  // ended; 5 for a Text line over 32,767 characters, whose characters up to
  // the limit are taken and lost (the next read goes on with the rest); or
  // the file's own failure. A failed read leaves `line` as it was.
  platform::ErrorCode readLine(std::string& line);

  // True when no further line can be read: the input's end, or under the
  // Text rules a 0x1A. Looks at the next byte without taking it. Once true
  // it stays true (the end-of-input latch).
  platform::Result<bool> atEnd() {
    // The common case, asked before every line: a byte is there to be read.
    if (!ended_ && position_ < limit_ &&
        (rules_ == LineRules::Mail || buffer_[position_] != kEndMark)) {
      return {false};
    }
    return atEndOfWindow();
  }

  // Bytes taken so far: every byte of every line read, their line ends and
  // dropped 0 bytes included; a byte only looked at is not taken.
  std::int64_t bytesTaken() const {
    return windowStart_ + static_cast<std::int64_t>(position_);
  }

  // --- The window, for callers that find and move whole spans of mail
  // (Mail rules) instead of reading line by line.

  // The bytes read ahead and not taken yet, never past the end of the data.
  // Valid until the next call that reads or takes. Empty when used up.
  std::string_view window() const {
    return std::string_view(buffer_.get() + position_, limit_ - position_);
  }
  // Reads the next block of the file into the used-up window; false at the
  // end of the data. A failure leaves the window empty.
  platform::Result<bool> fillWindow() { return readMore(bytesTaken()); }
  // Moves the bytes from the file offset `keepFrom` on (not before the
  // window's first byte, not after bytesTaken()) to the front of the buffer
  // and reads more of the file behind them, so that a line across the
  // window's edge is whole in it. False when nothing more was read: the data
  // has ended (exhausted()) or the buffer is full. Views of the window are
  // invalid afterwards; bytesAt finds the kept bytes again. A failure leaves
  // the window as the move left it.
  platform::Result<bool> readMore(std::int64_t keepFrom);
  // No byte of the data is left beyond the window.
  bool exhausted() const { return physicalEnd_; }
  // The bytes of the file from `offset` on, as far as the buffer holds them
  // (bytes taken included, from the window's first byte on); empty when it
  // holds none of them.
  std::string_view bytesAt(std::int64_t offset) const {
    const std::int64_t from = offset - windowStart_;
    if (from < 0 || from >= static_cast<std::int64_t>(limit_)) return {};
    return std::string_view(buffer_.get() + from,
                            limit_ - static_cast<std::size_t>(from));
  }
  // How many bytes the window can hold at most: the pool's buffer size.
  std::size_t capacity() const { return capacity_; }
  // How many times the buffer's bytes may have moved (readMore, and so
  // fillWindow and readPastLine; seek): a caller that holds a view of the
  // window can assert that it is still good.
  std::uint64_t bufferMoves() const { return bufferMoves_; }
  // Takes the first `count` bytes of the window as read. They must end at a
  // line end as the rules see it (after a CR, and after the LF behind it),
  // or be part of a line that the caller moves in pieces.
  void take(std::size_t count) {
    assert(count <= limit_ - position_);
    position_ += count;
  }
  // Reads past a line too long for the window, from the window's start:
  // `piece` is given each stretch of it up to its CR as it is read (a view
  // valid during the call only), which is then taken, and so is the line
  // end (the CR, and an LF behind it). The input's end ends the line too.
  // Returns the failure of a read, or kOk.
  template <class Piece>
  platform::ErrorCode readPastLine(Piece&& piece) {
    bool afterCr = false;
    for (;;) {
      const std::string_view rest = window();
      if (afterCr && !rest.empty()) {
        // The LF behind the line's CR belongs to its line end.
        if (rest[0] == '\n') take(1);
        return platform::kOk;
      }
      if (!afterCr) {
        const std::size_t bytes = findByte(rest, '\r');
        piece(rest.substr(0, bytes));
        afterCr = bytes < rest.size();
        take(bytes + (afterCr ? 1 : 0));
        if (afterCr) continue;
      }
      if (exhausted()) return platform::kOk;
      if (auto more = readMore(bytesTaken()); !more.ok()) return more.error;
    }
  }
  // Puts `bytes` in the buffer in place of the file's bytes from `offset` on,
  // which it holds (taken or not): for a caller that writes a line with a
  // few bytes changed (a "Cc:" made "CC:") straight from the buffer. The
  // file is not changed; what is read from it again is as it was.
  void overwrite(std::int64_t offset, std::string_view bytes) {
    const std::int64_t from = offset - windowStart_;
    assert(from >= 0 &&
           static_cast<std::size_t>(from) + bytes.size() <= limit_);
    std::memcpy(buffer_.get() + from, bytes.data(), bytes.size());
  }
  // Drops the window and goes on reading at the file offset `offset`, as if
  // every byte before it had been taken: for a caller that looks at a long
  // line once and then reads it again to copy it. Nothing is read yet.
  platform::ErrorCode seek(std::int64_t offset);

 private:
  platform::Result<bool> atEndOfWindow();
  platform::ErrorCode readLineInPieces(std::string& line, bool text,
                                       std::size_t limit);
  platform::ErrorCode assemble(std::string& line, bool text, std::size_t limit);
  // Where, at or after the position, the next byte lies that a rule is
  // about: a CR or an LF, and under the Text rules a 0 or an end mark; or
  // limit_.
  std::size_t nextByteWithARule(bool text);
  // Takes the next `count` bytes of the window into `line`; false, with
  // the bytes up to the limit taken and lost, when the line would pass it.
  bool keepInLine(std::string& line, std::size_t count, std::size_t limit);
  // The rule of the byte at the position, which is taken: whether the line
  // has ended; or the failure of reading on, or of a line past the limit.
  // `afterLoneLf`: the line's last kept byte is a lone LF.
  platform::Result<bool> applyRule(std::string& line, bool text,
                                   std::size_t limit, bool& afterLoneLf);
  // Whether a byte is left to look at, filling the window when needed.
  platform::Result<bool> available() {
    if (position_ < limit_) return {true};
    return fillWindow();
  }
  // The offset of the next `byte` at or after position_ in the window, or
  // limit_. `cache` keeps the last answer, which stays true until the
  // position passes it.
  std::size_t nextOf(std::size_t& cache, char byte);
  std::size_t nextLoneLf();
  std::size_t findLoneLf(std::size_t from) const;

  static constexpr std::size_t kStale = std::numeric_limits<std::size_t>::max();
  static constexpr std::int64_t kNoLimit =
      std::numeric_limits<std::int64_t>::max();

  platform::File& file_;
  const LineRules rules_;
  BufferPool* pool_;
  const std::size_t capacity_;

  // The window buffer_[position_, limit_) holds the next bytes of the file;
  // windowStart_ is the file offset of buffer_[0].
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t limit_ = 0;
  std::int64_t windowStart_ = 0;
  std::int64_t readOffset_ = 0;
  // Under the mail rules: where the trailing 0x1A begin.
  std::int64_t dataEnd_ = kNoLimit;
  bool physicalEnd_ = false;
  bool ended_ = false;  // the end-of-input latch
  std::uint64_t bufferMoves_ = 0;
  std::size_t nextCr_ = kStale;
  std::size_t nextLf_ = kStale;
  std::size_t nextLoneLf_ = kStale;
  std::size_t nextZero_ = kStale;
  std::size_t nextMark_ = kStale;
  // A line's old text while the next is assembled in its place.
  std::string scratch_;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_LINE_READER_H_
