// Channels read and write through buffers of their own (1 MiB each, taken at
// first use), so that the mail passes make one system call per megabyte, not
// per line. A closed channel leaves its buffers to the table for the next
// open, so that reopening a file costs no allocation. Line ends are found with
// memchr; the bytes that are rare in text (LF, and for the plain rules 0 and
// 0x1A) are looked for once per stretch of the buffer and the place found is
// kept, so a line costs about two short memchr calls and one copy into the
// caller's string.
#include "textio/channels.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/platform.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {

using platform::ErrorCode;
using platform::FileId;
using platform::kOk;

namespace {

// One size for both, so that any spare buffer serves any channel.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kReadBufferSize = kBufferSize;
constexpr std::size_t kWriteBufferSize = kBufferSize;
// Enough for every channel the passes hold open at once to find one.
constexpr std::size_t kMaxSpareBuffers = 4;
constexpr std::size_t kTextLineLimit = 32767;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndMark = '\x1a';
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrOnly = "\r";
constexpr std::size_t kStale = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void raise(platform::Platform& platform, ErrorCode code) {
  if (code == platform::kInterrupted) {
    throw RunStopped{RunStopped::Reason::Interrupted,
                     platform.interruptSignal()};
  }
  raiseFailure(code);
}

void check(platform::Platform& platform, ErrorCode code) {
  if (code != kOk) raise(platform, code);
}

// The devices this layer writes itself rather than through a file name.
enum class Target { File, Console, Screen, Port };

struct DeviceName {
  Target target = Target::File;
  platform::Port port = platform::Port::Com1;
  std::string_view settings;
};

std::optional<DeviceName> deviceName(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string head;
  for (char c : name.substr(0, 4)) {
    head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  DeviceName device;
  device.settings = name.substr(5);
  if (head == "CONS") {
    device.target = Target::Console;
  } else if (head == "SCRN") {
    device.target = Target::Screen;
  } else {
    static constexpr std::pair<std::string_view, platform::Port> kPorts[] = {
        {"COM1", platform::Port::Com1},
        {"COM2", platform::Port::Com2},
        {"LPT1", platform::Port::Lpt1},
        {"LPT2", platform::Port::Lpt2},
        {"LPT3", platform::Port::Lpt3}};
    auto it = std::find_if(std::begin(kPorts), std::end(kPorts),
                           [&](const auto& p) { return p.first == head; });
    if (it == std::end(kPorts)) return std::nullopt;
    device.target = Target::Port;
    device.port = it->second;
  }
  return device;
}

// Where the run of 0x1A bytes that ends the file begins; `size` when the
// file does not end in 0x1A. Reads the tail backwards, so a long file costs
// one small read. The file position is left anywhere.
platform::Result<std::int64_t> trailingMarkStart(platform::File& file,
                                                 std::int64_t size) {
  char chunk[4096];
  std::int64_t start = size;
  while (start > 0) {
    std::int64_t from = std::max<std::int64_t>(
        0, start - static_cast<std::int64_t>(sizeof chunk));
    std::size_t want = static_cast<std::size_t>(start - from);
    if (ErrorCode code = file.seek(from); code != kOk) return {0, code};
    std::size_t got = 0;
    while (got < want) {
      auto result = file.read(chunk + got, want - got);
      if (!result.ok()) return {0, result.error};
      if (result.value == 0) break;
      got += result.value;
    }
    if (got < want) return {start, kOk};  // shrank under us; stop here
    std::size_t i = want;
    while (i > 0 && chunk[i - 1] == kEndMark) --i;
    start = from + static_cast<std::int64_t>(i);
    if (i > 0) break;
  }
  return {start, kOk};
}

}  // namespace

using SpareBuffers = std::vector<std::unique_ptr<char[]>>;

// Where the trailing run of 0x1A begins in the files that channels of this
// table wrote and closed. The sorting pass opens the work file for reading
// and a group file for appending right after writing them, and the end mark
// they are checked for is then known from the bytes written: the check reads
// the file only when the size found at the open differs from the size left
// at the close, or when the file was opened for writing, cut, deleted or
// renamed in the meantime.
class WrittenFiles {
 public:
  // Where the end mark of the file `id` of `size` bytes begins, when known.
  std::optional<std::int64_t> markStart(const FileId& id,
                                        std::int64_t size) const {
    for (const Entry& entry : entries_) {
      if (entry.id == id) {
        if (entry.size != size) return std::nullopt;
        return entry.markStart;
      }
    }
    return std::nullopt;
  }

