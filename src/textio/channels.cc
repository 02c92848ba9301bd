// A channel is a LineReader (input), a LineWriter (output or appending to a
// regular file) or a device written unbuffered, each call as one write. The
// table keeps what its channels share: the buffers of closed channels for
// the next opens, and the record of what they left in the files they wrote.
#include "textio/channels.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <optional>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "textio/buffer_pool.h"
#include "textio/console.h"
#include "textio/failure.h"
#include "textio/kept_appends.h"
#include "textio/line_writer.h"

namespace grpsift {

using platform::ErrorCode;
using platform::FileId;
using platform::kOk;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCrOnly = "\r";

// An interrupt leaves as RunStopped with the signal that caused it; any other code goes to
// raiseFailure. A caller that wants to carry on after a failure therefore has to look for
// kInterrupted first, as undoAppends does.
[[noreturn]] void raise(platform::Platform& platform, ErrorCode code) {
  if (code == platform::kInterrupted) {
    throw RunStopped{RunStopped::Reason::Interrupted,
                     platform.interruptSignal()};
  }
  raiseFailure(code);
}

void check(platform::Platform& platform, ErrorCode code) {
  if (code != kOk) raise(platform, code);
}

// The devices this layer writes itself rather than through a file name.
enum class Target { File, Console, Screen, Port };

// `port` counts only when `target` is Port. `settings` is a view into the name that was parsed, so
// it must not outlive that name.
struct DeviceName {
  Target target = Target::File;
  platform::Port port = platform::Port::Com1;
  std::string_view settings;
};

// Takes four characters and a colon, in either case, with whatever follows as the settings:
// "com1:9600" gives Port, Com1 and "9600". "LPT1" without its colon, or "ABCD:x" with an unlisted
// head, gives nothing and is left to be opened as a file.
std::optional<DeviceName> deviceName(std::string_view name) {
  // The length test keeps name[4] in range. It also lets substr(5) below work on a name of exactly
  // five characters, where the settings are empty.
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string head;
  for (char c : name.substr(0, 4)) {
    head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  DeviceName device;
  device.settings = name.substr(5);
  if (head == "CONS") {
    device.target = Target::Console;
  } else if (head == "SCRN") {
    device.target = Target::Screen;
  } else {
    static constexpr std::pair<std::string_view, platform::Port> kPorts[] = {
        {"COM1", platform::Port::Com1},
        {"COM2", platform::Port::Com2},
        {"LPT1", platform::Port::Lpt1},
        {"LPT2", platform::Port::Lpt2},
        {"LPT3", platform::Port::Lpt3}};
    auto it = std::find_if(std::begin(kPorts), std::end(kPorts),
                           [&](const auto& p) { return p.first == head; });
    if (it == std::end(kPorts)) return std::nullopt;
    device.target = Target::Port;
    device.port = it->second;
  }
  return device;
}

// How a channel opens a file by name.
platform::FileAccess fileAccess(ChannelMode mode,
                                std::optional<PrivateFile> fresh,
                                bool awaitReader) {
  using platform::FileAccess;
  // A private file overrules both the mode and `awaitReader`, so it is looked at first.
  if (fresh) {
    return *fresh == PrivateFile::Scratch ? FileAccess::CreateScratch
                                          : FileAccess::CreatePrivate;
  }
  if (mode == ChannelMode::Input) return FileAccess::Read;
  return awaitReader ? FileAccess::WriteAwaitingReader : FileAccess::Write;
}

}  // namespace

bool isChannelDeviceName(std::string_view name) {
  return deviceName(name).has_value();
}

// The order of calls is open (or adoptDevice), arm, reading or writing, finish. After open, an
// input has file_ and reader_, a regular output has writer_ alone, and a port or device file has
// file_ alone. Console and Screen have none of these and go through console_. The writing methods
// tell a regular file from a device by whether writer_ is set.
class Channel {
 public:
  // `buffers` and `writtenFiles` must outlive the channel.
  Channel(platform::Platform& platform, Console& console, ChannelMode mode,
          LineRules rules, BufferPool& buffers, WrittenFiles& writtenFiles)
      : platform_(platform),
        console_(console),
        mode_(mode),
        rules_(rules),
        buffers_(buffers),
        writtenFiles_(writtenFiles) {}

