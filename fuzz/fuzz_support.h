// What the fuzz targets share: a failure handler that counts, the run's
// objects over the in-memory platform (with a fault injector in between),
// a reference reading of mail lines, and a check that aborts with a message.
//
// Every check that fails calls abort(), so that libFuzzer keeps the input as
// a crash; the message says which promise broke.
#ifndef GRPSIFT_FUZZ_FUZZ_SUPPORT_H_
#define GRPSIFT_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "screen/presentation.h"
#include "screen/run_options.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {

inline void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Counts every failure and keeps the first codes; past `limit` failures it
// stops the run as the error trap does, so that a loop fed by failures (a
// group count of 1E+30) ends after a few of them.
class CountingHandler : public FailureHandler {
 public:
  explicit CountingHandler(int limit) : limit_(limit) {}
  void handleFailure(int code) override {
    if (count >= limit_) throw RunStopped{RunStopped::Reason::FatalStop};
    ++count;
    if (codes.size() < 64) codes.push_back(code);
  }
  // Whether every failure so far had `code`.
  bool onlyCode(int code) const {
    for (int c : codes) {
      if (c != code) return false;
    }
    return static_cast<std::size_t>(count) == codes.size();
  }

  int count = 0;
  std::vector<int> codes;

 private:
  int limit_;
};

// The objects of a run as the mail passes see them, over the fake file
// system behind a fault injector that fails nothing until told to.
struct Rig {
  explicit Rig(int failureLimit) : handler(failureLimit) {
    fake.setEndOfKeys(true);
    fault.setLogging(false);
  }

  platform::FakePlatform fake;
  platform::FaultPlatform fault{fake};
  Console console{fault, fake};
  ChannelTable channels{fault, console};
  CountingHandler handler;
  Steps steps{handler};
  RunOptions options;
  Presentation presentation{console, channels, steps, options};
};

// Input bytes taken front to back; past the end every byte is 0.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  std::uint8_t next() {
    return at_ < size_ ? static_cast<std::uint8_t>(data_[at_++]) : 0;
  }
  std::string_view rest() const {
    return std::string_view(data_ + at_, size_ - at_);
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Where the run of 0x1A bytes that ends `bytes` begins.
inline std::size_t mailDataEnd(std::string_view bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\x1a') --end;
  return end;
}

// The lines of a mail file by the mail rules, written plainly: every CR ends
// a line (with an LF right after it), and every other byte, a lone LF too,
// stays in the text; the trailing 0x1A run is not read.
inline std::vector<std::string> mailLines(std::string_view bytes) {
  std::vector<std::string> lines;
  const std::size_t end = mailDataEnd(bytes);
  std::size_t at = 0;
  while (at < end) {
    std::string line;
    while (at < end) {
      const char byte = bytes[at];
      if (byte == '\r') {
        ++at;
        if (at < end && bytes[at] == '\n') ++at;
        break;
      }
      line += byte;
      ++at;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// How many lines of the mail file are exactly ".": the ends of messages.
inline std::size_t messageEnds(std::string_view bytes) {
  std::size_t count = 0;
  for (const std::string& line : mailLines(bytes)) {
    if (line == ".") ++count;
  }
  return count;
}

// The codes a fault may carry. 62 is left out: no platform reports the end
// of a file as a failed read, and the passes rightly take 62 as the end.
inline constexpr platform::ErrorCode kFaultCodes[] = {
    platform::kDeviceIoError,     platform::kDiskFull,
    platform::kPermissionDenied,  platform::kPathFileAccessError,
    platform::kTooManyFiles,      platform::kInterrupted,
    platform::kDeviceUnavailable,
};

// One byte of plan: 0 to 7 none, otherwise a code from the table above; the
// next byte is the operation that fails (from 1), and bit 0 of the plan byte
// says whether every operation after it fails too. Returns true for that
// plan, under which even the clean-up after a failure fails.
inline bool planFault(Rig& rig, ByteSource& input) {
  const std::uint8_t plan = input.next();
  const std::uint8_t at = input.next();
  if (plan < 8) return false;
  constexpr std::size_t kCodes = sizeof kFaultCodes / sizeof kFaultCodes[0];
  const platform::ErrorCode code = kFaultCodes[(plan >> 1) % kCodes];
  if (plan & 1) {
    rig.fault.failFrom(at + 1u, code);
  } else {
    rig.fault.failAt(at + 1u, code);
  }
  rig.fault.setPartialWrites((plan & 0x80) != 0);
  return (plan & 1) != 0;
}

}  // namespace grpsift::fuzzing

#endif  // GRPSIFT_FUZZ_FUZZ_SUPPORT_H_