  void remember(const FileId& id, std::int64_t size, std::int64_t markStart) {
    forget(id);
    if (entries_.size() == kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back({id, size, markStart});
  }

  void forget(const FileId& id) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
  }

  void forgetAll() { entries_.clear(); }

 private:
  struct Entry {
    FileId id;
    std::int64_t size;
    std::int64_t markStart;
  };
  // More than the group files and the work file together.
  static constexpr std::size_t kMaxEntries = 32;
  std::vector<Entry> entries_;
};

class Channel {
 public:
  // `spares` must outlive the channel.
  Channel(platform::Platform& platform, Console& console, ChannelMode mode,
          LineRules rules, SpareBuffers& spares, WrittenFiles& writtenFiles)
      : platform_(platform),
        console_(console),
        mode_(mode),
        rules_(rules),
        spares_(spares),
        writtenFiles_(writtenFiles) {}

  // Closes the file without raising; pending output is still written.
  ~Channel() {
    finish();
    giveBack(buffer_);
    giveBack(out_);
  }

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Raises on failure; the caller drops the channel then.
  void open(std::string_view name) {
    if (std::optional<DeviceName> device = deviceName(name)) {
      if (mode_ == ChannelMode::Input) raiseFailure(platform::kBadFileMode);
      target_ = device->target;
      unbuffered_ = true;
      crOnly_ = target_ == Target::Screen;
      if (target_ == Target::Port) {
        bool crlf = false;
        auto opened = platform_.openPort(device->port, device->settings, &crlf);
        check(platform_, opened.error);
        file_ = std::move(opened.value);
        bool serial = device->port == platform::Port::Com1 ||
                      device->port == platform::Port::Com2;
        crOnly_ = serial && !crlf;
      }
      return;
    }

    auto opened = platform_.openFile(name, mode_ == ChannelMode::Input
                                               ? platform::FileAccess::Read
                                               : platform::FileAccess::Write);
    check(platform_, opened.error);
    file_ = std::move(opened.value);
    unbuffered_ = file_->isDevice();
    hasId_ = !unbuffered_;
    if (hasId_) id_ = file_->id();
    if (unbuffered_) return;  // a device: no length, Append acts as Output

    if (mode_ == ChannelMode::Input) {
      if (rules_ == LineRules::Mail) {
        auto size = file_->size();
        check(platform_, size.error);
        if (auto known = writtenFiles_.markStart(id_, size.value)) {
          dataEnd_ = *known;
          return;
        }
        auto start = trailingMarkStart(*file_, size.value);
        check(platform_, start.error);
        dataEnd_ = start.value;
        check(platform_, file_->seek(0));
      }
      return;
    }
    auto size = file_->size();
    check(platform_, size.error);
    fileSize_ = size.value;
    std::optional<std::int64_t> knownMarkStart =
        writtenFiles_.markStart(id_, fileSize_);
    // What it holds is known again only once this channel has closed it.
    writtenFiles_.forget(id_);
    if (mode_ == ChannelMode::Output) {
      pendingCut_ = fileSize_ > 0;
      cutTo_ = 0;
      written_ = 0;
      dataEnd_ = 0;
      check(platform_, file_->seek(0));
      return;
    }
    // Append: a 0x1A is written over only when it and every byte after it
    // are 0x1A, the end-of-file mark. A 0x1A with data behind it is data (an
    // earlier message may hold one), and writing starts at the end.
    if (knownMarkStart) {
      written_ = *knownMarkStart;
    } else {
      auto start = trailingMarkStart(*file_, fileSize_);
      check(platform_, start.error);
      written_ = start.value;
    }
    dataEnd_ = written_;
    pendingCut_ = written_ < fileSize_;
    cutTo_ = written_;
    check(platform_, file_->seek(written_));
  }

