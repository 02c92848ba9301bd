// The WorkFile of the sorting pass: the lines of the current message that
// arrived while it was undecided, each with its CR LF, until the decision
// copies them to the destination. They wait in memory, which is all a
// message's header lines need; past the memory bound (a message that stays
// undecided for long) they go on to "grpsift.wrk" instead, so that memory
// stays within a bound whatever the message.
//
// The memory is one buffer of the channel table's pool, taken at the first
// line held and kept for the pass: it never grows, so the bound is what it
// costs. At a spill its lines go to the file straight from it and it goes
// back to the pool, where the work file's writer, and its reader after it,
// find it again: a message past the bound costs no second buffer.
//
// "grpsift.wrk" itself is made at the start of the pass and stays open on
// channel 2 to its end, as the pass's own file: nothing else may write it
// (a group file of that name is refused as already open), and one left by
// an earlier run goes. It is written only when lines spill.
//
// Every operation raises its failure (textio/failure.h); the pass runs each
// as a step.
#ifndef GRPSIFT_MAIL_WORK_FILE_H_
#define GRPSIFT_MAIL_WORK_FILE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace grpsift {

class ChannelTable;

class WorkFile {
 public:
  static constexpr char kName[] = "grpsift.wrk";

  // `channels` must outlive the unit. The memory holds `memoryBound` bytes
  // (fewer in tests), or a buffer's worth where the channels' buffers are
  // smaller.
  WorkFile(ChannelTable& channels, std::size_t memoryBound);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Makes "grpsift.wrk", open for output on channel 2.
  void create();
  // Whether "grpsift.wrk" was made, to be deleted at the end.
  bool created() const { return created_; }

  // Holds a line: `bytes` and, with `lineEnd`, CR LF. A long line may come
  // in pieces, the line end with its last.
  void hold(std::string_view bytes, bool lineEnd);
  // Nothing is held.
  bool empty() const { return !spilled_ && held_ == 0; }
  // Gives what is held, in order and in spans, to `put`.
  void copyTo(const std::function<void(std::string_view)>& put);
  // Empties it for the next message.
  void clear();
  // Closes channel 2; the memory goes back to the pool.
  void close();

 private:
  void holdInMemory(std::string_view bytes);
  void spill();

  ChannelTable& channels_;
  const std::size_t memoryBound_;
  // memoryBound_ bytes, of which the first held_ are held; null until the
  // first line is held in memory, and after a spill.
  std::unique_ptr<char[]> memory_;
  std::size_t held_ = 0;
  bool spilled_ = false;
  bool created_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_WORK_FILE_H_
