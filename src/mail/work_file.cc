#include "mail/work_file.h"

#include "textio/channels.h"
#include "textio/line_reader.h"

namespace grpsift {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// What memory a message's lines may keep between messages; more is given
// back.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 10;

}  // namespace

void WorkFile::create() {
  channels_.openPrivateChannel(kName, kWorkChannel, LineRules::Mail);
  created_ = true;
}

void WorkFile::spill() {
  spilled_ = true;
  channels_.writeBytes(kWorkChannel, memory_);
  std::string().swap(memory_);
}

void WorkFile::hold(std::string_view bytes, bool lineEnd) {
  if (!spilled_) {
    const std::size_t size = bytes.size() + (lineEnd ? kCrLf.size() : 0);
    if (memory_.size() + size <= memoryBound_) {
      memory_.append(bytes);
      if (lineEnd) memory_.append(kCrLf);
      return;
    }
    spill();
  }
  channels_.writeBytes(kWorkChannel, bytes);
  if (lineEnd) channels_.writeBytes(kWorkChannel, kCrLf);
}

void WorkFile::copyTo(const std::function<void(std::string_view)>& put) {
  if (!spilled_) {
    if (!memory_.empty()) put(memory_);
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
  if (memory_.capacity() > kKeptCapacity) {
    std::string().swap(memory_);
  } else {
    memory_.clear();
  }
  spilled_ = false;
}

void WorkFile::close() { channels_.closeChannels({kWorkChannel}); }

}  // namespace grpsift