  // Completes the open: from now on closing writes and cuts.
  void arm() { armed_ = true; }

  bool hasId() const { return hasId_; }
  const FileId& id() const { return id_; }
  ChannelMode mode() const { return mode_; }

  // Pending output written, the pending cut of Output done, the file closed.
  // The channel is finished afterwards whatever the result.
  ErrorCode finish() {
    ErrorCode code = kOk;
    if (armed_ && mode_ != ChannelMode::Input && !unbuffered_) {
      code = flush();
      if (code == kOk && pendingCut_ && mode_ == ChannelMode::Output) {
        code = file_->truncate(cutTo_);
        pendingCut_ = false;
      }
      // Also after a failed write: what reached the file stays, the old
      // content behind it goes.
      if (trimAtClose_ && written_ < fileSize_) {
        ErrorCode cut = file_->truncate(written_);
        if (code == kOk) code = cut;
      }
      trimAtClose_ = false;
      if (hasId_) {
        ErrorCode closed = file_->close();
        if (code == kOk) code = closed;
        file_.reset();
        rememberWhatWasWritten(code == kOk);
      }
    }
    armed_ = false;
    if (file_) {
      ErrorCode closed = file_->close();
      if (code == kOk) code = closed;
      file_.reset();
    }
    return code;
  }

  // --- Reading.

