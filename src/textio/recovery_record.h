// The recovery record of the sorting pass, "grpsift.jnl": what has to be on
// the disk before the first byte of a pass reaches a group file, so that a
// pass that never replaced "mail.dlu" (stopped by SIGKILL, a crash, a power
// loss, or a failure) can be taken back, and every message is then exactly
// once, whole, in "mail.dlu": the mail file being sorted, and for every group
// file the pass appends to, its length before the pass and a check of its
// last bytes before that length.
//
// The record is text, one entry a line, written by this program only:
//
//   GRPSIFT recovery record 1 mail D I L N C 8:mail.dlu K CR LF
//   group D I L N C kept 8:pets.grp K CR LF
//   group D I L N C created 9:cars.grp K CR LF
//
// D and I are the file's device and inode, L its length before the pass (the
// mail file's: the end of what the pass reads), N (up to 64) and C how many
// bytes before L the check covers and their CRC-32 in hex, "created" a group
// file the pass made; the name follows as its length and its bytes (as the
// run was given it). K is the CRC-32, in hex, of every byte of the record
// before it, so that each line vouches for itself and for every line before
// it: a changed or missing byte shows. The first line
// is written with the first group file's, each later one in one write of its
// own, each before its file changes. A later entry's line cut short (its
// fields begun as they should, and no line end after them) is an entry
// whose write was stopped: its group file had not changed yet, so it is
// passed over. An empty record was made and never written to; one cut short
// within its first write was cut afterwards, and cannot be read.
//
// Nothing here raises: each operation returns its failure code.
#ifndef GRPSIFT_TEXTIO_RECOVERY_RECORD_H_
#define GRPSIFT_TEXTIO_RECOVERY_RECORD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textio/line_writer.h"

namespace grpsift {

// In the current directory, beside the work file.
inline constexpr char kRecoveryRecordName[] = "grpsift.jnl";

// How many of a file's last bytes before its recorded length are checked.
inline constexpr std::int64_t kCheckedBytes = 64;

// One file the record names.
struct RecordedFile {
  std::string name;
  platform::FileId id;
  // Before the pass; a cut back ends here.
  std::int64_t length = 0;
  // The check of the last checkedBytes bytes before `length`.
  std::int64_t checkedBytes = 0;
  std::uint32_t check = 0;
  // A group file the pass made, which holds nothing else.
  bool created = false;
  friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};

struct RecoveryRecord {
  RecordedFile mail;
  std::vector<RecordedFile> groups;
  friend bool operator==(const RecoveryRecord&,
                         const RecoveryRecord&) = default;
};

// The CRC-32 (as zlib's) of `bytes`, continued from `crc`.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// The record's text, as it is written: its first line names `mail` and the
// first group file; each next line is made from the CRC-32 of all the text
// before it (`crcSoFar`, the value returned for the text so far).
std::string recordFirstLines(const RecordedFile& mail,
                             const RecordedFile& group);
std::string recordLine(const RecordedFile& group, std::uint32_t crcSoFar);

// The record in `text`; empty when it cannot be read: a line that is
// damaged, or of another version, or whose check fails, or the first write
// cut short. A later entry's line cut short is passed over; an empty text
// names no file (an empty mail name, no group).
std::optional<RecoveryRecord> parseRecoveryRecord(std::string_view text);

enum class RecordFound { None, Unreadable, Found };
// The record in the current directory, into `record` when Found.
platform::Result<RecordFound> readRecoveryRecord(platform::Platform& platform,
                                                 RecoveryRecord& record);

// Fills in `file.checkedBytes` and `file.check` from what `file` holds
// before `file.length`, read through `handle` (its position is left
// anywhere).
platform::ErrorCode checkBefore(platform::File& handle, RecordedFile& file);

// --- What a record asks for.

// The mail file the record names, as it is now.
enum class MailState {
  // The same file, at least as long, its bytes before the recorded length
  // as they were: the pass never replaced it.
  Unchanged,
  // Another file has the name, or none does: the pass replaced it (or the
  // user did), and its group files keep what it appended.
  Replaced,
  // The same file, but shorter or rewritten: what the pass appended may no
  // longer be in it.
  Changed,
};
platform::Result<MailState> mailStateOf(platform::Platform& platform,
                                        const RecordedFile& mail);

// What taking back a pass's appends does to one of its group files.
enum class Undo {
  // It holds what it held before the pass (or nothing beyond it but end
  // marks), or it is gone.
  Nothing,
  // It is longer than before, its bytes before that length as they were:
  // it is cut back to its recorded length.
  CutBack,
  // The pass made it, and it is the same file: it is removed.
  Remove,
  // Another file has its name, or it is shorter, or its bytes before the
  // recorded length changed: it is left as it is.
  Changed,
};
struct UndoPlan {
  Undo undo = Undo::Nothing;
  // Its length now; the bytes a cut takes away are those beyond
  // RecordedFile::length.
  std::int64_t length = 0;
};
// Looks only.
platform::Result<UndoPlan> planUndo(platform::Platform& platform,
                                    const RecordedFile& file);
// Looks again and does what planUndo says: a cut is forced to the disk, and
// so is the directory of a file removed. The undo carried out.
platform::Result<Undo> carryOutUndo(platform::Platform& platform,
                                    const RecordedFile& file);

// The record of one pass, written as the pass opens its group files. A
// BeforeFirstChange for their writers: each must find its file on the disk
// in the record before it changes the file.
class RecoveryRecordWriter : public BeforeFirstChange {
 public:
  // `platform` must outlive the writer.
  RecoveryRecordWriter(platform::Platform& platform, RecordedFile mail)
      : platform_(platform), record_{std::move(mail), {}} {}
  // Closes the record's file; the file stays.
  ~RecoveryRecordWriter() override;
  RecoveryRecordWriter(const RecoveryRecordWriter&) = delete;
  RecoveryRecordWriter& operator=(const RecoveryRecordWriter&) = delete;

  const RecoveryRecord& record() const { return record_; }
  bool names(const platform::FileId& id) const;

  // Makes the record, empty, a file of the program's own: whatever entry had
  // its name before goes. Before the first group file is opened, so that
  // none can be the record itself (isRecord).
  platform::ErrorCode make();
  bool isRecord(const platform::FileId& id) const;

  // Adds `group` to the record made, in one write: the first with the
  // record's first line. After a failed write the record is cut back to its
  // whole lines; while that fails too, every add fails.
  platform::ErrorCode add(const RecordedFile& group);

  // The record's lines on the disk; the first time, its directory too.
  platform::ErrorCode beforeFirstChange() override;

  // The pass's result has taken the mail file's place: from now on nothing
  // is taken back.
  void mailReplaced() { mailReplaced_ = true; }
  bool isMailReplaced() const { return mailReplaced_; }

  // Whether the record is a file (made, and not removed).
  bool made() const { return file_ != nullptr; }
  // Closes and deletes the record, and forces its directory to the disk. It
  // is no file of the writer's afterwards, also when the deletion fails.
  platform::ErrorCode remove();

 private:
  platform::Platform& platform_;
  RecoveryRecord record_;
  std::unique_ptr<platform::File> file_;
  // The bytes of whole lines written, and the CRC-32 of them.
  std::int64_t written_ = 0;
  std::uint32_t crc_ = 0;
  // The failure that left part of a line in the record, which could not be
  // cut off.
  platform::ErrorCode broken_ = platform::kOk;
  bool synced_ = true;
  bool directorySynced_ = false;
  bool mailReplaced_ = false;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_RECOVERY_RECORD_H_
