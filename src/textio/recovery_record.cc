/*
 * Keeps a text record of the mail file and of the group files a pass adds to, so that a stopped
 * pass can be undone. The writer appends one line per group file with add(), and
 * beforeFirstChange() then forces it to disk, which has to happen before that file is changed.
 * Each line ends in a CRC that runs on from all the lines before it, and parseRecoveryRecord()
 * follows the same chain to tell a whole record from a damaged one. Undoing rests on judge(),
 * which compares a file's identity, length and last recorded bytes with its entry; mailStateOf(),
 * planUndo() and carryOutUndo() all go through it.
 */
#include "textio/recovery_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "textio/end_mark.h"

namespace grpsift {

using platform::ErrorCode;
using platform::File;
using platform::FileAccess;
using platform::kOk;

namespace {

// Both end in their blank, since words() compares bytes exactly and the first number has to start
// right behind them.
constexpr std::string_view kFirstWords = "GRPSIFT recovery record 1 mail ";
constexpr std::string_view kGroupWord = "group ";
constexpr std::string_view kCrLf = "\r\n";
// Past the recorded length of a file that held end marks, only marks: the
// pass had not written yet. An append starts over marks in the last 128
// bytes.
constexpr std::int64_t kMarkSpan = 128;

// Entry n is what eight one-bit steps make of the byte n, so that crc32() can take a whole byte
// with one lookup. For n = 128 seven steps only shift it down to 1, and the eighth gives
// 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Fills the text from its last digit backwards, keeping the leading zeros: 0x1f becomes
// "0000001f". The parser takes a base 16 number only at exactly this width.
std::string hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

// The fields of a line, up to and including the blank before its check.
std::string fieldsOf(std::string_view head, const RecordedFile& file,
                     std::string_view kind) {
  std::string text(head);
  text += std::to_string(file.id.device) + ' ' + std::to_string(file.id.inode) +
          ' ' + std::to_string(file.length) + ' ' +
          std::to_string(file.checkedBytes) + ' ' + hex8(file.check) + ' ';
  if (!kind.empty()) {
    text += kind;
    text += ' ';
  }
  // The size goes before the name, so that a name with blanks or colons in it can be read back:
  // "my list" becomes "7:my list ".
  text += std::to_string(file.name.size()) + ':' + file.name + ' ';
  return text;
}

// The check covers the earlier lines through crcSoFar and this line's fields with their last
// blank. The sum for the next line has to take in this check and the line end too.
std::string withCheck(std::string fields, std::uint32_t crcSoFar) {
  const std::uint32_t check = crc32(fields, crcSoFar);
  fields += hex8(check);
  fields += kCrLf;
  return fields;
}

std::string groupFields(const RecordedFile& group) {
  return fieldsOf(kGroupWord, group, group.created ? "created" : "kept");
}

// Reads the fields of one line from `text` at `at`.
class LineParser {
 public:
  // CutShort means that the text ran out while everything up to there could still begin a good
  // line; Bad means that no further bytes could mend it.
  enum class Outcome { Whole, CutShort, Bad };

