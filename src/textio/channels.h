// Numbered text channels on files and devices, and the file operations.
// Lines are read by a LineReader (textio/line_reader.h) and written to files
// by a LineWriter (textio/line_writer.h); the table gives them numbers,
// writes the devices itself and keeps what they share. Every operation raises a
// Failure with its code instead of returning an error (textio/failure.h); the
// state a failure leaves is stated at each operation.
#ifndef GRPSIFT_TEXTIO_CHANNELS_H_
#define GRPSIFT_TEXTIO_CHANNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/item.h"
#include "textio/line_reader.h"
#include "textio/recovery_record.h"
#include "textio/replace_keeping_appends.h"

namespace grpsift {

namespace platform {
class Platform;
struct FileId;
}  // namespace platform
class Console;

enum class ChannelMode { Input, Output, Append };

// How a name is taken when it opens. Files: for every file the program
// reads, writes or keeps, where a DOS device name with an extension
// ("AUX.TXT", "lists\\nul.grp") is the file of that name and a FIFO without
// a reader fails at once. Devices: for the talk channel, a device another
// program reads, where such a name is the device, as DOS read it (its
// users have always named their speech device so), and a FIFO is given a
// few seconds to find its reader. Bare device names ("NUL", "AUX:") are
// devices in both.
enum class DeviceNames { Files, Devices };

// What a new file of the program's own is for: one that takes the place of
// another or is kept (a scratch copy of the mail, the chain file), or a
// scratch file that is deleted again and never needed on the disk (the work
// file), whose writes are not pushed towards the disk.
enum class PrivateFile { Kept, Scratch };

// Channel numbers with a fixed use.
inline constexpr int kConfigChannel = 1;
inline constexpr int kGroupChannel = 1;
inline constexpr int kWorkChannel = 2;
inline constexpr int kTalkChannel = 252;
inline constexpr int kMailInChannel = 253;
inline constexpr int kMailOutChannel = 254;

// The buffer of every channel on a file.
inline constexpr std::size_t kChannelBufferSize = std::size_t{1} << 20;

// Whether `name` names a device of this layer rather than a file: at least
// five characters, the fifth ":" and the first four CONS, SCRN, COM1, COM2,
// LPT1, LPT2 or LPT3 in any case (settings may follow the colon).
bool isChannelDeviceName(std::string_view name);

class BufferPool;
class Channel;
class KeptAppends;
class WrittenFiles;

// What taking back a pass's appends did.
struct UndoneAppends {
  // Files cut back, or removed.
  int cutBack = 0;
  // Files changed in another way since the pass kept them, left as they are.
  std::vector<std::string> changed;
};

class ChannelTable {
 public:
  // Both must outlive the table. Files are read and written through buffers
  // of `bufferSize` bytes (small ones in tests, to reach the buffers' edges
  // with small files); at least 3, which a pass needs to tell a line start
  // of a message's "." or of "Cc:".
  ChannelTable(platform::Platform& platform, Console& console,
               std::size_t bufferSize = kChannelBufferSize);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Opens the file or device `name` under `number` (1-255). Names of at least
  // five characters whose fifth is ":" and whose first four are CONS, SCRN,
  // COM1, COM2, LPT1, LPT2 or LPT3 (any case) are devices of this layer.
  // A failed open leaves the number free.
  void openChannel(std::string_view name, int number, ChannelMode mode,
                   LineRules rules = LineRules::Text,
                   DeviceNames devices = DeviceNames::Files);
  // Opens for Output a new file of the program's own (a scratch copy such as
  // "mail.$$$" or "grpsift.wrk"), readable and writable by the user alone:
  // whatever entry of that name exists (a file, a link, a device) is removed
  // first, never written through, and a directory is refused (75). Later
  // opens of the name find that very file, or fail (75).
  void openPrivateChannel(std::string_view name, int number,
                          LineRules rules = LineRules::Text,
                          PrivateFile use = PrivateFile::Kept);
  // Closing a number under which nothing is open does nothing.
  void closeChannels(std::initializer_list<int> numbers);
  void closeAllChannels();

