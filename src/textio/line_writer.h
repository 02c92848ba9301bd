// Lines written to a regular file through a buffer of 1 MiB: the file's old
// content cut when it is opened for output, an append that starts over the
// file's end-of-file mark, and the record of what the writers left in the
// files they closed. Every channel opened for output or appending on a
// regular file writes through one; devices are the channel table's.
//
// Nothing here raises: each operation returns its failure code.
#ifndef GRPSIFT_TEXTIO_LINE_WRITER_H_
#define GRPSIFT_TEXTIO_LINE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textio/buffer_pool.h"

namespace grpsift {

// Where the trailing run of 0x1A begins in the files that writers closed.
// The sorting pass opens the work file for reading and a group file for
// appending right after writing them, and the end mark they are checked for
// is then known from the bytes written: the check reads the file only when
// the size found at the open differs from the size left at the close, or
// when the file was opened for writing, cut, deleted or renamed in the
// meantime (whoever does that calls forget or forgetAll).
class WrittenFiles {
 public:
  // Where the end mark of the file `id` of `size` bytes begins, when known.
  std::optional<std::int64_t> markStart(const platform::FileId& id,
                                        std::int64_t size) const;
  void remember(const platform::FileId& id, std::int64_t size,
                std::int64_t markStart);
  void forget(const platform::FileId& id);
  void forgetAll() { entries_.clear(); }

 private:
  struct Entry {
    platform::FileId id;
    std::int64_t size;
    std::int64_t markStart;
  };
  // More than the group files and the work file together.
  static constexpr std::size_t kMaxEntries = 32;
  std::vector<Entry> entries_;
};

enum class WriteMode {
  // The file ends up holding exactly what was written: its old content is
  // cut just before the first bytes pass to it, or at the close.
  Output,
  // Writing starts at the file's end, over its trailing end mark (a 0x1A
  // with data behind it is data: an earlier message may hold one).
  Append,
};

class LineWriter {
 public:
  // `file` is a regular file opened for writing, owned by the writer from
  // now on. `pool` and `record` must outlive the writer.
  LineWriter(std::unique_ptr<platform::File> file, WriteMode mode,
             BufferPool& pool, WrittenFiles& record);
  // Finishes as finish() does, without a result.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Finds where writing starts and what is to be cut. Until arm(), finish()
  // only closes the file, leaving it untouched.
  platform::ErrorCode start();
  void arm() { armed_ = true; }

  // `text` and CR LF: the line of the mail passes, copied straight into the
  // buffer when it fits.
  platform::ErrorCode writeLine(std::string_view text) {
    if (out_ && text.size() + 2 <= BufferPool::kBufferSize - used_) {
      char* to = out_.get() + used_;
      std::memcpy(to, text.data(), text.size());
      to[text.size()] = '\r';
      to[text.size() + 1] = '\n';
      used_ += text.size() + 2;
      return platform::kOk;
    }
    return writeLineInPieces(text);
  }
  platform::ErrorCode put(std::string_view bytes);

  // Pending output written, the pending cut done, the file closed and what
  // it holds recorded. The writer is finished afterwards whatever the
  // result; what reached the file stays there.
  platform::ErrorCode finish();

  // The file's length, pending output counted.
  std::int64_t length() const;
  // The file offset where the next byte will go.
  std::int64_t position() const {
    return written_ + static_cast<std::int64_t>(used_);
  }
  const platform::FileId& id() const { return id_; }

 private:
  platform::ErrorCode writeLineInPieces(std::string_view text);
  // The buffer is emptied even when the write fails: how much of it reached
  // the file is unknown, and writing it again could double it.
  platform::ErrorCode flush();
  platform::ErrorCode passToFile(const char* data, std::size_t count);
  void rememberWhatWasWritten(bool closedWell);

  std::unique_ptr<platform::File> file_;
  const WriteMode mode_;
  BufferPool& pool_;
  WrittenFiles& record_;
  const platform::FileId id_;
  bool armed_ = false;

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
  // Where the trailing 0x1A begin in what the file holds so far.
  std::int64_t dataEnd_ = 0;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_LINE_WRITER_H_
