// The 1 MiB buffers that line readers and writers move file bytes through.
// A buffer given back waits for the next reader or writer, so that a file
// opened several times per message (the work file, a group file) costs no
// allocation.
#ifndef GRPSIFT_TEXTIO_BUFFER_POOL_H_
#define GRPSIFT_TEXTIO_BUFFER_POOL_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace grpsift {

class BufferPool {
 public:
  // One size for reading and writing, so that any buffer serves anyone.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  // A closing reader or writer never has to grow the list.
  BufferPool() { spares_.reserve(kMaxSpares); }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of kBufferSize bytes, its content undefined.
  std::unique_ptr<char[]> take() {
    if (spares_.empty()) {
      return std::make_unique_for_overwrite<char[]>(kBufferSize);
    }
    std::unique_ptr<char[]> buffer = std::move(spares_.back());
    spares_.pop_back();
    return buffer;
  }

  // Keeps `buffer` (one taken from this pool, or null) for the next take;
  // `buffer` is null afterwards.
  void giveBack(std::unique_ptr<char[]>& buffer) {
    if (buffer && spares_.size() < kMaxSpares) {
      spares_.push_back(std::move(buffer));
    }
    buffer.reset();
  }

 private:
  // Enough for every channel the passes hold open at once to find one.
  static constexpr std::size_t kMaxSpares = 4;
  std::vector<std::unique_ptr<char[]>> spares_;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_BUFFER_POOL_H_