  // Closes the file without raising; pending output is still written.
  ~Channel() { finish(); }

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Raises on failure; the caller drops the channel then. `fresh`: a new
  // file of the program's own, for Output. `awaitReader`: a FIFO is given a
  // few seconds to find its reader.
  void open(std::string_view name, std::optional<PrivateFile> fresh,
            bool awaitReader) {
    // Device names are tried before the file system, so a file of such a name cannot be reached
    // here. They can be written but not read.
    if (std::optional<DeviceName> device = deviceName(name)) {
      if (mode_ == ChannelMode::Input) raiseFailure(platform::kBadFileMode);
      target_ = device->target;
      // The line end is settled here, once for the channel: Screen gets a bare CR, Console keeps
      // CR LF.
      crOnly_ = target_ == Target::Screen;
      if (target_ == Target::Port) {
        bool crlf = false;
        auto opened = platform_.openPort(device->port, device->settings, &crlf);
        check(platform_, opened.error);
        file_ = std::move(opened.value);
        bool serial = device->port == platform::Port::Com1 ||
                      device->port == platform::Port::Com2;
        // A serial port ends its lines in a bare CR unless openPort reported through `crlf` that
        // the settings ask for CR LF. The LPT ports get CR LF whatever was reported.
        crOnly_ = serial && !crlf;
      }
      return;
    }

    auto opened =
        platform_.openFile(name, fileAccess(mode_, fresh, awaitReader));
    check(platform_, opened.error);
    const bool isDevice = opened.value->isDevice();
    // A device is left without an id, and isOpen passes over channels without one. So several
    // channels may write the same device, while a regular file is refused to a second writer.
    hasId_ = !isDevice;
    if (hasId_) id_ = opened.value->id();
    if (mode_ == ChannelMode::Input) {
      file_ = std::move(opened.value);
      // The reader works on the file that file_ owns, so file_ has to be set first and must stay
      // until the reader is gone.
      reader_.emplace(*file_, rules_, &buffers_);
      // A device has no length and no end mark.
      if (isDevice || rules_ != LineRules::Mail) return;
      auto size = file_->size();
      check(platform_, size.error);
      // The search for the end mark gets the present size and what writtenFiles_ remembers for
      // this id at that size, so a file written earlier through this table can profit from the
      // record.
      check(platform_, reader_->findEndMark(size.value, writtenFiles_.markStart(
                                                            id_, size.value)));
      return;
    }
    if (isDevice) {
      // Written unbuffered; Append acts as Output.
      file_ = std::move(opened.value);
      return;
    }
    // The writer takes the file over and file_ stays null. From here on the length, the position
    // and the close of a regular output come from writer_; the id was read above, before the move.
    writer_.emplace(
        std::move(opened.value),
        mode_ == ChannelMode::Output ? WriteMode::Output : WriteMode::Append,
        buffers_, writtenFiles_);
    check(platform_, writer_->start());
  }

  // Takes `device`, opened for writing, as its unbuffered device.
  void adoptDevice(std::unique_ptr<platform::File> device) {
    // hasId_ stays false and target_ stays File, so write() sends the text through file_ and ends
    // lines in CR LF.
    file_ = std::move(device);
  }

  // Completes the open: from now on closing writes and cuts.
  void arm() {
    if (writer_) writer_->arm();
  }

  bool hasId() const { return hasId_; }
  const FileId& id() const { return id_; }

  // Pending output written, the pending cut of Output done, the file closed.
  // The channel is finished afterwards whatever the result.
  ErrorCode finish() {
    // The first failure is the one reported, but the later steps are still carried out. A second
    // call finds nothing left to close and gives kOk, which lets the destructor call this again
    // after closeChannels has done so.
    ErrorCode code = kOk;
    if (writer_) {
      code = writer_->finish();
      writer_.reset();
    }
    // The reader goes before the file it reads from.
    reader_.reset();
    if (file_) {
      ErrorCode closed = file_->close();
      if (code == kOk) code = closed;
      file_.reset();
    }
    return code;
  }

  // --- Reading.

  void readLine(std::string& line) {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    check(platform_, reader_->readLine(line));
  }

  bool atEnd() {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    auto end = reader_->atEnd();
    check(platform_, end.error);
    return end.value;
  }

  // Blocks are of 128 bytes. Reading rounds up and starts at 1: 0 or 128 bytes taken give 1, 129
  // give 2. Writing rounds down: 127 bytes give 0, 129 give 1.
  std::int64_t blockPosition() {
    if (mode_ != ChannelMode::Input) return writePosition() / 128;
    return std::max<std::int64_t>(1, (reader_->bytesTaken() + 127) / 128);
  }

  std::int64_t fileLength() {
    if (writer_) return writer_->length();
    // target_ tells the devices known by name, hasId_ those opened through a file name or adopted.
    // Both must be ruled out before file_ is used, as Console and Screen have no file_.
    if (target_ != Target::File || !hasId_) return 0;  // a device
    auto size = file_->size();
    check(platform_, size.error);
    return size.value;
  }