  void readLine(std::string& line) {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    if (atEndOfInput()) raiseFailure(platform::kInputPastEnd);
    const bool text = rules_ == LineRules::Text;
    const std::size_t limit =
        text ? kTextLineLimit : std::numeric_limits<std::size_t>::max();

    // The common line: whole in the buffer, ended by CR with its next byte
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
        return;
      }
    }
    readLineInPieces(line, text, limit);
  }

  // A line that crosses the window's end or holds a byte that needs a rule.
  // It is assembled in the caller's string, whose buffer has usually grown to
  // the longest line already, so that a long line is never copied whole once
  // more; the old text waits aside for a failure.
  void readLineInPieces(std::string& line, bool text, std::size_t limit) {
    scratch_.assign(line);
    line.clear();
    try {
      assemble(line, text, limit);
    } catch (...) {
      line.swap(scratch_);
      throw;
    }
  }

  void assemble(std::string& line, bool text, std::size_t limit) {
    bool afterLoneLf = false;  // the line's last kept byte is a lone LF
    auto keep = [&](const char* bytes, std::size_t count) {
      if (line.size() + count > limit) {
        // The characters up to the limit are taken and lost; the next read
        // goes on with the rest of the line.
        position_ += limit - line.size();
        raiseFailure(platform::kIllegalFunctionCall);
      }
      line.append(bytes, count);
    };
    for (;;) {
      if (position_ == limit_ && !fill()) break;
      std::size_t stop = std::min(nextOf(nextCr_, kCr), nextOf(nextLf_, kLf));
      if (text) {
        stop = std::min(
            {stop, nextOf(nextZero_, '\0'), nextOf(nextMark_, kEndMark)});
      }
      if (stop > position_) {
        keep(buffer_.get() + position_, stop - position_);
        position_ = stop;
        afterLoneLf = false;
      }
      if (position_ == limit_) continue;
      char byte = buffer_[position_];
      // Under the mail rules every CR ends a line: a line that holds a lone
      // LF at its end is written back with CR LF, and must read back as the
      // same line, not swallow the next one (and with it a message's ".").
      if (byte == kCr && (!afterLoneLf || !text)) {
        ++position_;
        if (available() && buffer_[position_] == kLf) ++position_;
        break;
      }
      if (byte == kCr || byte == kLf) {
        keep(&byte, 1);
        ++position_;
        afterLoneLf = byte == kLf;
        continue;
      }
      if (byte == '\0') {
        ++position_;  // dropped, but taken
        continue;
      }
      assert(byte == kEndMark);
      ended_ = true;
      break;
    }
  }

  bool atEnd() {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    return atEndOfInput();
  }

  std::int64_t blockPosition() {
    if (mode_ != ChannelMode::Input) return writePosition() / 128;
    std::int64_t taken = windowStart_ + static_cast<std::int64_t>(position_);
    return std::max<std::int64_t>(1, (taken + 127) / 128);
  }

  std::int64_t fileLength() {
    if (unbuffered_ || target_ != Target::File) return 0;
    if (mode_ == ChannelMode::Input) {
      auto size = file_->size();
      check(platform_, size.error);
      return size.value;
    }
    std::int64_t pending = static_cast<std::int64_t>(used_);
    if (trimAtClose_) return written_ + pending;
    if (pendingCut_) {
      bool cutDue = mode_ == ChannelMode::Output || pending > 0;
      return cutDue ? cutTo_ + pending : fileSize_;
    }
    return std::max(fileSize_, written_ + pending);
  }

  std::int64_t writePosition() {
    if (mode_ == ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    return written_ + static_cast<std::int64_t>(used_);
  }

  // --- Writing. Returns the failure code, so that the table can close the
  // channel on a full disk before raising.

  // One text and the line end: the line of the mail passes, copied straight
  // into the buffer when it fits.
  ErrorCode writeLine(std::string_view text) {
    if (out_ && !unbuffered_ && mode_ != ChannelMode::Input &&
        text.size() + 2 <= kWriteBufferSize - used_) {
      char* to = out_.get() + used_;
      std::memcpy(to, text.data(), text.size());
      to += text.size();
      *to++ = kCr;
      if (!crOnly_) *to++ = kLf;
      used_ = static_cast<std::size_t>(to - out_.get());
      return kOk;
    }
    return write({Item(text)}, true);
  }

  ErrorCode write(std::initializer_list<Item> items, bool lineEnd) {
    if (mode_ == ChannelMode::Input) return platform::kBadFileMode;
    // A device gets each call as one write, so a speech device hears whole
    // lines.
    if (unbuffered_) device_.clear();
    for (const Item& item : items) {
      if (item.isNumber()) {
        number_.clear();
        appendNumberText(item.number(), number_);
        number_ += ' ';
        if (ErrorCode code = put(number_); code != kOk) return code;
      } else if (ErrorCode code = put(item.text()); code != kOk) {
        return code;
      }
    }
    if (lineEnd) {
      if (ErrorCode code = put(crOnly_ ? kCrOnly : kCrLf); code != kOk) {
        return code;
      }
    }
    if (!unbuffered_) return kOk;
    switch (target_) {
      case Target::Console:
        console_.writeDevice(device_);
        break;
      case Target::Screen:
        console_.writeScreenDevice(device_);
        break;
      case Target::Port:
      case Target::File:
        if (ErrorCode code = file_->write(device_.data(), device_.size());
            code != kOk) {
          return code;
        }
        break;
    }
    written_ += static_cast<std::int64_t>(device_.size());
    return kOk;
  }

 private:
  // --- Reading helpers. The window buffer_[position_, limit_) holds the
  // next bytes of the file; windowStart_ is the file offset of buffer_[0].

  // Refills an empty window; false at the end of input.
  bool fill() {
    assert(position_ == limit_);
    if (physicalEnd_) return false;
    std::size_t want = kReadBufferSize;
    if (dataEnd_ != kNoLimit) {
      std::int64_t left = dataEnd_ - readOffset_;
      if (left <= 0) {
        physicalEnd_ = true;
        return false;
      }
      want = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(want)));
    }
    if (!buffer_) buffer_ = takeBuffer();
    auto got = file_->read(buffer_.get(), want);
    check(platform_, got.error);
    if (got.value == 0) {
      physicalEnd_ = true;
      return false;
    }
    windowStart_ = readOffset_;
    readOffset_ += static_cast<std::int64_t>(got.value);
    position_ = 0;
    limit_ = got.value;
    nextCr_ = nextLf_ = nextLoneLf_ = nextZero_ = nextMark_ = kStale;
    return true;
  }

  bool available() { return position_ < limit_ || fill(); }

  bool atEndOfInput() {
    if (!ended_ && (!available() || (rules_ == LineRules::Text &&
                                     buffer_[position_] == kEndMark))) {
      ended_ = true;
    }
    return ended_;
  }

  // The offset of the next `byte` at or after position_ in the window, or
  // limit_. `cache` keeps the last answer, which stays true until the
  // position passes it.
  std::size_t nextOf(std::size_t& cache, char byte) {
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
  std::size_t nextLoneLf() {
    if (nextLoneLf_ == kStale || nextLoneLf_ < position_) {
      nextLoneLf_ = findLoneLf(position_);
    }
    return nextLoneLf_;
  }

  std::size_t findLoneLf(std::size_t from) const {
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

  // After closing a written file: its size and where its end mark begins,
  // known when every write, cut and the close succeeded. Output leaves
  // exactly what was written; Append leaves the old content, its end mark
  // written over when anything was written.
  void rememberWhatWasWritten(bool closedWell) {
    if (!closedWell || writeFailed_) {
      writtenFiles_.forget(id_);
      return;
    }
    std::int64_t size =
        mode_ == ChannelMode::Append ? std::max(fileSize_, written_) : written_;
    writtenFiles_.remember(id_, size, std::min(dataEnd_, size));
  }

  std::unique_ptr<char[]> takeBuffer() {
    if (spares_.empty())
      return std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::unique_ptr<char[]> buffer = std::move(spares_.back());
    spares_.pop_back();
    return buffer;
  }

  void giveBack(std::unique_ptr<char[]>& buffer) {
    if (buffer && spares_.size() < kMaxSpareBuffers) {
      spares_.push_back(std::move(buffer));
    }
    buffer.reset();
  }

  // --- Writing helpers.

  ErrorCode put(std::string_view bytes) {
    if (unbuffered_) {
      device_.append(bytes);
      return kOk;
    }
    if (!out_) out_ = takeBuffer();
    if (bytes.size() > kWriteBufferSize - used_) {
      if (ErrorCode code = flush(); code != kOk) return code;
      if (bytes.size() >= kWriteBufferSize) {
        return passToFile(bytes.data(), bytes.size());
      }
    }
    std::memcpy(out_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return kOk;
  }

  // The buffer is emptied even when the write fails: how much of it reached
  // the file is unknown, and writing it again could double it.
  ErrorCode flush() {
    if (used_ == 0) return kOk;
    std::size_t count = used_;
    used_ = 0;
    return passToFile(out_.get(), count);
  }

  ErrorCode passToFile(const char* data, std::size_t count) {
    if (pendingCut_) {
      if (mode_ == ChannelMode::Output) {
        // The old content is written over and its rest cut off at closing:
        // the file ends up holding exactly what was written, as if it had
        // been cut first, but a file emptied and refilled for every message
        // (the work file) keeps its blocks instead of freeing and taking
        // them again each time, which costs dearly on some file systems.
        trimAtClose_ = true;
      } else if (ErrorCode code = file_->truncate(cutTo_); code != kOk) {
        writeFailed_ = true;
        return code;
      }
      if (ErrorCode code = file_->seek(cutTo_); code != kOk) {
        writeFailed_ = true;
        return code;
      }
      pendingCut_ = false;
      if (!trimAtClose_) fileSize_ = cutTo_;
    }
    if (ErrorCode code = file_->write(data, count); code != kOk) {
      writeFailed_ = true;
      return code;
    }
    // The end mark of what the file now holds begins after its last byte
    // that is not 0x1A; text ends in a line end, so this looks at one byte.
    std::size_t kept = count;
    while (kept > 0 && data[kept - 1] == kEndMark) --kept;
    if (kept > 0) dataEnd_ = written_ + static_cast<std::int64_t>(kept);
    written_ += static_cast<std::int64_t>(count);
    fileSize_ = std::max(fileSize_, written_);
    return kOk;
  }

  platform::Platform& platform_;
  Console& console_;
  const ChannelMode mode_;
  const LineRules rules_;
  SpareBuffers& spares_;
  WrittenFiles& writtenFiles_;
  Target target_ = Target::File;
  std::unique_ptr<platform::File> file_;
  bool armed_ = false;
  bool unbuffered_ = false;
  bool crOnly_ = false;
  bool hasId_ = false;
  FileId id_;

  // Input.
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t limit_ = 0;
  std::int64_t windowStart_ = 0;
  std::int64_t readOffset_ = 0;
  // Input by the Mail rules: where the trailing 0x1A begin. Output and
  // Append: where they begin in what the file holds so far.
  std::int64_t dataEnd_ = kNoLimit;
  bool physicalEnd_ = false;
  bool ended_ = false;  // the end-of-input latch
  std::size_t nextCr_ = kStale;
  std::size_t nextLf_ = kStale;
  std::size_t nextLoneLf_ = kStale;
  std::size_t nextZero_ = kStale;
  std::size_t nextMark_ = kStale;
  // A line's old text while the next is assembled in its place.
  std::string scratch_;

  // Output and Append.
  std::unique_ptr<char[]> out_;
  std::size_t used_ = 0;
  bool pendingCut_ = false;
  // Output over an old file: its content behind written_ is cut at closing.
  bool trimAtClose_ = false;
  // What the file holds is unknown after a failed write or cut.
  bool writeFailed_ = false;
  std::int64_t cutTo_ = 0;
  std::int64_t written_ = 0;  // the file offset where out_[0] goes
  std::int64_t fileSize_ = 0;
  std::string number_;
  std::string device_;
};

ChannelTable::ChannelTable(platform::Platform& platform, Console& console)
    : platform_(platform),
      console_(console),
      writtenFiles_(std::make_unique<WrittenFiles>()) {
  // A closing channel never has to grow the list.
  spareBuffers_.reserve(kMaxSpareBuffers);
}

ChannelTable::~ChannelTable() = default;

Channel& ChannelTable::openedChannel(int number) {
  if (number < 1 || number > 255 || !channels_[number]) {
    raiseFailure(platform::kBadFileNameOrNumber);
  }
  return *channels_[number];
}

bool ChannelTable::isOpen(const FileId& id) const {
  return std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) {
    return c && c->hasId() && c->id() == id;
  });
}

