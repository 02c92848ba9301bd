// Line ends are found with memchr; the bytes that are rare in text (LF, and
// for the plain rules 0 and 0x1A) are looked for once per stretch of the
// window and the place found is kept, so a line costs about two short
// memchr calls and one copy into the caller's string.
#include "textio/line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "textio/buffer_pool.h"
#include "textio/end_mark.h"

namespace grpsift {

using platform::ErrorCode;
using platform::kOk;

namespace {

constexpr std::size_t kTextLineLimit = 32767;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

LineReader::LineReader(platform::File& file, LineRules rules, BufferPool* pool)
    : file_(file),
      rules_(rules),
      pool_(pool),
      capacity_(pool != nullptr ? pool->bufferSize()
                                : BufferPool::kBufferSize) {}

LineReader::~LineReader() {
  if (pool_ != nullptr) pool_->giveBack(buffer_);
}

ErrorCode LineReader::findEndMark(std::int64_t fileSize,
                                  std::optional<std::int64_t> knownMarkStart) {
  if (rules_ != LineRules::Mail) return kOk;
  if (knownMarkStart) {
    dataEnd_ = *knownMarkStart;
    return kOk;
  }
  auto start = trailingMarkStart(file_, fileSize);
  if (!start.ok()) return start.error;
  dataEnd_ = start.value;
  return file_.seek(0);
}

void LineReader::limitTo(std::int64_t length) {
  dataEnd_ = std::min(dataEnd_, std::max<std::int64_t>(0, length));
  const std::int64_t inWindow = dataEnd_ - windowStart_;
  if (inWindow < static_cast<std::int64_t>(limit_)) {
    limit_ =
        std::max(position_,
                 static_cast<std::size_t>(std::max<std::int64_t>(0, inWindow)));
    nextCr_ = nextLf_ = nextLoneLf_ = nextZero_ = nextMark_ = kStale;
  }
}

platform::Result<bool> LineReader::linesEndInLfOnly() {
  auto data = available();
  if (!data.ok() || !data.value) return {false, data.error};
  const std::string_view bytes = window();
  return {std::memchr(bytes.data(), kCr, bytes.size()) == nullptr &&
          std::memchr(bytes.data(), kLf, bytes.size()) != nullptr};
}

ErrorCode LineReader::readLine(std::string& line) {
  auto end = atEnd();
  if (!end.ok()) return end.error;
  if (end.value) return platform::kInputPastEnd;
  const bool text = rules_ == LineRules::Text;
  const std::size_t limit =
      text ? kTextLineLimit : std::numeric_limits<std::size_t>::max();

  // The common line: whole in the window, ended by CR with its next byte
  // there too, and no byte that needs a rule. One memchr finds the CR; an
  // LF inside the line can only be one without a CR just before it (or at
  // the line's first byte), and those are rare enough to be looked for a
  // whole stretch at a time.
  std::size_t cr = nextOf(nextCr_, kCr);
  if (cr + 1 < limit_) {
    std::size_t length = cr - position_;
    // Under the mail rules every CR ends a line and no other byte needs a
    // rule there, so the CR alone decides.
    if (!text ||
        (length <= limit && buffer_[position_] != kLf && nextLoneLf() > cr &&
         nextOf(nextZero_, '\0') > cr && nextOf(nextMark_, kEndMark) > cr)) {
      line.assign(buffer_.get() + position_, length);
      position_ = cr + 1;
      if (buffer_[position_] == kLf) ++position_;
      return kOk;
    }
  }
  return readLineInPieces(line, text, limit);
}

// A line that crosses the window's end or holds a byte that needs a rule.
// It is assembled in the caller's string, whose buffer has usually grown to
// the longest line already, so that a long line is never copied whole once
// more; the old text waits aside for a failure.
ErrorCode LineReader::readLineInPieces(std::string& line, bool text,
                                       std::size_t limit) {
  scratch_.assign(line);
  line.clear();
  ErrorCode code = kOk;
  try {
    code = assemble(line, text, limit);
  } catch (...) {
    line.swap(scratch_);
    throw;
  }
  if (code != kOk) line.swap(scratch_);
  return code;
}

ErrorCode LineReader::assemble(std::string& line, bool text,
                               std::size_t limit) {
  bool afterLoneLf = false;  // the line's last kept byte is a lone LF
  for (;;) {
    if (position_ == limit_) {
      auto more = fillWindow();
      if (!more.ok()) return more.error;
      if (!more.value) return kOk;  // the input's end ends the line
    }
    // The bytes up to the next one that needs a rule belong to the line.
    const std::size_t stop = nextByteWithARule(text);
    if (stop > position_) {
      if (!keepInLine(line, stop - position_, limit)) {
        return platform::kIllegalFunctionCall;
      }
      afterLoneLf = false;
    }
    if (position_ == limit_) continue;
    auto ended = applyRule(line, text, limit, afterLoneLf);
    if (!ended.ok()) return ended.error;
    if (ended.value) return kOk;
  }
}

std::size_t LineReader::nextByteWithARule(bool text) {
  const std::size_t stop = std::min(nextOf(nextCr_, kCr), nextOf(nextLf_, kLf));
  if (!text) return stop;
  return std::min({stop, nextOf(nextZero_, '\0'), nextOf(nextMark_, kEndMark)});
}

bool LineReader::keepInLine(std::string& line, std::size_t count,
                            std::size_t limit) {
  if (line.size() + count > limit) {
    position_ += limit - line.size();
    return false;
  }
  line.append(buffer_.get() + position_, count);
  position_ += count;
  return true;
}

platform::Result<bool> LineReader::applyRule(std::string& line, bool text,
                                             std::size_t limit,
                                             bool& afterLoneLf) {
  const char byte = buffer_[position_];
  // Under the mail rules every CR ends a line: a line that holds a lone LF
  // at its end is written back with CR LF, and must read back as the same
  // line, not swallow the next one (and with it a message's ".").
  if (byte == kCr && (!afterLoneLf || !text)) {
    ++position_;
    // The LF behind the CR belongs to the line end.
    auto more = available();
    if (!more.ok()) return {false, more.error};
    if (more.value && buffer_[position_] == kLf) ++position_;
    return {true};
  }
  if (byte == kCr || byte == kLf) {
    if (!keepInLine(line, 1, limit)) {
      return {false, platform::kIllegalFunctionCall};
    }
    afterLoneLf = byte == kLf;
    return {false};
  }
  if (byte == '\0') {
    ++position_;  // dropped, but taken
    return {false};
  }
  assert(byte == kEndMark);
  ended_ = true;
  return {true};
}

platform::Result<bool> LineReader::atEndOfWindow() {
  if (!ended_) {
    auto more = available();
    if (!more.ok()) return {false, more.error};
    if (!more.value ||
        (rules_ == LineRules::Text && buffer_[position_] == kEndMark)) {
      ended_ = true;
    }
  }
  return {ended_};
}

platform::Result<bool> LineReader::readMore(std::int64_t keepFrom) {
  assert(keepFrom >= windowStart_ && keepFrom <= bytesTaken());
  ++bufferMoves_;
  const auto keep = static_cast<std::size_t>(keepFrom - windowStart_);
  if (keep > 0) {
    std::memmove(buffer_.get(), buffer_.get() + keep, limit_ - keep);
    position_ -= keep;
    limit_ -= keep;
    windowStart_ = keepFrom;
  }
  nextCr_ = nextLf_ = nextLoneLf_ = nextZero_ = nextMark_ = kStale;
  if (physicalEnd_) return {false};
  std::size_t want = capacity_ - limit_;
  if (want == 0) return {false};
  if (dataEnd_ != kNoLimit) {
    std::int64_t left = dataEnd_ - readOffset_;
    if (left <= 0) {
      physicalEnd_ = true;
      return {false};
    }
    want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(want)));
  }
  if (!buffer_) {
    buffer_ = pool_ != nullptr
                  ? pool_->take()
                  : std::make_unique_for_overwrite<char[]>(capacity_);
  }
  auto got = file_.read(buffer_.get() + limit_, want);
  if (!got.ok()) return {false, got.error};
  if (got.value == 0) {
    physicalEnd_ = true;
    return {false};
  }
  if (limit_ == 0) windowStart_ = readOffset_;
  readOffset_ += static_cast<std::int64_t>(got.value);
  limit_ += got.value;
  return {true};
}