  // A regular file's position comes from its writer; a device has none, so the bytes it was given
  // so far stand in for it.
  std::int64_t writePosition() {
    if (mode_ == ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    return writer_ ? writer_->position() : deviceWritten_;
  }

  // Empty for a device, which has no id, and when the reader has no data end to give.
  // keepRecoveryRecord relies on this to refuse a mail channel that is not a regular file.
  std::optional<ReadExtent> readExtent() {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    std::optional<std::int64_t> end = reader_->dataEnd();
    if (!hasId_ || !end) return std::nullopt;
    return ReadExtent{id_, *end};
  }

  void limitInput(std::int64_t length) {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    reader_->limitTo(length);
  }

  LineReader& reader() {
    if (mode_ != ChannelMode::Input || !reader_) {
      raiseFailure(platform::kBadFileMode);
    }
    return *reader_;
  }

  bool linesEndInLfOnly() {
    if (mode_ != ChannelMode::Input) raiseFailure(platform::kBadFileMode);
    auto lfOnly = reader_->linesEndInLfOnly();
    check(platform_, lfOnly.error);
    return lfOnly.value;
  }

  // --- Writing. Returns the failure code, so that the table can close the
  // channel on a full disk before raising.

  // One text and the line end: the line of the mail passes.
  ErrorCode writeLine(std::string_view text) {
    // An input channel has no writer_, so it falls through to write(), which refuses it with
    // kBadFileMode. The same holds for the two methods below. A device goes that way too, since
    // write() picks the line end by crOnly_.
    if (writer_) return writer_->writeLine(text);
    return write({Item(text)}, true);
  }

  ErrorCode writeBytes(std::string_view bytes) {
    if (writer_) return writer_->put(bytes);
    return write({Item(bytes)}, false);
  }

  // For a device this is the same as writeBytes, as nothing is held back between calls; the
  // difference is in the writer.
  ErrorCode writeBytesUnbuffered(std::string_view bytes) {
    if (writer_) return writer_->putUnbuffered(bytes);
    return write({Item(bytes)}, false);
  }

  // With a writer, the items go to it one after the other, and a failure partway leaves the
  // earlier ones with it. Without one, they gather in deviceText_ and go out together at the end,
  // so a number, its space and the line end are not torn apart.
  ErrorCode write(std::initializer_list<Item> items, bool lineEnd) {
    if (mode_ == ChannelMode::Input) return platform::kBadFileMode;
    // A device gets each call as one write, so a speech device hears whole
    // lines.
    if (!writer_) deviceText_.clear();
    for (const Item& item : items) {
      if (item.isNumber()) {
        // The number's text is followed by one space, also when it is the last item before the
        // line end.
        number_.clear();
        appendNumberText(item.number(), number_);
        number_ += ' ';
        if (ErrorCode code = put(number_); code != kOk) return code;
      } else if (ErrorCode code = put(item.text()); code != kOk) {
        return code;
      }
    }
    if (lineEnd) {
      if (ErrorCode code = put(crOnly_ ? kCrOnly : kCrLf); code != kOk) {
        return code;
      }
    }
    if (writer_) return kOk;
    switch (target_) {
      case Target::Console:
        console_.writeDevice(deviceText_);
        break;
      case Target::Screen:
        console_.writeScreenDevice(deviceText_);
        break;
      case Target::Port:
      // An opened port and a device file both write through file_; the two console targets above
      // have none.
      case Target::File:
        if (ErrorCode code =
                file_->write(deviceText_.data(), deviceText_.size());
            code != kOk) {
          return code;
        }
        break;
    }
    // Counted after the write, so a failed one adds nothing. "AB" with its line end adds 4 where
    // lines end in CR LF and 3 where they end in CR.
    deviceWritten_ += static_cast<std::int64_t>(deviceText_.size());
    return kOk;
  }

 private:
  // For a device this merely gathers and cannot report a failure; the device's own failure shows
  // in write().
  ErrorCode put(std::string_view bytes) {
    if (writer_) return writer_->put(bytes);
    deviceText_.append(bytes);
    return kOk;
  }

  platform::Platform& platform_;
  Console& console_;
  const ChannelMode mode_;
  const LineRules rules_;
  BufferPool& buffers_;
  WrittenFiles& writtenFiles_;
  Target target_ = Target::File;
  // Consulted for devices and regular files alike in write(), but set only for Screen and for
  // serial ports.
  bool crOnly_ = false;
  bool hasId_ = false;
  // Meaningful only while hasId_ is true.
  FileId id_;
  // The file read, or the device file or port written.
  std::unique_ptr<platform::File> file_;
  // Declared after file_, so that it is also destroyed before it.
  std::optional<LineReader> reader_;
  std::optional<LineWriter> writer_;
  // Scratch space for one number, a member so that its memory is used again by the next call.
  std::string number_;
  // A device's bytes of the current call, and all it was given so far.
  std::string deviceText_;
  std::int64_t deviceWritten_ = 0;
};

// kept_ holds on to *writtenFiles_, and the channels refer to *buffers_ and *writtenFiles_. These
// must be made before, and outlive, what uses them.
ChannelTable::ChannelTable(platform::Platform& platform, Console& console,
                           std::size_t bufferSize)
    : platform_(platform),
      console_(console),
      buffers_(std::make_unique<BufferPool>(bufferSize)),
      writtenFiles_(std::make_unique<WrittenFiles>()),
      kept_(std::make_unique<KeptAppends>(platform, *writtenFiles_)) {
  assert(bufferSize >= 3);
}

// Defined here because Channel is complete only in this file, and deleting the channels needs the
// complete type.
ChannelTable::~ChannelTable() = default;

// The range is tested before the index is used. The reference is good until the channel closes,
// which a write that fills the disk also brings about (see failWrite).
Channel& ChannelTable::openedChannel(int number) {
  if (number < 1 || number > 255 || !channels_[number]) {
    raiseFailure(platform::kBadFileNameOrNumber);
  }
  return *channels_[number];
}

// Files are compared by id, not by name, so a file reached by two different names is still found
// open.
bool ChannelTable::isOpen(const FileId& id) const {
  // The recovery record counts too: no channel may write it.
  return kept_->holds(id) || (recovery_ && recovery_->isRecord(id)) ||
         std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) {
           return c && c->hasId() && c->id() == id;
         });
}