void ChannelTable::openChannel(std::string_view name, int number,
                               ChannelMode mode, LineRules rules) {
  if (number < 1 || number > 255) raiseFailure(platform::kBadFileNameOrNumber);
  if (channels_[number]) raiseFailure(platform::kFileAlreadyOpen);
  if (name.empty()) raiseFailure(platform::kBadFileNameOrNumber);
  auto channel = std::make_unique<Channel>(platform_, console_, mode, rules,
                                           spareBuffers_, *writtenFiles_);
  channel->open(name);
  if (mode != ChannelMode::Input && channel->hasId() && isOpen(channel->id())) {
    raiseFailure(platform::kFileAlreadyOpen);  // not armed: closes untouched
  }
  channel->arm();
  channels_[number] = std::move(channel);
}

void ChannelTable::closeChannels(std::initializer_list<int> numbers) {
  // Every channel named is closed; the first failure is raised afterwards.
  ErrorCode first = kOk;
  for (int number : numbers) {
    ErrorCode code = kOk;
    if (number < 1 || number > 255) {
      code = platform::kBadFileNameOrNumber;
    } else if (channels_[number]) {
      code = channels_[number]->finish();
      channels_[number].reset();
    }
    if (first == kOk) first = code;
  }
  check(platform_, first);
}

