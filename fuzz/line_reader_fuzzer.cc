// Line reading on the in-memory platform, for both line rules, against a
// reference reader written byte by byte from the rules.
//
// The first byte chooses: bit 0 the rules (0 Text, 1 Mail); bit 1 a filler
// in front of the input, so that the input's bytes meet the end of the
// channel's read window: 1 KiB lines, or with bit 7 one line without an end
// (longer than a Text line may be, so it runs over several windows); bits 2
// to 6 move the input by that many bytes against the window's end. The rest
// is the file.
//
// The window is 4 KiB, not the program's 1 MiB: the reader's edges are the
// same at any size, and a megabyte of buffer and filler per input, its
// pages faulted in anew each time, would make most of the time go there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/fake_platform.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

constexpr std::size_t kWindow = 4096;
constexpr std::size_t kTextLineLimit = 32767;
constexpr int kChannel = 7;
constexpr std::string_view kMailStops{"\r\n", 2};
constexpr std::string_view kTextStops{"\r\n\0\x1a", 4};

// The reading rules, one byte at a time.
class ReferenceReader {
 public:
  ReferenceReader(std::string_view bytes, LineRules rules)
      : bytes_(bytes),
        text_(rules == LineRules::Text),
        end_(text_ ? bytes.size() : mailDataEnd(bytes)) {
    const std::string_view stops = text_ ? kTextStops : kMailStops;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      next_[i] = bytes_.find(stops[i]);
    }
  }

  bool atEnd() {
    if (!ended_ && (at_ >= end_ || (text_ && bytes_[at_] == '\x1a'))) {
      ended_ = true;
    }
    return ended_;
  }

  // The failure code, or 0 with `line` set.
  int readLine(std::string& line) {
    if (atEnd()) return 62;
    std::string collected;
    bool afterLoneLf = false;
    while (at_ < end_) {
      // A run of ordinary bytes at once, so that a 1 MiB file stays quick.
      std::size_t run = end_;
      const std::string_view stops = text_ ? kTextStops : kMailStops;
      for (std::size_t i = 0; i < stops.size(); ++i) {
        if (next_[i] < at_) next_[i] = bytes_.find(stops[i], at_);
        run = std::min(run, next_[i]);
      }
      if (run > at_) {
        std::size_t count = run - at_;
        if (text_ && collected.size() + count > kTextLineLimit) {
          count = kTextLineLimit - collected.size();
          collected.append(bytes_, at_, count);
          at_ += count;
          return 5;
        }
        collected.append(bytes_, at_, count);
        at_ = run;
        afterLoneLf = false;
        continue;
      }
      const char byte = bytes_[at_];
      if (text_ && byte == '\x1a') {
        ended_ = true;
        break;
      }
      if (text_ && byte == '\0') {
        ++at_;
        continue;
      }
      if (byte == '\r' && (!afterLoneLf || !text_)) {
        ++at_;
        if (at_ < end_ && bytes_[at_] == '\n') ++at_;
        break;
      }
      if (text_ && collected.size() == kTextLineLimit) return 5;
      collected += byte;
      afterLoneLf = byte == '\n';
      ++at_;
    }
    line = std::move(collected);
    return 0;
  }

  std::int64_t blockPosition() const {
    const auto taken = static_cast<std::int64_t>(at_);
    return taken <= 128 ? 1 : (taken + 127) / 128;
  }
  std::size_t taken() const { return at_; }
  std::size_t end() const { return end_; }

 private:
  std::string_view bytes_;
  bool text_;
  std::size_t end_;
  std::size_t at_ = 0;
  bool ended_ = false;
  // Where each stop byte is next found (npos: nowhere); stale once passed.
  std::size_t next_[4] = {};
};

std::string fileBytes(std::uint8_t control, std::string_view input) {
  std::string bytes;
  if (control & 2) {
    const std::size_t shift = (control >> 2) & 31;
    const bool longLine = (control & 128) != 0;
    // A line over the Text limit ends where a window ends too.
    const std::size_t filler =
        (longLine ? (kTextLineLimit / kWindow + 2) * kWindow : kWindow) - shift;
    bytes.reserve(filler + input.size());
    if (longLine) {
      bytes.assign(filler, 'x');
    } else {
      std::string line(1022, 'x');
      line += "\r\n";
      while (bytes.size() + line.size() <= filler) bytes += line;
      bytes.append(line, 0, filler - bytes.size());
    }
  }
  bytes.append(input);
  return bytes;
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const LineRules rules = (control & 1) ? LineRules::Mail : LineRules::Text;
  const std::string bytes = fileBytes(
      control,
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  platform::FakePlatform platform;
  platform.writeFile("in.txt", bytes);
  Console console(platform, platform);
  ChannelTable channels(platform, console, kWindow);
  channels.openChannel("in.txt", kChannel, ChannelMode::Input, rules);
  require(
      channels.fileLength(kChannel) == static_cast<std::int64_t>(bytes.size()),
      "fileLength is the file's size");

  ReferenceReader reference(bytes, rules);
  std::string rebuilt;  // Mail: the lines read with their line ends
  std::int64_t lastBlock = 1;
  // Each read takes at least one byte or fails; two reads past the end show
  // that the end latches.
  const std::size_t bound = bytes.size() + 3;
  int readsPastEnd = 0;
  for (std::size_t reads = 0; readsPastEnd < 2; ++reads) {
    require(reads <= bound, "reading ends");
    const bool atEnd = channels.atEnd(kChannel);
    require(atEnd == reference.atEnd(), "atEnd as the rules say");

    const std::size_t before = reference.taken();
    std::string expected;
    const int expectedCode = reference.readLine(expected);
    std::string line = "unchanged";
    int code = 0;
    try {
      channels.readLine(kChannel, line);
    } catch (const Failure& failure) {
      code = failure.code;
    }
    require(code == expectedCode, "readLine fails as the rules say");
    if (code != 0) {
      require(line == "unchanged", "a failed read leaves the line");
      if (code == 62) ++readsPastEnd;
      if (code == 62) require(atEnd, "62 only at the end");
    } else {
      require(!atEnd, "a line is read only before the end");
      require(line == expected, "the line as the rules say");
    }
    if (rules == LineRules::Mail && code == 0) {
      // Every byte of mail survives: the line as it stands in the file,
      // then nothing, CR or CR LF.
      require(bytes.compare(before, line.size(), line) == 0,
              "a mail line is the file's bytes");
      rebuilt += line;
      rebuilt.append(bytes, before + line.size(),
                     reference.taken() - before - line.size());
      const std::string_view ending = std::string_view(rebuilt).substr(
          rebuilt.size() - (reference.taken() - before - line.size()));
      require(ending.empty() || ending == "\r" || ending == "\r\n",
              "a mail line ends with nothing, CR or CR LF");
    }

    const std::int64_t block = channels.blockPosition(kChannel);
    require(block == reference.blockPosition(),
            "blockPosition counts the bytes taken");
    require(block >= lastBlock, "blockPosition never decreases");
    lastBlock = block;
  }
  require(channels.atEnd(kChannel), "atEnd at the end");
  if (rules == LineRules::Mail) {
    require(rebuilt == std::string_view(bytes).substr(0, reference.end()),
            "the mail lines rebuild the file up to its end mark");
  }
  channels.closeChannels({kChannel});
  require(platform.openFileCount() == 0, "closing closes the file");
  return 0;
}