  // Reads the next line into `line`, without its line end. On failure `line`
  // keeps its text.
  void readLine(int number, std::string& line);
  // Writes the items one after another, then the channel's line end when
  // `lineEnd`; a number item is its NumberText and one blank.
  void writeItems(int number, std::initializer_list<Item> items, bool lineEnd);
  // One text and a line end.
  void writeLine(int number, std::string_view text);
  // Bytes as they are, no line end added: for a pass that moves whole spans.
  void writeBytes(int number, std::string_view bytes);
  // The same, passed to a file at once, past the channel's buffer (after
  // what waits in it) and without taking one: for a large block held
  // elsewhere.
  void writeBytesUnbuffered(int number, std::string_view bytes);
  // True when no further line can be read. Takes nothing from the file.
  bool atEnd(int number);
  // Bytes in the file, pending output counted.
  std::int64_t fileLength(int number);
  // For Input: bytes taken so far, in 128-byte blocks rounded up, at least 1.
  std::int64_t blockPosition(int number);
  // For Output and Append: the byte offset where the next byte will go.
  std::int64_t writePosition(int number);
  // For Input by the mail rules on a regular file: which file it is and
  // where the data it reads ends, for a replace that keeps what is appended
  // behind it later. Empty for a device.
  std::optional<ReadExtent> readExtent(int number);
  // For Input by the mail rules, before the first read: reads no further
  // than the first `length` bytes.
  void limitInput(int number, std::int64_t length);
  // For Input, before the first read: whether the file's first block holds
  // line feeds but no carriage return (LineReader::linesEndInLfOnly).
  bool linesEndInLfOnly(int number);
  // For Input on a file: its reader, for a pass that finds and moves whole
  // spans in its window (LineReader's window operations) instead of reading
  // line by line. Valid until the channel closes. The reader returns codes:
  // raiseIfFailed raises them as every operation here does.
  LineReader& reader(int number);
  void raiseIfFailed(platform::ErrorCode code) const;
  // The buffers the channels read and write through, for a user of the
  // channels that holds bytes of its own in one of the same size.
  BufferPool& bufferPool() { return *buffers_; }

  // --- Files kept open for appending through a pass, apart from the
  // numbered channels: the sorting pass's group files (textio/kept_appends.h
  // tells how they are buffered, committed and cut back). They count as open
  // for every check above.

  // The handle of the file `name` kept open for appending (created when
  // missing; writing starts over a trailing end mark); the handle it has
  // when it is kept open already. 55 when it is open on a channel. A device
  // is no file to keep: it is opened on the channel `deviceChannel` for
  // Append instead, and the result is -1. A failed open opens nothing.
  int openKeptAppend(std::string_view name, int deviceChannel);
  bool keptIsOpen(int handle) const;
  void appendKept(int handle, std::string_view bytes);
  // What was appended so far to the file is whole.
  void commitKept(int handle);
  // Takes out what was appended to the file since its last commit.
  void cutBackKept(int handle);
  // Every kept file written and closed (each one whose write fails cut back
  // to its last commit that reached it); the first failure is raised.
  void closeKeptAppends();
  // After a failure: what has not reached a kept file is dropped, each is
  // cut back to its last commit that reached it and closed; the first
  // failure is raised.
  void abandonKeptAppends();

  // --- The recovery record of a pass that keeps files for appending
  // (textio/recovery_record.h), so that what it appended can be taken back
  // whatever ends the pass.

  // From now on every file kept for appending is named in the record, with
  // its length and last bytes, before it is kept (a file whose entry cannot
  // be written is not kept: the open fails), and the record is on the disk
  // before the file first changes. The record names the mail file `mailName`
  // read on `mailChannel`, as far as that reading goes; it is made with the
  // first kept file. A replace of `mailName` (replaceFile) completes the pass:
  // nothing is taken back after it.
  void keepRecoveryRecord(std::string_view mailName, int mailChannel);
  // After the pass, its result in the mail file's place: the record deleted
  // and its directory forced to the disk (nothing when none was made). The
  // table keeps no record afterwards, also when this fails.
  void removeRecoveryRecord();
  // After a pass that did not replace the mail file: every kept file closed,
  // what waits in its buffer dropped; every file the record names cut back to
  // its recorded length (removed when the pass made it) and forced to the
  // disk; then the record removed (removeRecoveryRecord). A file changed in
  // another way is left as it is and named in `undone`. Every file is tried;
  // the first failure is raised, and the record then stays for the next run
  // (or for this one to ask again, as after a signal).
  // Nothing is cut once the mail file was replaced: the record stays, for
  // the next run to find it so.
  void takeBackKeptAppends(UndoneAppends& undone);

  // --- A record left by an earlier run.

  // The record in the current directory: None when there is none, Unreadable
  // when it cannot be read (recovery_record.h), else Found and `record`.
  RecordFound findRecoveryRecord(RecoveryRecord& record);
  MailState mailStateOf(const RecordedFile& mail);
  // Takes back the appends `record` names, as takeBackKeptAppends does:
  // every file is tried, and the first failure raised; the record itself
  // stays.
  void undoAppends(const RecoveryRecord& record, UndoneAppends& undone);
  // Deletes the record and forces its directory to the disk.
  void deleteRecoveryRecord();