void ChannelTable::openChannel(std::string_view name, int number,
                               ChannelMode mode, LineRules rules,
                               DeviceNames devices) {
  // One switch decides two things: whether a DOS device name with an extension is cut to the bare
  // device, and whether a FIFO is given time to find its reader.
  const bool devicesToo = devices == DeviceNames::Devices;
  if (devicesToo) {
    if (std::string_view bare = platform::dosDeviceBeforeExtension(name);
        !bare.empty()) {
      name = bare;
    }
  }
  open(name, number, mode, rules, std::nullopt, devicesToo);
}

void ChannelTable::openPrivateChannel(std::string_view name, int number,
                                      LineRules rules, PrivateFile use) {
  open(name, number, ChannelMode::Output, rules, use, false);
}

// The channel is built outside the table and moved in last. Whatever raises on the way destroys it
// and leaves the number free.
void ChannelTable::open(std::string_view name, int number, ChannelMode mode,
                        LineRules rules, std::optional<PrivateFile> fresh,
                        bool awaitReader) {
  if (number < 1 || number > 255) raiseFailure(platform::kBadFileNameOrNumber);
  if (channels_[number]) raiseFailure(platform::kFileAlreadyOpen);
  if (name.empty()) raiseFailure(platform::kBadFileNameOrNumber);
  auto channel = std::make_unique<Channel>(platform_, console_, mode, rules,
                                           *buffers_, *writtenFiles_);
  channel->open(name, fresh, awaitReader);
  // The id is known only once the file is open, so the test comes after the open. It must come
  // before the channel enters the table, or isOpen would find the channel itself. Opening for
  // Input is not tested: a file that is being written may be read.
  if (mode != ChannelMode::Input && channel->hasId() && isOpen(channel->id())) {
    raiseFailure(platform::kFileAlreadyOpen);  // not armed: closes untouched
  }
  channel->arm();
  channels_[number] = std::move(channel);
}

// A number in range that is not open is passed over without failure, so naming one twice does no
// harm.
void ChannelTable::closeChannels(std::initializer_list<int> numbers) {
  // Every channel named is closed; the first failure is raised afterwards.
  ErrorCode first = kOk;
  for (int number : numbers) {
    ErrorCode code = kOk;
    if (number < 1 || number > 255) {
      code = platform::kBadFileNameOrNumber;
    } else if (channels_[number]) {
      code = channels_[number]->finish();
      channels_[number].reset();
    }
    if (first == kOk) first = code;
  }
  check(platform_, first);
}

