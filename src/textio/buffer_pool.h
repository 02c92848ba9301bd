// The buffers that line readers and writers move file bytes through.
// A buffer given back waits for the next reader or writer, so that a file
// opened again and again (the mail files by each pass, the work file twice
// for each message that spills out of memory) costs no allocation.
#ifndef GRPSIFT_TEXTIO_BUFFER_POOL_H_
#define GRPSIFT_TEXTIO_BUFFER_POOL_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace grpsift {

class BufferPool {
 public:
  // The size of the buffers of the channels, for reading and writing alike,
  // so that any buffer serves anyone.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  // Buffers of `bufferSize` bytes; at most `maxSpares` wait for the next
  // take. A closing reader or writer never has to grow the list.
  explicit BufferPool(std::size_t bufferSize = kBufferSize,
                      std::size_t maxSpares = kMaxSpares)
      : bufferSize_(bufferSize), maxSpares_(maxSpares) {
    spares_.reserve(maxSpares_);
  }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  std::size_t bufferSize() const { return bufferSize_; }

  // A buffer of bufferSize() bytes, its content undefined.
  std::unique_ptr<char[]> take() {
    if (spares_.empty()) {
      return std::make_unique_for_overwrite<char[]>(bufferSize_);
    }
    std::unique_ptr<char[]> buffer = std::move(spares_.back());
    spares_.pop_back();
    return buffer;
  }

  // Keeps `buffer` (one taken from this pool, or null) for the next take;
  // `buffer` is null afterwards.
  void giveBack(std::unique_ptr<char[]>& buffer) {
    if (buffer && spares_.size() < maxSpares_) {
      spares_.push_back(std::move(buffer));
    }
    buffer.reset();
  }

 private:
  // Enough for every channel the passes hold open at once to find one.
  static constexpr std::size_t kMaxSpares = 4;
  const std::size_t bufferSize_;
  const std::size_t maxSpares_;
  std::vector<std::unique_ptr<char[]>> spares_;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_BUFFER_POOL_H_