platform::ErrorCode LineReader::seek(std::int64_t offset) {
  assert(offset >= 0);
  ++bufferMoves_;
  if (platform::ErrorCode code = file_.seek(offset); code != kOk) return code;
  windowStart_ = readOffset_ = offset;
  position_ = limit_ = 0;
  physicalEnd_ = false;
  ended_ = false;
  nextCr_ = nextLf_ = nextLoneLf_ = nextZero_ = nextMark_ = kStale;
  return kOk;
}

std::size_t LineReader::nextOf(std::size_t& cache, char byte) {
  if (cache == kStale || cache < position_) {
    const char* start = buffer_.get() + position_;
    const void* found = std::memchr(start, byte, limit_ - position_);
    cache = found ? static_cast<std::size_t>(static_cast<const char*>(found) -
                                             buffer_.get())
                  : limit_;
  }
  return cache;
}

// The offset of the next LF at or after position_ that has no CR just
// before it, or limit_. A cached answer found from an earlier position
// stays good while the position has not passed it: every LF skipped on the
// way has a CR before it, so it lies behind the next CR. The LF at the
// position itself is the caller's to test.
std::size_t LineReader::nextLoneLf() {
  if (nextLoneLf_ == kStale || nextLoneLf_ < position_) {
    nextLoneLf_ = findLoneLf(position_);
  }
  return nextLoneLf_;
}

std::size_t LineReader::findLoneLf(std::size_t from) const {
  const char* bytes = buffer_.get();
  std::size_t at = from;
  if (at < limit_ && bytes[at] == kLf) return at;
  ++at;
  // Whole stretches first, in a loop without an early exit, which the
  // compiler turns into vector compares.
  constexpr std::size_t kStretch = 64;
  while (at + kStretch <= limit_) {
    unsigned char found = 0;
    for (std::size_t i = 0; i < kStretch; ++i) {
      found |= static_cast<unsigned char>((bytes[at + i] == kLf) &
                                          (bytes[at + i - 1] != kCr));
    }
    if (found != 0) break;
    at += kStretch;
  }
  for (; at < limit_; ++at) {
    if (bytes[at] == kLf && bytes[at - 1] != kCr) return at;
  }
  return limit_;
}

}  // namespace grpsift