// The kept appends are closed before the numbered channels, and their failure, if there is one, is
// the one raised. The remaining channels are closed all the same.
void ChannelTable::closeAllChannels() {
  ErrorCode first = kept_->closeAll();
  for (auto& channel : channels_) {
    if (!channel) continue;
    ErrorCode code = channel->finish();
    channel.reset();
    if (first == kOk) first = code;
  }
  check(platform_, first);
}

void ChannelTable::readLine(int number, std::string& line) {
  openedChannel(number).readLine(line);
}

void ChannelTable::writeItems(int number, std::initializer_list<Item> items,
                              bool lineEnd) {
  ErrorCode code = openedChannel(number).write(items, lineEnd);
  if (code != kOk) failWrite(number, code);
}

void ChannelTable::writeLine(int number, std::string_view text) {
  ErrorCode code = openedChannel(number).writeLine(text);
  if (code != kOk) failWrite(number, code);
}

void ChannelTable::writeBytes(int number, std::string_view bytes) {
  ErrorCode code = openedChannel(number).writeBytes(bytes);
  if (code != kOk) failWrite(number, code);
}

void ChannelTable::writeBytesUnbuffered(int number, std::string_view bytes) {
  ErrorCode code = openedChannel(number).writeBytesUnbuffered(bytes);
  if (code != kOk) failWrite(number, code);
}

// Does not return. Only a full disk closes the channel; after another failure it stays open under
// its number. What finish() returns here is dropped, as the full disk is what the caller is to
// hear of.
void ChannelTable::failWrite(int number, ErrorCode code) {
  if (code == platform::kDiskFull) {
    // What reached the file stays; the number is free again.
    channels_[number]->finish();
    channels_[number].reset();
  }
  raise(platform_, code);
}

bool ChannelTable::atEnd(int number) { return openedChannel(number).atEnd(); }

std::int64_t ChannelTable::fileLength(int number) {
  return openedChannel(number).fileLength();
}

std::int64_t ChannelTable::blockPosition(int number) {
  return openedChannel(number).blockPosition();
}

std::int64_t ChannelTable::writePosition(int number) {
  return openedChannel(number).writePosition();
}

std::optional<ReadExtent> ChannelTable::readExtent(int number) {
  return openedChannel(number).readExtent();
}

void ChannelTable::limitInput(int number, std::int64_t length) {
  openedChannel(number).limitInput(length);
}

bool ChannelTable::linesEndInLfOnly(int number) {
  return openedChannel(number).linesEndInLfOnly();
}

// The reference is good only until the channel `number` is closed.
LineReader& ChannelTable::reader(int number) {
  return openedChannel(number).reader();
}

void ChannelTable::raiseIfFailed(ErrorCode code) const {
  check(platform_, code);
}

// Gives the handle of a kept file, or -1 when the name leads to a device, which is then open as
// `deviceChannel` and written like any channel. A regular file leaves `deviceChannel` unused.
int ChannelTable::openKeptAppend(std::string_view name, int deviceChannel) {
  if (name.empty()) raiseFailure(platform::kBadFileNameOrNumber);
  if (deviceName(name)) {
    openChannel(name, deviceChannel, ChannelMode::Append);
    return -1;
  }
  // Whether the open makes the file, for the record: a file the pass made
  // holds nothing else, and goes when its appends are taken back.
  bool created = false;
  RecoveryRecordWriter* record = nullptr;
  if (recordedMail_) {
    // Fetched before the group file is opened, so a record that cannot be made stops the append
    // before that file is touched.
    record = &recoveryRecord();
    // Asked before the open, which would make a missing file and so hide that it was missing.
    // Failures other than an interrupt are left for the open to meet.
    auto existing = platform_.fileId(name);
    if (existing.error == platform::kInterrupted) {
      raise(platform_, existing.error);
    }
    created = existing.error == platform::kFileNotFound;
  }
  std::unique_ptr<platform::File> file = openMakingRoom(name);
  if (file->isDevice()) {
    adoptAppendDevice(std::move(file), deviceChannel);
    return -1;
  }
  const FileId id = file->id();
  // Two names of one file share one handle, and the second open is closed again. This has to come
  // before isOpen, which counts kept files and would refuse the name.
  if (int handle = kept_->handleOf(id); handle >= 0) {
    file->close();
    return handle;
  }
  if (isOpen(id)) {
    file->close();
    raiseFailure(platform::kFileAlreadyOpen);
  }
  LookBeforeWriting look;
  // A file the record already names is not entered again. One closed by openMakingRoom and opened
  // anew has grown since, and taking back must cut to the length it had at first.
  if (record != nullptr && !record->names(id)) {
    // The lambda holds the locals by reference, so it may be called only until this method
    // returns. A file that fails checkBefore does not enter the record.
    look = [&](platform::File& handle, std::int64_t start) {
      RecordedFile entry;
      entry.name = name;
      entry.id = id;
      entry.length = start;
      entry.created = created;
      if (ErrorCode code = checkBefore(handle, entry); code != kOk) return code;
      return record->add(entry);
    };
  }
  auto kept = kept_->keep(std::move(file), name, look, record);
  // A file made for nothing is not left behind.
  if (!kept.ok() && created) platform_.deleteFile(name);
  check(platform_, kept.error);
  return kept.value;
}

