// What the preview prints: the list of the messages with where the run
// would put each, then the summary; or, for scripts, the list as
// tab-separated lines.
#ifndef GRPSIFT_PREVIEW_REPORT_H_
#define GRPSIFT_PREVIEW_REPORT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "preview/config_check.h"
#include "preview/display_text.h"

namespace grpsift {

struct GroupTable;

// Text to a platform file (standard output) through a buffer of its own.
// The first failure is kept and nothing is written after it.
class ReportWriter {
 public:
  // For the list: written out a megabyte at a time, as a write to a file
  // costs the system more than its bytes (the file's times, its journal):
  // 64 KiB at a time took a third of the preview's system time on a list
  // of 134 MB.
  static constexpr std::size_t kListBuffer = std::size_t{1} << 20;
  // For a few lines.
  static constexpr std::size_t kLinesBuffer = std::size_t{1} << 16;

  // `file` must outlive the writer.
  explicit ReportWriter(platform::File& file,
                        std::size_t bufferSize = kListBuffer)
      : file_(file),
        bufferSize_(bufferSize),
        buffer_(bufferSize + kLinesBuffer) {}
  ~ReportWriter() { flush(); }
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void write(std::string_view text);
  // `text` and a line feed.
  void line(std::string_view text);
  // A line made where it is written from: appended to text(), then ended
  // with its line feed by endLine(), in place of line().
  ShownText& text() { return buffer_; }
  void endLine() {
    buffer_.append('\n');
    written();
  }
  platform::ErrorCode flush();
  platform::ErrorCode error() const { return error_; }

 private:
  // After text has gone into the buffer: written out once it is full;
  // dropped after a failure.
  void written() {
    if (error_ != platform::kOk) {
      buffer_.clear();
    } else if (buffer_.size() >= bufferSize_) {
      flush();
    }
  }

  platform::File& file_;
  const std::size_t bufferSize_;
  // With room for the line that fills it, unless that is very long.
  ShownText buffer_;
  platform::ErrorCode error_ = platform::kOk;
};

// A text of a header line kept for the list, cut to a length that still
// fills a line, in place: keeping one is a copy and no more, as it is
// twice for every message.
class KeptText {
 public:
  static constexpr std::size_t kCapacity = 256;

  KeptText() = default;
  KeptText& operator=(std::string_view text) {
    size_ = std::min(text.size(), kCapacity);
    if (size_ > 0) std::memcpy(bytes_, text.data(), size_);
    return *this;
  }
  void clear() { size_ = 0; }
  std::string_view view() const { return {bytes_, size_}; }
  operator std::string_view() const { return view(); }

 private:
  char bytes_[kCapacity];
  std::size_t size_ = 0;
};

// One message as the run would sort it.
struct MessageOutcome {
  // 1 for the first message of "mail.dlu".
  std::int64_t number = 0;
  // The text after the first "From:" and "Subject:" lines of its header
  // block, blanks trimmed.
  KeptText from;
  KeptText subject;
  bool hasFrom = false;
  bool hasSubject = false;
  // The value of the first "Message-ID:" line of its header block as it
  // stands (the blanks after the colon aside), whole; empty without one.
  std::string messageId;
  // The group whose pattern the deciding header line holds, 0 when the
  // message was decided without a match; the line as unfolded.
  std::int64_t group = 0;
  std::string matchedLine;
  // Bytes the run writes for it, line ends included.
  std::int64_t bytes = 0;
};

class Report {
 public:
  // The texts the header lines keep for the list, at most.
  static constexpr std::size_t kKeptBytes = KeptText::kCapacity;

  // All must outlive the report; `destinations` is indexed by group number
  // for the groups in use that have an entry (up to `lastGroup`).
  Report(ReportWriter& out, const GroupTable& groups, std::int64_t lastGroup,
         const std::vector<DestinationCheck>& destinations, bool tsv);

  // Starts the list (the first line of the tab-separated form).
  void begin();
  void message(const MessageOutcome& message);
  // The summary; nothing in the tab-separated form.
  void finish();

 private:
  struct Destination {
    std::string name;
    std::vector<std::int64_t> groups;
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
  };

  // Whether the message goes to its group's file.
  bool moved(const MessageOutcome& message) const;
  void listMessage(const MessageOutcome& message);
  // The line that says where the messages of `group` go, made once.
  const std::string& whereLine(std::int64_t group);
  void tsvMessage(const MessageOutcome& message);
  std::string summaryLine(std::int64_t messages, std::int64_t bytes,
                          std::string_view what) const;

  ReportWriter& out_;
  const GroupTable& groups_;
  const std::int64_t lastGroup_;
  const std::vector<DestinationCheck>& destinations_;
  const bool tsv_;
  // In the order of their first group; a name shared by groups is one.
  std::vector<Destination> summary_;
  std::map<std::string, std::size_t, std::less<>> byName_;
  std::vector<std::size_t> destinationOfGroup_;
  std::int64_t keptMessages_ = 0;
  std::int64_t keptBytes_ = 0;
  // The tab-separated line being made; kept for the next.
  std::string line_;
  // By group, once made.
  std::vector<std::string> whereLines_;
};

}  // namespace grpsift

#endif  // GRPSIFT_PREVIEW_REPORT_H_
