#include "textio/line_writer.h"

#include <algorithm>
#include <cstring>

#include "textio/buffer_pool.h"
#include "textio/end_mark.h"

namespace grpsift {

using platform::ErrorCode;
using platform::FileId;
using platform::kOk;

std::optional<std::int64_t> WrittenFiles::markStart(const FileId& id,
                                                    std::int64_t size) const {
  for (const Entry& entry : entries_) {
    if (entry.id == id) {
      if (entry.size != size) return std::nullopt;
      return entry.markStart;
    }
  }
  return std::nullopt;
}

void WrittenFiles::remember(const FileId& id, std::int64_t size,
                            std::int64_t markStart) {
  forget(id);
  if (entries_.size() == kMaxEntries) entries_.erase(entries_.begin());
  entries_.push_back({id, size, markStart});
}

void WrittenFiles::forget(const FileId& id) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
}

LineWriter::LineWriter(std::unique_ptr<platform::File> file, WriteMode mode,
                       BufferPool& pool, WrittenFiles& record)
    : file_(std::move(file)),
      mode_(mode),
      pool_(pool),
      capacity_(pool.bufferSize()),
      record_(record),
      id_(file_->id()) {}

LineWriter::~LineWriter() {
  finish();
  pool_.giveBack(out_);
}

ErrorCode LineWriter::start() {
  auto size = file_->size();
  if (!size.ok()) return size.error;
  fileSize_ = size.value;
  std::optional<std::int64_t> knownMarkStart =
      record_.markStart(id_, fileSize_);
  // What it holds is known again only once this writer has closed it.
  record_.forget(id_);
  if (mode_ == WriteMode::Output) {
    pendingCut_ = fileSize_ > 0;
    cutTo_ = 0;
    written_ = 0;
    dataEnd_ = 0;
    return file_->seek(0);
  }
  if (knownMarkStart) {
    written_ = *knownMarkStart;
  } else {
    auto start = trailingMarkStart(*file_, fileSize_);
    if (!start.ok()) return start.error;
    written_ = start.value;
  }
  dataEnd_ = written_;
  pendingCut_ = written_ < fileSize_;
  cutTo_ = written_;
  committed_ = committedOnFile_ = written_;
  return file_->seek(written_);
}

ErrorCode LineWriter::look(const LookBeforeWriting& look) {
  ErrorCode code = look(*file_, written_);
  ErrorCode back = file_->seek(written_);
  return code != kOk ? code : back;
}

ErrorCode LineWriter::writeLineInPieces(std::string_view text) {
  if (ErrorCode code = put(text); code != kOk) return code;
  return put("\r\n");
}

ErrorCode LineWriter::putInPieces(std::string_view bytes) {
  if (!out_) out_ = pool_.take();
  const bool straight =
      bytes.size() >= kStraightBlock || bytes.size() >= capacity_;
  if (straight || bytes.size() > capacity_ - used_) {
    if (ErrorCode code = flush(); code != kOk) return code;
    if (straight) {
      return passToFile(bytes.data(), bytes.size());
    }
  }
  std::memcpy(out_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return kOk;
}

ErrorCode LineWriter::putUnbuffered(std::string_view bytes) {
  if (ErrorCode code = flush(); code != kOk) return code;
  if (bytes.empty()) return kOk;
  return passToFile(bytes.data(), bytes.size());
}

ErrorCode LineWriter::cutBack() {
  if (!writeFailed_ && committed_ >= written_) {
    used_ = static_cast<std::size_t>(committed_ - written_);
    return kOk;
  }
  return cutFileTo(writeFailed_ ? committedOnFile_ : committed_);
}

ErrorCode LineWriter::abandon() {
  if (!writeFailed_ && committedOnFile_ == written_) {
    used_ = 0;
    committed_ = written_;
    return kOk;
  }
  return cutFileTo(committedOnFile_);
}

ErrorCode LineWriter::cutFileTo(std::int64_t length) {
  used_ = 0;
  ErrorCode code = file_->truncate(length);
  if (code == kOk) code = file_->seek(length);
  if (code != kOk) {
    writeFailed_ = true;
    return code;
  }
  writeFailed_ = false;
  pendingCut_ = false;
  written_ = committed_ = committedOnFile_ = length;
  fileSize_ = length;
  dataEnd_ = std::min(dataEnd_, length);
  return kOk;
}

ErrorCode LineWriter::releaseBuffer() {
  ErrorCode code = flush();
  pool_.giveBack(out_);
  return code;
}

ErrorCode LineWriter::finish() {
  if (!file_) return kOk;
  ErrorCode code = kOk;
  if (armed_) {
    code = flush();
    if (code == kOk && pendingCut_ && mode_ == WriteMode::Output) {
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
  }
  ErrorCode closed = file_->close();
  if (code == kOk) code = closed;
  file_.reset();
  if (armed_) rememberWhatWasWritten(code == kOk);
  armed_ = false;
  return code;
}

std::int64_t LineWriter::length() const {
  std::int64_t pending = static_cast<std::int64_t>(used_);
  if (trimAtClose_) return written_ + pending;
  if (pendingCut_) {
    bool cutDue = mode_ == WriteMode::Output || pending > 0;
    return cutDue ? cutTo_ + pending : fileSize_;
  }
  return std::max(fileSize_, written_ + pending);
}

ErrorCode LineWriter::flush() {
  if (used_ == 0) return kOk;
  std::size_t count = used_;
  used_ = 0;
  return passToFile(out_.get(), count);
}

ErrorCode LineWriter::passToFile(const char* data, std::size_t count) {
  if (gate_) {
    // Nothing has changed yet: the file holds what it held.
    if (ErrorCode code = gate_->beforeFirstChange(); code != kOk) return code;
    gate_ = nullptr;
  }
  if (pendingCut_) {
    if (mode_ == WriteMode::Output) {
      // The old content is written over and its rest cut off at closing:
      // the file ends up holding exactly what was written, as if it had
      // been cut first, but a file emptied and refilled again and again
      // (the work file, for each message that spills out of memory) keeps
      // its blocks instead of freeing and taking them again each time,
      // which costs dearly on some file systems.
      trimAtClose_ = true;
    } else if (ErrorCode code = file_->truncate(cutTo_); code != kOk) {
      // Nothing was written: the file holds what it held, at most without
      // its end mark.
      return code;
    }
    if (ErrorCode code = file_->seek(cutTo_); code != kOk) return code;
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
  if (committed_ <= written_) committedOnFile_ = committed_;
  return kOk;
}

// After closing: the file's size and where its end mark begins, known when
// every write, cut and the close succeeded. Output leaves exactly what was
// written; Append leaves the old content, its end mark written over when
// anything was written.
void LineWriter::rememberWhatWasWritten(bool closedWell) {
  if (!closedWell || writeFailed_) {
    record_.forget(id_);
    return;
  }
  std::int64_t size =
      mode_ == WriteMode::Append ? std::max(fileSize_, written_) : written_;
  record_.remember(id_, size, std::min(dataEnd_, size));
}

}  // namespace grpsift