std::unique_ptr<platform::File> ChannelTable::openMakingRoom(
    std::string_view name) {
  auto opened = platform_.openFile(name, platform::FileAccess::Write);
  if (opened.error == platform::kTooManyFiles) {
    // The least lately written group file goes first; it is opened again
    // when its group's next message comes.
    ErrorCode closed = kOk;
    // Ends when the open succeeds or fails otherwise, or when no kept file is left to close; in
    // that last case kTooManyFiles is raised below. A failing close is raised before the next try.
    while (opened.error == platform::kTooManyFiles && kept_->closeOne(closed)) {
      check(platform_, closed);
      opened = platform_.openFile(name, platform::FileAccess::Write);
    }
  }
  check(platform_, opened.error);
  return std::move(opened.value);
}

void ChannelTable::adoptAppendDevice(std::unique_ptr<platform::File> device,
                                     int number) {
  // The device is this method's to close, so it is closed before the refusal is raised. The range
  // tests come first and keep the index valid.
  if (number < 1 || number > 255 || channels_[number]) {
    device->close();
    raiseFailure(number < 1 || number > 255 ? platform::kBadFileNameOrNumber
                                            : platform::kFileAlreadyOpen);
  }
  auto channel =
      std::make_unique<Channel>(platform_, console_, ChannelMode::Append,
                                LineRules::Text, *buffers_, *writtenFiles_);
  channel->adoptDevice(std::move(device));
  channels_[number] = std::move(channel);
}

// Makes the record at the first call and hands out the same one afterwards; recordedMail_ must be
// set. A pass that appends to no kept file thus makes no record.
RecoveryRecordWriter& ChannelTable::recoveryRecord() {
  if (recovery_) return *recovery_;
  RecordedFile mail = *recordedMail_;
  auto opened = platform_.openFile(mail.name, platform::FileAccess::Read);
  check(platform_, opened.error);
  // The name must still lead to the file that the mail channel read. If another file stands there
  // now, the pass stops with kPathFileAccessError.
  ErrorCode code = opened.value->id() == mail.id
                       ? checkBefore(*opened.value, mail)
                       : platform::kPathFileAccessError;
  ErrorCode closed = opened.value->close();
  check(platform_, code != kOk ? code : closed);
  auto record = std::make_unique<RecoveryRecordWriter>(platform_, mail);
  check(platform_, record->make());
  // Set only after make() succeeded, so a failed attempt leaves recovery_ empty and the next call
  // tries again.
  recovery_ = std::move(record);
  return *recovery_;
}

// This only notes the mail file's name, id and the end of what is read; recoveryRecord() makes the
// record itself when the first kept file is opened. The mail channel must be open for Input.
void ChannelTable::keepRecoveryRecord(std::string_view mailName,
                                      int mailChannel) {
  std::optional<ReadExtent> read = openedChannel(mailChannel).readExtent();
  // A device is no file to name.
  if (!read) raiseFailure(platform::kBadFileMode);
  RecordedFile mail;
  mail.name = mailName;
  mail.id = read->file;
  mail.length = read->end;
  recordedMail_ = std::move(mail);
  // The files kept by an earlier pass are closed by now: none of their
  // writers asks the old record any more.
  assert(kept_->empty());
  recovery_.reset();
}

void ChannelTable::removeRecoveryRecord() {
  if (!recordedMail_) return;
  // Forgotten before the removal: should that fail, takeBackKeptAppends finds nothing to do and
  // the finished appends stay.
  recordedMail_.reset();
  if (recovery_) check(platform_, recovery_->remove());
}

// recordedMail_ tells whether there is something to take back. It is cleared near the end, so a
// raise before that leaves the work to be asked for again.
void ChannelTable::takeBackKeptAppends(UndoneAppends& undone) {
  if (!recordedMail_) return;
  // Stopped on the way (a signal, a failure), it is done again when asked
  // again: each step looks before it cuts.
  ErrorCode abandoned = kept_->abandonAll();
  // Only an interrupt stops here. Another failure of abandonAll is held until the files have been
  // cut back, and raised last.
  if (abandoned == platform::kInterrupted) raise(platform_, abandoned);
  // Once the mail file was replaced the pass is complete, and the record
  // waits for the next run to find it so.
  if (recovery_ && recovery_->made() && !recovery_->isMailReplaced()) {
    undoAppends(recovery_->record(), undone);
    check(platform_, recovery_->remove());
  }
  recordedMail_.reset();
  check(platform_, abandoned);
}

