// The WorkFile of the sorting pass: the lines of the current message that
// arrived while it was undecided, each with its CR LF, until the decision
// copies them to the destination. They wait in memory, which is all a
// message's header lines need; past kMemoryBound (a message that stays
// undecided for long) they go on to "grpsift.wrk" on channel 2 instead, so
// that memory stays within a bound whatever the message.
//
// Every operation raises its failure (textio/failure.h); the pass runs each
// as a step.
#ifndef GRPSIFT_MAIL_WORK_FILE_H_
#define GRPSIFT_MAIL_WORK_FILE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace grpsift {

class ChannelTable;

class WorkFile {
 public:
  static constexpr std::size_t kMemoryBound = std::size_t{1} << 20;
  static constexpr char kName[] = "grpsift.wrk";

  // `channels` must outlive the unit; `memoryBound` is smaller in tests.
  explicit WorkFile(ChannelTable& channels,
                    std::size_t memoryBound = kMemoryBound)
      : channels_(channels), memoryBound_(memoryBound) {}
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Creates "grpsift.wrk" now, as the program's own file (a file of that
  // name left by an earlier run goes); otherwise it is made at the first
  // spill.
  void create();
  // Whether "grpsift.wrk" was made, to be deleted at the end.
  bool created() const { return created_; }

  // Holds a line: `bytes` and, with `lineEnd`, CR LF. A long line may come
  // in pieces, the line end with its last.
  void hold(std::string_view bytes, bool lineEnd);
  // Gives what is held, in order and in spans, to `put`. Channel 2 is
  // closed afterwards.
  void copyTo(const std::function<void(std::string_view)>& put);
  // Empties it for the next message.
  void clear();
  // Closes channel 2 if it is open.
  void close();

 private:
  void spill();
  void openForOutput();

  ChannelTable& channels_;
  const std::size_t memoryBound_;
  std::string memory_;
  bool spilled_ = false;
  bool created_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_WORK_FILE_H_
