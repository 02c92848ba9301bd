// Files opened for appending that stay open for a whole pass, each written
// through a buffer of its own: the sorting pass's group files, which get a
// message now and then and would otherwise be opened, looked at and written
// once per message. The buffers are small and only the files written most
// lately hold one, so that memory stays within a bound whatever the number
// of files.
//
// Records: what is appended becomes whole at a commit (the pass commits at
// the end of each message). A cut-back takes out what came after the last
// commit, also where it had reached the file already, so that a file holds
// whole records only.
//
// Nothing here raises: each operation returns its failure code.
#ifndef GRPSIFT_TEXTIO_KEPT_APPENDS_H_
#define GRPSIFT_TEXTIO_KEPT_APPENDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textio/buffer_pool.h"
#include "textio/line_writer.h"

namespace grpsift {

class KeptAppends {
 public:
  // Each file's buffer. Writes of 64 KiB cost the kernel less for each
  // byte than writes of 32 KiB (half the calls, and the page cache takes
  // them in larger pieces): with 200 Cc: lines a message, most messages
  // moved, the run's system time went from some 98 to 84 ms, for 32 KiB
  // more for each file written lately (768 KiB at most).
  static constexpr std::size_t kBufferSize = std::size_t{64} << 10;
  // At most this many files hold a buffer at once.
  static constexpr std::size_t kBuffered = 24;

  // Both must outlive the set.
  KeptAppends(platform::Platform& platform, WrittenFiles& record);
  // Closes every file as closeAll() does, without a result.
  ~KeptAppends();
  KeptAppends(const KeptAppends&) = delete;
  KeptAppends& operator=(const KeptAppends&) = delete;

  // --- Opening. A file is opened in two steps, so that the owner can refuse
  // one that it has open in another way.

  // The handle of the file `id` when it is kept open already; -1 when it
  // is not.
  int handleOf(const platform::FileId& id) const;
  // Keeps `file`, opened under `name`, open for appending from now on:
  // writing starts at its end, over a trailing end mark. Before that `look`
  // (when given) is shown the file and where writing starts, and may refuse
  // it; `gate` (when given, outliving the set) is asked before the file
  // first changes. Returns its handle; on failure the file is closed
  // untouched.
  platform::Result<int> keep(std::unique_ptr<platform::File> file,
                             std::string_view name,
                             const LookBeforeWriting& look = {},
                             BeforeFirstChange* gate = nullptr);
  // Closes the kept file written least lately, whose records are all
  // whole, its buffer written first: for an open that failed because too
  // many files are open. False when there is none to close; `code` is the
  // failure of its write or close.
  bool closeOne(platform::ErrorCode& code);

  bool empty() const;
  bool holds(const platform::FileId& id) const { return handleOf(id) >= 0; }
  // Whether `handle` still stands for an open file (closeOne closes some).
  bool isOpen(int handle) const;

  // --- Writing, to a handle that isOpen.

  platform::ErrorCode append(int handle, std::string_view bytes);
  void commit(int handle);
  // Takes out what was appended since the last commit (LineWriter::cutBack).
  platform::ErrorCode cutBack(int handle);

  // --- The end. Each leaves the set empty; every file is closed whatever
  // fails, and the first failure is returned. Except after a termination
  // signal (kInterrupted), which ends the work at once: the files not yet
  // closed stay, to be abandoned once operations are allowed again.

  // Everything written, each file closed. A file whose write fails is cut
  // back to its last commit that reached it.
  platform::ErrorCode closeAll();
  // What has not reached a file is dropped, and each file is cut back to
  // its last commit that reached it, then closed: after a failure, when the
  // records still waiting are kept elsewhere.
  platform::ErrorCode abandonAll();

 private:
  struct Kept;
  // Makes room for `kept` to take a buffer; the code of a write that
  // failed on the way.
  platform::ErrorCode makeRoom(Kept& kept);
  // Cuts `kept` back to its whole records and closes it. A cut that fails
  // on the open file is tried once more by name after the close, as a file
  // that failed once may well take the next operation.
  platform::ErrorCode abandonOne(Kept& kept);

  platform::Platform& platform_;
  WrittenFiles& record_;
  BufferPool buffers_{kBufferSize, kBuffered};
  std::vector<std::unique_ptr<Kept>> files_;
  std::uint64_t clock_ = 0;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_KEPT_APPENDS_H_