RecordFound ChannelTable::findRecoveryRecord(RecoveryRecord& record) {
  auto found = readRecoveryRecord(platform_, record);
  check(platform_, found.error);
  return found.value;
}

MailState ChannelTable::mailStateOf(const RecordedFile& mail) {
  // The namespace is written out because the bare name would find this member instead of the free
  // function.
  auto state = grpsift::mailStateOf(platform_, mail);
  check(platform_, state.error);
  return state.value;
}

// One file's failure does not keep the others from being undone; the first is raised at the end,
// while an interrupt stops at once. Results are added to `undone`: one file cut back, one removed
// and one found changed raise cutBack by 2 and add one name to `changed`.
void ChannelTable::undoAppends(const RecoveryRecord& record,
                               UndoneAppends& undone) {
  // What the writers left in the files is no longer known.
  writtenFiles_->forgetAll();
  ErrorCode first = kOk;
  for (const RecordedFile& file : record.groups) {
    auto done = carryOutUndo(platform_, file);
    if (done.error == platform::kInterrupted) raise(platform_, done.error);
    if (!done.ok()) {
      if (first == kOk) first = done.error;
      continue;
    }
    if (done.value == Undo::CutBack || done.value == Undo::Remove) {
      ++undone.cutBack;
    } else if (done.value == Undo::Changed) {
      undone.changed.push_back(file.name);
    }
  }
  check(platform_, first);
}

bool ChannelTable::keptIsOpen(int handle) const {
  return kept_->isOpen(handle);
}

void ChannelTable::appendKept(int handle, std::string_view bytes) {
  check(platform_, kept_->append(handle, bytes));
}

void ChannelTable::commitKept(int handle) { kept_->commit(handle); }

void ChannelTable::cutBackKept(int handle) {
  check(platform_, kept_->cutBack(handle));
}

void ChannelTable::closeKeptAppends() { check(platform_, kept_->closeAll()); }

void ChannelTable::abandonKeptAppends() {
  check(platform_, kept_->abandonAll());
}

void ChannelTable::deleteRecoveryRecord() {
  check(platform_, platform_.deleteFile(kRecoveryRecordName));
  // The directory is synced after the deletion, since otherwise a crash of the system could bring
  // the record's name back.
  check(platform_, platform_.syncDirectoryOf(kRecoveryRecordName));
}