void ChannelTable::closeAllChannels() {
  ErrorCode first = kOk;
  for (auto& channel : channels_) {
    if (!channel) continue;
    ErrorCode code = channel->finish();
    channel.reset();
    if (first == kOk) first = code;
  }
  check(platform_, first);
}

void ChannelTable::readLine(int number, std::string& line) {
  openedChannel(number).readLine(line);
}

void ChannelTable::writeItems(int number, std::initializer_list<Item> items,
                              bool lineEnd) {
  ErrorCode code = openedChannel(number).write(items, lineEnd);
  if (code != kOk) failWrite(number, code);
}

void ChannelTable::writeLine(int number, std::string_view text) {
  ErrorCode code = openedChannel(number).writeLine(text);
  if (code != kOk) failWrite(number, code);
}

void ChannelTable::failWrite(int number, ErrorCode code) {
  if (code == platform::kDiskFull) {
    // What reached the file stays; the number is free again.
    channels_[number]->finish();
    channels_[number].reset();
  }
  raise(platform_, code);
}

bool ChannelTable::atEnd(int number) { return openedChannel(number).atEnd(); }

std::int64_t ChannelTable::fileLength(int number) {
  return openedChannel(number).fileLength();
}

std::int64_t ChannelTable::blockPosition(int number) {
  return openedChannel(number).blockPosition();
}