  // Deletes the file, or every file that matches "*" and "?".
  void deleteFiles(std::string_view name);
  // Never replaces an existing file (58).
  void renameFile(std::string_view from, std::string_view to);
  // Whether a file of that name exists (following a link); a missing one,
  // or a missing directory on the way, is no failure.
  bool fileExists(std::string_view name);
  // Whether `name` is a symbolic link itself; a missing one is none.
  bool isLink(std::string_view name);
  // Whether `name` could be deleted or replaced, with the failures deleting
  // it would give (53, 55, 75, ...); changes nothing.
  void checkReplaceable(std::string_view name);
  // Puts `from` in the place of `to` in one step, keeping what was appended
  // to `to` beyond `read` (replaceKeepingAppends); 55 when either is open.
  // Returns where the carried bytes begin in the new `to`, or -1; `outcome`
  // (when given) tells whether the replace was done, also when it raises,
  // and whether another program's holding `to` open kept it from being
  // done (without a failure).
  std::int64_t replaceFile(std::string_view from, std::string_view to,
                           const ReadExtent* read = nullptr,
                           ReplaceOutcome* outcome = nullptr);
  // Forces the directory holding `name` to the disk, after a replace in it.
  void syncDirectoryOf(std::string_view name);
  // An exclusive lock on the directory `name` ("" the current one) that
  // other programs can take too, waiting up to `waitMilliseconds` for one
  // that holds it; 70 when it is still held then. Kept, beside the locks
  // taken before it, until unlockDirectory or the end of the table; closing
  // channels leaves it. A directory already locked by the table is refused
  // like one another program holds: the caller takes each directory once.
  void lockDirectory(std::string_view name, int waitMilliseconds);
  // Lets go of every lock the table holds, the last taken first.
  void unlockDirectory();
  // The identity of the directory `name` ("" the current one), whatever its
  // spelling; none when it cannot be looked at (it may not exist). Raises
  // only for a termination signal.
  std::optional<platform::FileId> directoryId(std::string_view name);
  void changeDirectory(std::string_view path);
  // Cuts the file `name` back to `length` bytes; for taking a partly written
  // message out of a group file again. The file must not be open.
  void truncateFile(std::string_view name, std::int64_t length);
  // While the run ends after a termination signal: lets the operations above
  // reach the files again, so that a partly appended message can be cut
  // back.
  void allowOperationsAfterInterrupt();

 private:
  Channel& openedChannel(int number);
  void open(std::string_view name, int number, ChannelMode mode,
            LineRules rules, std::optional<PrivateFile> fresh,
            bool awaitReader);
  // Raises a failed write's code; a full disk frees the number first.
  [[noreturn]] void failWrite(int number, int code);
  // Whether the file is open on any channel.
  bool isOpen(const platform::FileId& id) const;
  // Before a rename or a replace: both names are given (64), and neither
  // names a file open on a channel or kept (55); a name with no file is
  // none.
  void checkNeitherIsOpen(std::string_view from, std::string_view to);
  // For openKeptAppend: `name` opened for writing; while too many files are
  // open, kept files are closed to make room.
  std::unique_ptr<platform::File> openMakingRoom(std::string_view name);
  // For openKeptAppend: the device `device` (opened by a name that is no
  // device name) on the channel `number` for Append; closed again when the
  // number is out of range (52) or taken (55).
  void adoptAppendDevice(std::unique_ptr<platform::File> device, int number);
  // The record's writer, made at the first kept file (the mail file's check
  // read then).
  RecoveryRecordWriter& recoveryRecord();

  platform::Platform& platform_;
  Console& console_;
  // Buffers of closed channels, kept for the next opens: each pass opens
  // the mail files anew, and the work file is opened twice for each message
  // that spills out of memory. Declared before the channels, which give
  // their buffers back when they go.
  std::unique_ptr<BufferPool> buffers_;
  // What the channels left in the files they wrote; declared before the
  // channels, which note it when they close.
  std::unique_ptr<WrittenFiles> writtenFiles_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  // The record asked for by keepRecoveryRecord: the mail file it names, and
  // the record once it is made. Declared before the kept files, whose
  // writers ask it before they change a file, also while they close.
  std::optional<RecordedFile> recordedMail_;
  std::unique_ptr<RecoveryRecordWriter> recovery_;
  std::unique_ptr<KeptAppends> kept_;
  std::vector<std::unique_ptr<platform::DirectoryLock>> locks_;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_CHANNELS_H_