void ChannelTable::deleteFiles(std::string_view name) {
  if (name.empty()) raiseFailure(platform::kBadFileName);
  auto found = platform_.findFiles(name);
  check(platform_, found.error);
  // All refused before any is deleted when one of them is open.
  for (const std::string& file : found.value) {
    auto id = platform_.fileId(file);
    check(platform_, id.error);
    if (isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  }
  // Done once nothing is refused any more, and before the first deletion, because a failure
  // partway still leaves some files gone. The system may also give a deleted file's id to a new
  // file, which must not inherit the old entry.
  writtenFiles_->forgetAll();
  for (const std::string& file : found.value) {
    check(platform_, platform_.deleteFile(file));
  }
}

// A name without an id passes, as the target of a rename need not exist; a missing source is left
// for the operation itself to report. An interrupt is raised so that it is not mistaken for a
// missing file.
void ChannelTable::checkNeitherIsOpen(std::string_view from,
                                      std::string_view to) {
  if (from.empty() || to.empty()) raiseFailure(platform::kBadFileName);
  for (std::string_view name : {from, to}) {
    auto id = platform_.fileId(name);
    if (id.error == platform::kInterrupted) raise(platform_, id.error);
    if (id.ok() && isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  }
}

void ChannelTable::renameFile(std::string_view from, std::string_view to) {
  checkNeitherIsOpen(from, to);
  writtenFiles_->forgetAll();
  check(platform_, platform_.renameFile(from, to));
}

// Only a missing file or path counts as "no". Any other failure is raised, as it leaves the
// question open.
bool ChannelTable::fileExists(std::string_view name) {
  if (name.empty()) raiseFailure(platform::kBadFileName);
  auto id = platform_.fileId(name);
  if (id.error == platform::kFileNotFound ||
      id.error == platform::kPathNotFound) {
    return false;
  }
  check(platform_, id.error);
  return true;
}

bool ChannelTable::isLink(std::string_view name) {
  if (name.empty()) raiseFailure(platform::kBadFileName);
  auto link = platform_.isLink(name);
  check(platform_, link.error);
  return link.value;
}

// Unlike in checkNeitherIsOpen, the file must exist: a missing one is raised as a failure.
void ChannelTable::checkReplaceable(std::string_view name) {
  if (name.empty()) raiseFailure(platform::kBadFileName);
  auto id = platform_.fileId(name);
  check(platform_, id.error);
  if (isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  check(platform_, platform_.checkReplace(name));
}

std::int64_t ChannelTable::replaceFile(std::string_view from,
                                       std::string_view to,
                                       const ReadExtent* read,
                                       ReplaceOutcome* outcome) {
  ReplaceOutcome done;
  // The caller may pass no outcome, but the steps below need one, so a local takes its place. It
  // is cleared before the checks, which may raise, so that the caller does not read an old result.
  if (outcome == nullptr) outcome = &done;
  *outcome = {};
  checkNeitherIsOpen(from, to);
  writtenFiles_->forgetAll();
  auto replaced = replaceKeepingAppends(platform_, from, to, read, outcome);
  // This goes by outcome->replaced and comes before the check of the error, as a failure may
  // follow a replacement that did happen. Without the note, takeBackKeptAppends would undo the
  // appends of a complete pass. The name must match the recorded one letter for letter.
  if (outcome->replaced && recovery_ && recordedMail_ &&
      recordedMail_->name == to) {
    recovery_->mailReplaced();
  }
  check(platform_, replaced.error);
  return replaced.value;
}

void ChannelTable::syncDirectoryOf(std::string_view name) {
  check(platform_, platform_.syncDirectoryOf(name));
}

void ChannelTable::lockDirectory(std::string_view name, int waitMilliseconds) {
  // Another run or a downloader holding it is likely done within moments.
  constexpr int kPollMilliseconds = 100;
  // `waited` adds up the sleeps, not the time the tries take. With waitMilliseconds at 250 there
  // are four tries, at 0, 100, 200 and 300, and the last one raises; with 0 there is a single try.
  for (int waited = 0;; waited += kPollMilliseconds) {
    auto lock = platform_.lockDirectory(name);
    if (lock.ok()) {
      locks_.push_back(std::move(lock.value));
      return;
    }
    // Only kPermissionDenied is waited out, as the sign of another holder; other failures are
    // raised at once.
    if (lock.error != platform::kPermissionDenied ||
        waited >= waitMilliseconds) {
      raise(platform_, lock.error);
    }
    platform_.sleepMilliseconds(kPollMilliseconds);
  }
}

// Gives up all the locks, the last taken first; clear() would not promise that order.
void ChannelTable::unlockDirectory() {
  while (!locks_.empty()) locks_.pop_back();
}

// An empty name stands for the current directory. A directory whose id cannot be had gives nothing
// rather than a failure, except on an interrupt.
std::optional<platform::FileId> ChannelTable::directoryId(
    std::string_view name) {
  auto id = platform_.fileId(name.empty() ? "." : name);
  if (id.error == platform::kInterrupted) raise(platform_, id.error);
  if (!id.ok()) return std::nullopt;
  return id.value;
}

void ChannelTable::changeDirectory(std::string_view path) {
  check(platform_, platform_.changeDirectory(path));
}

void ChannelTable::allowOperationsAfterInterrupt() {
  platform_.allowOperationsAfterInterrupt();
}

void ChannelTable::truncateFile(std::string_view name, std::int64_t length) {
  if (length < 0) raiseFailure(platform::kIllegalFunctionCall);
  // Asked before the open for writing, which could make a missing file: a name that leads nowhere
  // is raised here instead.
  auto id = platform_.fileId(name);
  check(platform_, id.error);
  if (isOpen(id.value)) raiseFailure(platform::kFileAlreadyOpen);
  writtenFiles_->forget(id.value);
  auto opened = platform_.openFile(name, platform::FileAccess::Write);
  check(platform_, opened.error);
  std::unique_ptr<platform::File> file = std::move(opened.value);
  auto size = file->size();
  ErrorCode code = size.error;
  // Only ever shortens: a file of 80 bytes is cut to 50 for length 50 and left alone for length
  // 100.
  if (code == kOk && length < size.value) code = file->truncate(length);
  // Closed whatever happened before, and the earlier failure is preferred to that of the close.
  ErrorCode closed = file->close();
  check(platform_, code != kOk ? code : closed);
}

}  // namespace grpsift