std::int64_t ChannelTable::writePosition(int number) {
  return openedChannel(number).writePosition();
}

void ChannelTable::deleteFiles(std::string_view name) {
  if (name.empty()) raiseFailure(platform::kBadFileName);
  auto found = platform_.findFiles(name);
  check(platform_, found.error);
  // All refused before any is deleted when one of them is open.
  for (const std::string& file : found.value) {
    auto id = platform_.fileId(file);
    check(platform_, id.error);
    if (isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  }
  writtenFiles_->forgetAll();
  for (const std::string& file : found.value) {
    check(platform_, platform_.deleteFile(file));
  }
}

void ChannelTable::renameFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) raiseFailure(platform::kBadFileName);
  for (std::string_view name : {from, to}) {
    auto id = platform_.fileId(name);
    if (id.error == platform::kInterrupted) raise(platform_, id.error);
    if (id.ok() && isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  }
  writtenFiles_->forgetAll();
  check(platform_, platform_.renameFile(from, to));
}

void ChannelTable::changeDirectory(std::string_view path) {
  check(platform_, platform_.changeDirectory(path));
}

void ChannelTable::allowOperationsAfterInterrupt() {
  platform_.allowOperationsAfterInterrupt();
}

void ChannelTable::truncateFile(std::string_view name, std::int64_t length) {
  if (length < 0) raiseFailure(platform::kIllegalFunctionCall);
  auto id = platform_.fileId(name);
  check(platform_, id.error);
  if (isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  writtenFiles_->forget(id.value);
  auto opened = platform_.openFile(name, platform::FileAccess::Write);
  check(platform_, opened.error);
  std::unique_ptr<platform::File> file = std::move(opened.value);
  auto size = file->size();
  ErrorCode code = size.error;
  if (code == kOk && length < size.value) code = file->truncate(length);
  ErrorCode closed = file->close();
  check(platform_, code != kOk ? code : closed);
}

}  // namespace grpsift
