// Lines written to a regular file through a buffer (1 MiB, or the size of the
// pool's buffers): the file's old content cut when it is opened for output,
// an append that starts over the file's end-of-file mark, a cut-back to the
// last point the caller called whole, and the record of what the writers
// left in the files they closed. Every channel opened for output or appending
// on a regular file writes through one; devices are the channel table's.
//
// Nothing here raises: each operation returns its failure code.
#ifndef GRPSIFT_TEXTIO_LINE_WRITER_H_
#define GRPSIFT_TEXTIO_LINE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Asked once, before a writer first changes its file (its first write, or
// the cut of an end mark), by the writers it guards: for something that must
// be on the disk before the file changes. A failure is the write's.
class BeforeFirstChange {
 public:
  virtual ~BeforeFirstChange() = default;
  virtual platform::ErrorCode beforeFirstChange() = 0;
};

// Reads the file a writer is about to write, through the writer's handle:
// `start` is where writing starts. The handle's position is put back
// afterwards.
using LookBeforeWriting = std::function<platform::ErrorCode(
    platform::File& file, std::int64_t start)>;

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
  // After start(), before anything is put.
  platform::ErrorCode look(const LookBeforeWriting& look);
  // `gate` (which must outlive the writer) is asked before the file first
  // changes.
  void guardFirstChange(BeforeFirstChange* gate) { gate_ = gate; }

  // `text` and CR LF: the line of the mail passes, copied straight into the
  // buffer when it fits.
  platform::ErrorCode writeLine(std::string_view text) {
    if (out_ && text.size() + 2 <= capacity_ - used_) {
      char* to = out_.get() + used_;
      // An empty view may have no storage, which memcpy must not be given.
      if (!text.empty()) std::memcpy(to, text.data(), text.size());
      to[text.size()] = '\r';
      to[text.size() + 1] = '\n';
      used_ += text.size() + 2;
      return platform::kOk;
    }
    return writeLineInPieces(text);
  }
  // A block of this many bytes or more passes to the file straight, after
  // what waits in the buffer, without a copy into it: most of a read buffer
  // of mail passed on unchanged, which the copy would cost more than the
  // second write.
  static constexpr std::size_t kStraightBlock = std::size_t{64} << 10;

  // Bytes as they are; many of them pass to the file straight, without a
  // copy into the buffer.
  platform::ErrorCode put(std::string_view bytes) {
    if (bytes.empty()) return platform::kOk;
    if (out_ && bytes.size() <= capacity_ - used_ &&
        bytes.size() < kStraightBlock) {
      std::memcpy(out_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return platform::kOk;
    }
    return putInPieces(bytes);
  }

  // Bytes as they are, passed to the file at once after what waits in the
  // buffer, without taking a buffer: for a block that is held elsewhere.
  platform::ErrorCode putUnbuffered(std::string_view bytes);

  // --- Whole records (a group file's messages): a cut-back takes out what
  // was put since the last commit, so that the file ends with the last
  // whole record again.

  // What was put so far is whole.
  void commit() {
    committed_ = position();
    if (committed_ <= written_) committedOnFile_ = committed_;
  }
  // Drops what was put since the last commit, from the buffer and, when it
  // reached the file, from the file too. After a failed write, whose bytes
  // may have reached the file in part, the file is cut back to the last
  // commit that reached it whole, and what waited in the buffer goes. Then
  // the writer can go on; the cut's failure when it fails.
  platform::ErrorCode cutBack();
  // Drops everything that has not reached the file, and cuts the file back
  // to its last commit that reached it: the file holds whole records only.
  platform::ErrorCode abandon();

  // Where the file ends with its last whole record: the length abandon()
  // cuts it to.
  std::int64_t wholeLength() const { return committedOnFile_; }

  // Whether the writer holds a buffer now (it takes one at its first put).
  bool holdsBuffer() const { return out_ != nullptr; }
  // Writes what waits in the buffer and gives the buffer back to the pool;
  // the next put takes one again.
  platform::ErrorCode releaseBuffer();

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
  platform::ErrorCode putInPieces(std::string_view bytes);
  // Cuts the file to `length` and writes on there; the buffer is empty.
  platform::ErrorCode cutFileTo(std::int64_t length);
  // The buffer is emptied even when the write fails: how much of it reached
  // the file is unknown, and writing it again could double it.
  platform::ErrorCode flush();
  platform::ErrorCode passToFile(const char* data, std::size_t count);
  void rememberWhatWasWritten(bool closedWell);

  std::unique_ptr<platform::File> file_;
  const WriteMode mode_;
  BufferPool& pool_;
  const std::size_t capacity_;
  WrittenFiles& record_;
  const platform::FileId id_;
  bool armed_ = false;
  BeforeFirstChange* gate_ = nullptr;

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
  // The last commit, and the last one that reached the file whole (every
  // byte before it was written without a failure).
  std::int64_t committed_ = 0;
  std::int64_t committedOnFile_ = 0;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_LINE_WRITER_H_