  LineParser(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  // The words that must come first.
  bool words(std::string_view expected) {
    const std::string_view rest = text_.substr(at_);
    if (rest.size() < expected.size()) {
      // Too little text is only cut short if it begins the expected words: "gro" could still
      // become "group ", "grx" could not.
      return fail(expected.substr(0, rest.size()) == rest);
    }
    if (rest.substr(0, expected.size()) != expected) return fail(false);
    at_ += expected.size();
    return true;
  }

  // A field and the blank after it.
  bool field(std::string_view& value) {
    const std::size_t blank = text_.find(' ', at_);
    if (blank == std::string_view::npos) {
      // Without a blank the field may have been cut off, but not if a line end follows: then the
      // line was finished without it.
      return fail(text_.find_first_of("\r\n", at_) == std::string_view::npos);
    }
    value = text_.substr(at_, blank - at_);
    at_ = blank + 1;
    return true;
  }

  template <class T>
  bool number(T& value, int base = 10) {
    std::string_view digits;
    if (!field(digits)) return false;
    if (digits.empty() || (base == 16 && digits.size() != 8)) return reject();
    if (!whole(digits, value, base)) return reject();
    return true;
  }

  // "N:" and N bytes, then a blank.
  bool name(std::string& value) {
    const std::size_t colon = text_.find(':', at_);
    // With no colon, digits up to the end of the text, or nothing at all, may be the start of a
    // size that was cut off. Anything else is bad.
    if (colon == std::string_view::npos) return fail(allDigits(text_.size()));
    std::size_t size = 0;
    if (colon == at_ || !allDigits(colon) ||
        !whole(text_.substr(at_, colon - at_), size, 10)) {
      return reject();
    }
    // The size promises more bytes than there are, so the text ended inside the name. Tested
    // before the substr, which would quietly give a shorter name.
    if (size > text_.size() - colon - 1) return fail(true);
    value = std::string(text_.substr(colon + 1, size));
    at_ = colon + 1 + size;
    return words(" ");
  }

  // The check of everything before it, and the line end.
  bool end(std::uint32_t crcBefore) {
    // Sums from the start of text_, so the parser must have been given text that begins at this
    // line; the lines before it come in through crcBefore.
    const std::uint32_t expected = crc32(text_.substr(0, at_), crcBefore);
    const std::string_view rest = text_.substr(at_);
    constexpr std::size_t kCheckSize = 8;
    if (rest.size() < kCheckSize + kCrLf.size()) {
      // Cut short when what there is could begin a check and a line end.
      const std::size_t digits = std::min(rest.size(), kCheckSize);
      // "a1b2c3d4" and a lone CR, nine bytes, count as cut short; "a1b2" and a CR do not, as the
      // check has to be complete before the line end begins.
      const bool hex = std::all_of(
          rest.begin(), rest.begin() + digits,
          [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      return fail(hex && kCrLf.starts_with(rest.substr(digits)));
    }
    std::uint32_t check = 0;
    if (!whole(rest.substr(0, kCheckSize), check, 16) ||
        rest.substr(kCheckSize, kCrLf.size()) != kCrLf || check != expected) {
      return reject();
    }
    at_ += kCheckSize + kCrLf.size();
    return true;
  }

  // A field that is not one of the line's: the line is bad. Always false.
  bool reject() { return fail(false); }

  Outcome outcome() const {
    if (bad_) return Outcome::Bad;
    return cutShort_ ? Outcome::CutShort : Outcome::Whole;
  }
  std::size_t at() const { return at_; }

 private:
  // A field that could not be read: cut short when the text ran out before
  // it could end (`ranOut`), else bad. Always false.
  bool fail(bool ranOut) {
    if (ranOut) {
      cutShort_ = true;
    } else {
      bad_ = true;
    }
    return false;
  }
  template <class T>
  static bool whole(std::string_view digits, T& value, int base) {
    // from_chars stops at the first character it cannot use, so the end is compared as well: "12x"
    // is refused, as is a value too large for T.
    auto [end, error] = std::from_chars(
        digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc() && end == digits.data() + digits.size();
  }
  // True for an empty range, which name() relies on when the text ends just before the size.
  bool allDigits(std::size_t end) const {
    return std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                       text_.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char c) { return c >= '0' && c <= '9'; });
  }

  // Only a view: the text has to outlive the parser.
  std::string_view text_;
  std::size_t at_;
  bool cutShort_ = false;
  bool bad_ = false;
};

// The common fields of a line: identity, length, check, and (for a group)
// its kind, then the name.
bool parseFile(LineParser& parser, RecordedFile& file, bool group) {
  // The order must stay that of fieldsOf(). Reading stops at the first field that fails, so the
  // outcome speaks of that one.
  if (!parser.number(file.id.device) || !parser.number(file.id.inode) ||
      !parser.number(file.length) || !parser.number(file.checkedBytes) ||
      !parser.number(file.check, 16)) {
    return false;
  }
  if (group) {
    std::string_view kind;
    if (!parser.field(kind)) return false;
    if (kind != "created" && kind != "kept") return parser.reject();
    file.created = kind == "created";
  }
  return parser.name(file.name);
}

// Reads `count` bytes before `end` of `handle` (fewer at the file's start).
ErrorCode readBefore(File& handle, std::int64_t end, std::int64_t count,
                     std::string& bytes) {
  // For an end of 10 and a count of 128 this starts at 0 and asks for 10 bytes.
  const std::int64_t from = std::max<std::int64_t>(0, end - count);
  bytes.assign(static_cast<std::size_t>(end - from), '\0');
  if (ErrorCode code = handle.seek(from); code != kOk) return code;
  std::size_t got = 0;
  // A read may give fewer bytes than asked for, so it goes on until all are there or the file
  // ends.
  while (got < bytes.size()) {
    auto read = handle.read(bytes.data() + got, bytes.size() - got);
    if (!read.ok()) return read.error;
    if (read.value == 0) break;
    got += read.value;
  }
  bytes.resize(got);
  return kOk;
}

// What undoing the pass asks of `file`, looked at through `handle`.
platform::Result<UndoPlan> judge(File& handle, const RecordedFile& file) {
  auto size = handle.size();
  if (!size.ok()) return {{}, size.error};
  // Changed is the verdict until the file has proved to be the recorded one, so that each early
  // return without an error leaves it alone.
  UndoPlan plan{Undo::Changed, size.value};
  if (handle.id() != file.id || size.value < file.length) return {plan, kOk};
  // A copy, because checkBefore() overwrites the two fields that are compared next.
  RecordedFile now = file;
  if (ErrorCode code = checkBefore(handle, now); code != kOk) {
    return {{}, code};
  }
  if (now.checkedBytes != file.checkedBytes || now.check != file.check) {
    return {plan, kOk};
  }
  // A file the pass created goes away whatever was added behind its recorded length.
  if (file.created) {
    plan.undo = Undo::Remove;
    return {plan, kOk};
  }
  plan.undo = Undo::CutBack;
  // With a recorded length of 1000, a size of 1000 needs nothing, nor does 1003 when the three
  // bytes are end marks. With other bytes there, the file is cut back to 1000.
  if (size.value == file.length) {
    plan.undo = Undo::Nothing;
  } else if (size.value - file.length <= kMarkSpan) {
    std::string tail;
    if (ErrorCode code =
            readBefore(handle, size.value, size.value - file.length, tail);
        code != kOk) {
      return {{}, code};
    }
    if (std::all_of(tail.begin(), tail.end(),
                    [](char c) { return c == kEndMark; })) {
      plan.undo = Undo::Nothing;
    }
  }
  return {plan, kOk};
}

bool gone(ErrorCode code) {
  return code == platform::kFileNotFound || code == platform::kPathNotFound;
}

}  // namespace

// Inverting on the way in and out lets calls be chained: crc32(b, crc32(a, 0)) equals the sum over
// a and b joined, and an empty text returns `crc` unchanged. The whole record format rests on
// this.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
  crc = ~crc;
  for (char byte : bytes) {
    crc =
        kCrcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

std::string recordFirstLines(const RecordedFile& mail,
                             const RecordedFile& group) {
  // The mail line starts the chain at 0; the group line goes on from the sum over all of the mail
  // line, its check and line end included.
  std::string text = withCheck(fieldsOf(kFirstWords, mail, ""), 0);
  text += recordLine(group, crc32(text));
  return text;
}

std::string recordLine(const RecordedFile& group, std::uint32_t crcSoFar) {
  return withCheck(groupFields(group), crcSoFar);
}

// Walks the text line by line, carrying the sum along. Gives nullopt for a damaged record, and a
// record without groups for an empty text. A last entry that was cut short is dropped, and the
// whole ones before it are kept.
std::optional<RecoveryRecord> parseRecoveryRecord(std::string_view text) {
  RecoveryRecord record;
  std::uint32_t crc = 0;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    // Ended with a whole entry; or empty, made but never written to.
    if (at == text.size()) {
      if (!first && record.groups.empty()) return std::nullopt;
      return record;
    }
    LineParser parser(text.substr(at), 0);
    RecordedFile file;
    const bool whole = parser.words(first ? kFirstWords : kGroupWord) &&
                       parseFile(parser, file, !first) && parser.end(crc);
    if (!whole) {
      // A last entry cut short (with no line end after it): its write was
      // stopped before its file changed. The first line is written with the
      // first entry, in one small write: a record cut short there was cut
      // afterwards.
      const bool cutShort = !record.groups.empty() &&
                            parser.outcome() == LineParser::Outcome::CutShort &&
                            text.find(kCrLf, at) == std::string_view::npos;
      if (!cutShort) return std::nullopt;
      return record;
    }
    const std::string_view line = text.substr(at, parser.at());
    // Takes in the line with its check and line end, as add() does when it writes; otherwise the
    // next line's check would not match.
    crc = crc32(line, crc);
    at += parser.at();
    if (first) {
      record.mail = std::move(file);
    } else {
      record.groups.push_back(std::move(file));
    }
  }
}

// `record` is set only on Found. A missing record is None without an error, and a damaged one is
// Unreadable, also without an error; an error code means that reading itself failed.
platform::Result<RecordFound> readRecoveryRecord(platform::Platform& platform,
                                                 RecoveryRecord& record) {
  auto opened = platform.openFile(kRecoveryRecordName, FileAccess::Read);
  if (opened.error == platform::kFileNotFound) return {RecordFound::None, kOk};
  if (!opened.ok()) return {RecordFound::None, opened.error};
  std::unique_ptr<File> file = std::move(opened.value);
  std::string text;
  ErrorCode code = kOk;
  // A record is small; one of more than a few megabytes is none of ours.
  constexpr std::size_t kLargest = std::size_t{16} << 20;
  char block[4096];
  for (;;) {
    auto got = file->read(block, sizeof block);
    code = got.error;
    if (code != kOk || got.value == 0) break;
    text.append(block, got.value);
    // Stops at the first block that goes past 16 MiB, so a huge file is not read into memory; the
    // size is tested again below, to call it Unreadable.
    if (text.size() > kLargest) break;
  }
  const ErrorCode closed = file->close();
  if (code != kOk || closed != kOk) {
    return {RecordFound::None, code != kOk ? code : closed};
  }
  std::optional<RecoveryRecord> parsed =
      text.size() > kLargest ? std::nullopt : parseRecoveryRecord(text);
  if (!parsed) return {RecordFound::Unreadable, kOk};
  record = std::move(*parsed);
  return {RecordFound::Found, kOk};
}

// Needs file.length set, and fills in the size and sum of up to kCheckedBytes bytes just before
// that length. Bytes behind it play no part, so a file that has only grown still matches.
ErrorCode checkBefore(File& handle, RecordedFile& file) {
  std::string bytes;
  if (ErrorCode code = readBefore(handle, file.length, kCheckedBytes, bytes);
      code != kOk) {
    return code;
  }
  file.checkedBytes = static_cast<std::int64_t>(bytes.size());
  file.check = crc32(bytes);
  return kOk;
}

platform::Result<MailState> mailStateOf(platform::Platform& platform,
                                        const RecordedFile& mail) {
  auto opened = platform.openFile(mail.name, FileAccess::Read);
  if (gone(opened.error)) return {MailState::Replaced, kOk};
  if (!opened.ok()) return {MailState::Changed, opened.error};
  File& handle = *opened.value;
  platform::Result<MailState> state{MailState::Replaced, kOk};
  // Identity is tested here first, because judge() would call another file under the same name
  // Changed, and here that is Replaced.
  if (!handle.isDevice() && handle.id() == mail.id) {
    auto plan = judge(handle, mail);
    // Every verdict but Changed means that the recorded part is intact, so mail that has only
    // grown since counts as Unchanged.
    state = {plan.value.undo == Undo::Changed ? MailState::Changed
                                              : MailState::Unchanged,
             plan.error};
  }
  const ErrorCode closed = handle.close();
  if (state.ok()) state.error = closed;
  return state;
}

// Only looks, through a read handle. A file that is gone needs no undoing, and a device is
// reported as Changed, so that it is never cut.
platform::Result<UndoPlan> planUndo(platform::Platform& platform,
                                    const RecordedFile& file) {
  auto opened = platform.openFile(file.name, FileAccess::Read);
  if (gone(opened.error)) return {{Undo::Nothing, 0}, kOk};
  if (!opened.ok()) return {{}, opened.error};
  File& handle = *opened.value;
  platform::Result<UndoPlan> plan{{Undo::Changed, 0}, kOk};
  if (!handle.isDevice()) plan = judge(handle, file);
  const ErrorCode closed = handle.close();
  if (plan.ok()) plan.error = closed;
  return plan;
}

// Can be repeated after a stop halfway: a file already cut back is judged Nothing the next time,
// and one to be removed is judged Remove again. On a failure the value is no verdict, so the error
// has to be looked at first.
platform::Result<Undo> carryOutUndo(platform::Platform& platform,
                                    const RecordedFile& file) {
  auto looked = planUndo(platform, file);
  if (!looked.ok() || looked.value.undo == Undo::Nothing ||
      looked.value.undo == Undo::Changed) {
    return {looked.value.undo, looked.error};
  }
  auto opened = platform.openFile(file.name, FileAccess::Write);
  if (!opened.ok()) return {Undo::Nothing, opened.error};
  File& handle = *opened.value;
  // Looked at once more through the handle that cuts.
  auto plan = judge(handle, file);
  ErrorCode code = plan.error;
  const Undo undo = plan.value.undo;
  if (code == kOk && (undo == Undo::CutBack || undo == Undo::Remove)) {
    // A file to be removed is cut as well, so that if the deletion fails it holds no more than its
    // recorded bytes.
    code = handle.truncate(file.length);
    if (code == kOk) code = handle.sync();
  }
  const ErrorCode closed = handle.close();
  if (code == kOk) code = closed;
  // Deleted by name only after the handle is closed, and then the directory is forced, so that the
  // removal itself reaches the disk.
  if (code == kOk && undo == Undo::Remove) {
    code = platform.deleteFile(file.name);
    if (code == kOk) code = platform.syncDirectoryOf(file.name);
  }
  if (code != kOk) return {Undo::Nothing, code};
  return {undo, kOk};
}

// Closes the record but leaves it in place; only remove() deletes it.
RecoveryRecordWriter::~RecoveryRecordWriter() {
  if (file_) file_->close();
}

// Compares identities, not names, so a group file reached by a second name is still found.
bool RecoveryRecordWriter::names(const platform::FileId& id) const {
  return std::any_of(record_.groups.begin(), record_.groups.end(),
                     [&](const RecordedFile& group) { return group.id == id; });
}

// Does nothing when the record is open already. Until the first add() the file stays empty, which
// parseRecoveryRecord() accepts.
ErrorCode RecoveryRecordWriter::make() {
  if (file_) return kOk;
  auto opened =
      platform_.openFile(kRecoveryRecordName, FileAccess::CreatePrivate);
  if (!opened.ok()) return opened.error;
  file_ = std::move(opened.value);
  return kOk;
}

bool RecoveryRecordWriter::isRecord(const platform::FileId& id) const {
  return file_ && file_->id() == id;
}

ErrorCode RecoveryRecordWriter::add(const RecordedFile& group) {
  if (broken_ != kOk) return broken_;
  if (ErrorCode code = make(); code != kOk) return code;
  // The mail line goes out together with the first group line, in a single write.
  const std::string text = written_ == 0 ? recordFirstLines(record_.mail, group)
                                         : recordLine(group, crc_);
  if (ErrorCode code = file_->write(text.data(), text.size()); code != kOk) {
    // Part of it may have reached the file: whole lines only, or no more.
    if (file_->truncate(written_) != kOk || file_->seek(written_) != kOk) {
      broken_ = code;
    }
    return code;
  }
  // Changed only after the whole write succeeded, so the length and sum match what is on the file.
  // Clearing synced_ makes the next beforeFirstChange() force the new line.
  written_ += static_cast<std::int64_t>(text.size());
  crc_ = crc32(text, crc_);
  record_.groups.push_back(group);
  synced_ = false;
  return kOk;
}

// To be called after add() and before the file it names is touched: a change that reached the disk
// before its entry could not be undone.
ErrorCode RecoveryRecordWriter::beforeFirstChange() {
  if (synced_) return kOk;
  if (ErrorCode code = file_->sync(); code != kOk) return code;
  // A record made since the directory was last forced needs its name there.
  if (!directorySynced_) {
    if (ErrorCode code = platform_.syncDirectoryOf(kRecoveryRecordName);
        code != kOk) {
      return code;
    }
    directorySynced_ = true;
  }
  synced_ = true;
  return kOk;
}

ErrorCode RecoveryRecordWriter::remove() {
  if (!file_) return kOk;
  file_->close();
  file_.reset();
  if (ErrorCode code = platform_.deleteFile(kRecoveryRecordName); code != kOk) {
    return code;
  }
  // Without this the deleted record could turn up again after a crash, and a finished pass would
  // look like a stopped one.
  return platform_.syncDirectoryOf(kRecoveryRecordName);
}

}  // namespace grpsift
