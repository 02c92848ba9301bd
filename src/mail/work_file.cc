/*
 * Gathers bytes in one pool buffer until the next piece would pass the bound, then moves them to
 * the work channel and writes the rest there. Because the earlier bytes go first, order is kept,
 * and spilled_ tells hold() and copyTo() which place is in use. create() has to come before
 * anything spills, and clear() between messages.
 */
#include "mail/work_file.h"

#include <algorithm>
#include <cstring>

#include "textio/buffer_pool.h"
#include "textio/channels.h"
#include "textio/line_reader.h"

namespace grpsift {

namespace {

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

WorkFile::WorkFile(ChannelTable& channels, std::size_t memoryBound)
    : channels_(channels),
      memoryBound_(std::min(memoryBound, channels.bufferPool().bufferSize())) {}

WorkFile::~WorkFile() { channels_.bufferPool().giveBack(memory_); }

void WorkFile::create() {
  channels_.openPrivateChannel(kName, kWorkChannel, LineRules::Mail,
                               PrivateFile::Scratch);
  created_ = true;
}

// The caller has checked the room and taken the buffer. An empty view may carry a null pointer,
// which memcpy must not be given.
void WorkFile::holdInMemory(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(memory_.get() + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
}

void WorkFile::spill() {
  spilled_ = true;
  // Straight to the file, so that the writer takes no buffer before this
  // one is back in the pool for it.
  channels_.writeBytesUnbuffered(kWorkChannel,
                                 std::string_view(memory_.get(), held_));
  held_ = 0;
  channels_.bufferPool().giveBack(memory_);
}

void WorkFile::hold(std::string_view bytes, bool lineEnd) {
  if (!spilled_) {
    // Counting the line end keeps a piece and its CR LF in one place. With a bound of 14, "abc"
    // and "def" take 10 bytes; "gh" then fits exactly, while "ghi" would make 15 and spills.
    const std::size_t size = bytes.size() + (lineEnd ? kCrLf.size() : 0);
    if (held_ + size <= memoryBound_) {
      if (!memory_) memory_ = channels_.bufferPool().take();
      holdInMemory(bytes);
      if (lineEnd) holdInMemory(kCrLf);
      return;
    }
    if (memory_) spill();
    // Needed when the very first line is past the bound and there is no buffer to spill.
    spilled_ = true;
  }
  channels_.writeBytes(kWorkChannel, bytes);
  if (lineEnd) channels_.writeBytes(kWorkChannel, kCrLf);
}

void WorkFile::copyTo(const std::function<void(std::string_view)>& put) {
  if (!spilled_) {
    if (held_ > 0) put(std::string_view(memory_.get(), held_));
    return;
  }
  channels_.closeChannels({kWorkChannel});
  channels_.openChannel(kName, kWorkChannel, ChannelMode::Input,
                        LineRules::Mail);
  LineReader& reader = channels_.reader(kWorkChannel);
  for (;;) {
    const std::string_view window = reader.window();
    if (!window.empty()) {
      put(window);
      reader.take(window.size());
    }
    auto more = reader.fillWindow();
    channels_.raiseIfFailed(more.error);
    if (!more.value) break;
  }
  channels_.closeChannels({kWorkChannel});
  // Open again for the next message; its old lines are cut at its first
  // write.
  channels_.openChannel(kName, kWorkChannel, ChannelMode::Output,
                        LineRules::Mail);
}

void WorkFile::clear() {
  // The buffer is kept, if there is one, for the next message.
  held_ = 0;
  spilled_ = false;
}

void WorkFile::close() {
  channels_.bufferPool().giveBack(memory_);
  channels_.closeChannels({kWorkChannel});
}

}  // namespace grpsift
