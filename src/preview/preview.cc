// The preview reads the configuration as the run does (its steps and
// failures included), then streams "mail.dlu": LineReader, then the
// HeaderUnfolder as the unfolding pass drives it, then each line the
// unfolder gives back to the SortingDecision as the sorting pass feeds it
// the unfolded file. It does so twice: first for the file's shape, up to
// its first "." line (all of it when it does not look like a download),
// then for the list. Nothing of a message is held but the texts the list
// shows, so memory does not grow with the mail.
#include "preview/preview.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/group_table.h"
#include "driver/error_trap.h"
#include "driver/options.h"
#include "mail/group_matcher.h"
#include "mail/header_line.h"
#include "mail/header_unfolder.h"
#include "mail/mail_pass.h"
#include "mail/sorting_decision.h"
#include "platform/null_terminal.h"
#include "preview/config_check.h"
#include "preview/display_text.h"
#include "preview/recovery_warnings.h"
#include "preview/report.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"
#include "textio/line_reader.h"
#include "textio/number_text.h"

namespace grpsift {

namespace {

constexpr std::string_view kConfigFile = "grpsift.cfg";
constexpr std::string_view kConfigLabel = "grpsift.cfg read";
// The run's failures shown before the list, at most; the rest are counted.
constexpr std::size_t kShownReports = 20;

constexpr std::array<std::string_view, 9> kHelpLines{{
    "grpsift-preview: where grpsift would put every message of mail.dlu,",
    "and why; nothing is changed. Run it where grpsift would run.",
    "",
    "dir[path]   mail.dlu is in directory path, as for grpsift",
    "--tsv       tab-separated lines for scripts: message, destination,",
    "            group, matched header line, Message-ID",
    "help        this text",
    "",
    "Every other word is passed over, so grpsift's options may stay.",
}};

std::string codeText(int code) {
  return "Code " + numberText(Number::whole(code)) + " " +
         std::string(errorCodeText(code));
}

// The failures of the run's own steps, as the run's error trap would report
// them: "Code" + the code + its text + the step label.
class FailureLog : public FailureHandler {
 public:
  void handleFailure(int code) override {
    ++count_;
    if (reports_.size() >= kShownReports) return;
    std::string line = codeText(code);
    if (!label.empty()) {
      line += ' ';
      line += label;
    }
    reports_.push_back(std::move(line));
  }

  std::string label;
  const std::vector<std::string>& reports() const { return reports_; }
  std::size_t count() const { return count_; }

 private:
  std::vector<std::string> reports_;
  std::size_t count_ = 0;
};

// Ends the preview after a termination signal, from wherever it is.
struct Interrupted {
  int signal;
};

void check(platform::Platform& platform, platform::ErrorCode code) {
  if (code == platform::kInterrupted)
    throw Interrupted{platform.interruptSignal()};
}

// "grpsift.cfg" as the run's reader sees it.
struct ConfigFile {
  // Its lines; -1 when it cannot be read.
  std::int64_t lines = -1;
  // Its lines end in LF only, so the run reads no group from it.
  bool lfOnly = false;
};

ConfigFile readConfigFile(platform::Platform& platform) {
  ConfigFile config;
  auto opened = platform.openFile(kConfigFile, platform::FileAccess::Read);
  check(platform, opened.error);
  if (!opened.ok()) return config;
  {
    LineReader reader(*opened.value, LineRules::Text);
    const auto lfOnly = reader.linesEndInLfOnly();
    check(platform, lfOnly.error);
    config.lfOnly = lfOnly.ok() && lfOnly.value;
    std::string line;
    config.lines = 0;
    for (;;) {
      const platform::ErrorCode code = reader.readLine(line);
      check(platform, code);
      if (code == platform::kInputPastEnd) break;
      // A line too long is read in two, as the run reads it.
      if (code != platform::kOk && code != platform::kIllegalFunctionCall) {
        config.lines = -1;
        break;
      }
      ++config.lines;
    }
  }
  opened.value->close();
  return config;
}

// Whether the line begins with `name` (a header's name and its colon,
// written in capitals), in any letter case, as header names are written.
// A byte matches a capital letter when it is that letter with or without
// the bit of the small one (0x20), which no other byte is.
bool startsWithName(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char n = name[i];
    const char c = line[i];
    if (n >= 'A' && n <= 'Z' ? (c & ~0x20) != n : c != n) return false;
  }
  return true;
}

// The value of a header line, blanks trimmed, kept short, into `value`.
void keepHeaderValue(std::string_view line, std::size_t nameLength,
                     KeptText& value) {
  std::string_view text = line.substr(nameLength);
  // A loop of its own: the blanks are one or none.
  std::size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  text.remove_prefix(first);
  value = text;
}

// What the mail file is as a whole, as the sorting pass would count its
// messages. Postlark's download holds each message as the server sent it:
// a "+OK" line first, a line holding only "." last.
struct MailShape {
  // After unfolding; kept short.
  std::string firstLine;
  bool hasDotLine = false;
  std::int64_t messages = 0;
};

// The status line as the server sends it: the "+OK" of the header test,
// alone or before a blank.
bool isOkLine(std::string_view line) {
  return beginsWithStatus(line) && (line.size() == kStatusPrefix.size() ||
                                    line[kStatusPrefix.size()] == ' ');
}

// Empty when the file looks like a download.
std::string mailShapeWarning(const MailShape& shape) {
  const bool mbox = shape.firstLine.starts_with("From ");
  if (isOkLine(shape.firstLine) && shape.hasDotLine) return {};
  std::string what;
  if (mbox) {
    what = "it begins with a \"From \" line, as a Unix mailbox (mbox) does";
  } else if (!isOkLine(shape.firstLine)) {
    what = "its first line is \"" + shown(shape.firstLine, 40) +
           "\", not \"+OK ...\"";
  }
  if (!shape.hasDotLine) {
    what += what.empty() ? "no" : ", and no";
    what += " line holds only \".\"";
  }
  return "mail.dlu does not look like mail Postlark downloaded, where each "
         "message begins with a \"+OK\" line and ends with a line holding "
         "only \".\": " +
         what + ": the run would sort it as it stands, as " +
         std::to_string(shape.messages) +
         (shape.messages == 1 ? " message" : " messages");
}

// Follows the messages of the unfolded mail through the sorting decision:
// a message is what the sorting pass counts as one, each run of lines that
// ends with a "." line, and a last run without one.
class MessageTracker {
 public:
  MessageTracker(const GroupMatcher& matcher, Report& report)
      : decision_(matcher), report_(report) {}

  // Not inline: taken into the loop that feeds it the unfolded lines, as
  // the compiler may choose, it cost fewer instructions but more time (7 %
  // more on tiny messages).
  [[gnu::noinline]] void line(std::string_view line) {
    if (!open_) {
      startMessage();
      message_.number = ++count_;
      inHeader_ = true;
      hasMessageId_ = false;
      open_ = true;
    }
    if (decision_.decided()) {
      // The rest of a decided message, up to its "." line, as the sorting
      // pass copies it: without the unit, which it would not change. The
      // names looked for in a header line are none that "Cc:" is made.
      message_.bytes += static_cast<std::int64_t>(line.size()) + 2;
      if (inHeader_) noteHeader(line);
      if (line.size() == 1 && line[0] == '.') {
        decision_.endDecidedMessage();
        finishMessage();
      }
      return;
    }
    const LineVerdict verdict = decision_.line(line);
    message_.bytes += static_cast<std::int64_t>(line.size()) + 2;
    if (inHeader_) noteHeader(verdict.text);
    if (verdict.decision == Decision::Group) {
      message_.group = verdict.group;
      message_.matchedLine.assign(verdict.text);
    }
    if (verdict.endsMessage) finishMessage();
  }

  // The input has ended: a message still open ends with it, decided or not.
  void end() {
    if (open_) finishMessage();
  }

 private:
  // The outcome of a new message, its texts emptied in place: their room
  // serves the next message.
  void startMessage() {
    message_.from.clear();
    message_.subject.clear();
    message_.messageId.clear();
    message_.matchedLine.clear();
    message_.hasFrom = false;
    message_.hasSubject = false;
    message_.group = 0;
    message_.bytes = 0;
  }

  void noteHeader(std::string_view text) {
    if (text.empty()) {
      inHeader_ = false;
    } else if (!message_.hasFrom && startsWithName(text, "FROM:")) {
      keepHeaderValue(text, 5, message_.from);
      message_.hasFrom = true;
    } else if (!message_.hasSubject && startsWithName(text, "SUBJECT:")) {
      keepHeaderValue(text, 8, message_.subject);
      message_.hasSubject = true;
    } else if (!hasMessageId_ && startsWithName(text, "MESSAGE-ID:")) {
      const std::string_view value = text.substr(11);
      const std::size_t first = value.find_first_not_of(' ');
      if (first != std::string_view::npos) {
        message_.messageId.assign(value.substr(first));
      }
      hasMessageId_ = true;
    }
  }

  void finishMessage() {
    report_.message(message_);
    open_ = false;
  }

  SortingDecision decision_;
  Report& report_;
  MessageOutcome message_;
  std::int64_t count_ = 0;
  bool open_ = false;
  bool inHeader_ = false;
  bool hasMessageId_ = false;
};

// The lines of the mail as the unfolding pass writes them: the lines read
// fed to the HeaderUnfolder as it asks for them, those it would give back
// as they are (most lines) taken past it.
class UnfoldedLines {
 public:
  // `reader` must outlive the unit.
  explicit UnfoldedLines(LineReader& reader) : reader_(reader) {}

  // Gives every line, in order, to `sink` (a view valid during the call),
  // until the input has ended or `sink` returns false; the failure of a
  // read. One loop for all of them: a line costs no call of its own.
  template <class Sink>
  platform::ErrorCode forEach(Sink&& sink) {
    for (;;) {
      const Need need = unfolder_.need();
      if (need == Need::Nothing) return platform::kOk;
      const Flow flow =
          need == Need::EndTest ? giveEndTest(sink) : giveNextLine(need, sink);
      if (flow.kind == Flow::Kind::Ends) return flow.code;
    }
  }

 private:
  using Need = HeaderUnfolder::Need;

  // How a step of the loop ends: the loop goes on, or ends and forEach
  // returns `code` (kOk when the sink stopped it).
  struct Flow {
    enum class Kind {
      GoesOn,
      Ends,
      // The line needs the unfolder's own steps (passPastUnfolder only).
      LeftToUnfolder,
    };
    Kind kind;
    platform::ErrorCode code;
  };
  static constexpr Flow kGoesOn{Flow::Kind::GoesOn, platform::kOk};
  // The sink returned false.
  static constexpr Flow kStopped{Flow::Kind::Ends, platform::kOk};
  static constexpr Flow kLeftToUnfolder{Flow::Kind::LeftToUnfolder,
                                        platform::kOk};
  static Flow failed(platform::ErrorCode code) {
    return {Flow::Kind::Ends, code};
  }

  // Which step of the unfolder a line read may be taken past.
  enum class Passing { None, AsItStands, AsLookAhead, AsHeaderLine };

  // A line read, without its line end.
  struct Line {
    std::string_view text;
    // Begins with the line and may go on past it, up to the end of its
    // last block of sixteen bytes, for its shape.
    std::string_view readable;
    // A view of the window with the next line whole behind it: the input
    // goes on after it.
    bool inWindow = false;
  };

  // The steps of forEach's loop, each taken once a line. Defined in the
  // class, they are inline, and the compiler takes them all into the loop.
  // Not [[gnu::always_inline]]: so forced, they were seen to push other
  // calls of the loop out of line, at 5 to 18 % more instructions on tiny
  // messages.

  // Whether the input ends after the current line, for the unfolder.
  template <class Sink>
  Flow giveEndTest(Sink& sink) {
    const auto atEnd = reader_.atEnd();
    if (!atEnd.ok()) return failed(atEnd.error);
    return give(unfolder_.endTest(atEnd.value), sink);
  }

  // Reads the line the unfolder needs next and gives what comes of it.
  template <class Sink>
  Flow giveNextLine(Need need, Sink& sink) {
    Line line;
    if (const platform::ErrorCode code = readLine(line);
        code != platform::kOk) {
      if (code == platform::kInputPastEnd) {
        return give(unfolder_.endOfInput(), sink);
      }
      return failed(code);
    }
    // The empty line that ends a header block.
    if (unfolder_.passesAsEmptyLine(line.text)) {
      return give(unfolder_.passEmptyLine(line.text), sink);
    }
    if (const Flow passed = passPastUnfolder(need, line, sink);
        passed.kind != Flow::Kind::LeftToUnfolder) {
      return passed;
    }
    return give(need == Need::CurrentLine ? unfolder_.currentLine(line.text)
                                          : unfolder_.lookAheadLine(line.text),
                sink);
  }

  // Most body lines come back as they are at the end test, and most header
  // lines end the line before them and stand as they are, when the input
  // goes on after them; so does a message's status line, which opens a
  // header block. Such a line is given (or told to the unfolder) here;
  // LeftToUnfolder for any other. The line's shape is found once for these
  // tests; a folded line, which none of them takes, is left to the unfolder
  // without it.
  template <class Sink>
  Flow passPastUnfolder(Need need, const Line& line, Sink& sink) {
    const bool folded = !line.text.empty() && line.text.front() == ' ' &&
                        need == Need::LookAheadLine;
    if (folded) return kLeftToUnfolder;
    const LineShape shape = shapeOf(line.text, line.readable);
    const Passing passing = passingOf(need, shape);
    if (passing == Passing::None) return kLeftToUnfolder;
    const auto goesOn = inputGoesOn(line);
    if (!goesOn.ok()) return failed(goesOn.error);
    if (!goesOn.value) return kLeftToUnfolder;
    switch (passing) {
      case Passing::AsItStands:
        return sink(line.text) ? kGoesOn : kStopped;
      case Passing::AsLookAhead:
        return give(unfolder_.passLookAheadLine(line.text), sink);
      case Passing::AsHeaderLine:
        unfolder_.passHeaderLine(line.text, shape);
        return kGoesOn;
      case Passing::None:
        break;
    }
    return kLeftToUnfolder;
  }

  // The step a line of `shape` may be taken past, were the input to go on
  // after it.
  Passing passingOf(Need need, const LineShape& shape) const {
    if (need == Need::LookAheadLine) {
      return unfolder_.passesAsLookAhead(shape) ? Passing::AsLookAhead
                                                : Passing::None;
    }
    if (unfolder_.passesAsItStands(shape)) return Passing::AsItStands;
    if (unfolder_.passesAsHeaderLine(shape)) return Passing::AsHeaderLine;
    return Passing::None;
  }

  template <class Sink>
  static Flow give(const HeaderUnfolder::Output& out, Sink& sink) {
    for (std::size_t i = 0; i < out.count; ++i) {
      if (!sink(out.lines[i])) return kStopped;
    }
    return kGoesOn;
  }

  platform::Result<bool> inputGoesOn(const Line& line) {
    if (line.inWindow) return {true};
    const auto atEnd = reader_.atEnd();
    return {atEnd.ok() && !atEnd.value, atEnd.error};
  }

  // The next line as the reader's readLine reads it. Most lines are views
  // of the reader's window, not copied: those whose next line is whole in
  // the window behind them, with a byte more, so that neither reading the
  // next line nor the end test after it moves the buffer under the view
  // the unfolder may keep of this one until then. The others are read
  // into one of the two line buffers.
  platform::ErrorCode readLine(Line& line) {
    const std::string_view window = reader_.window();
    // The CR that ends the line was found with the line before it.
    const std::size_t cr =
        window.data() == afterLine_ && reader_.bufferMoves() == afterMoves_
            ? nextCr_
            : findByte(window, '\r');
    afterLine_ = nullptr;
    if (cr + 1 < window.size()) {
      const std::size_t taken = cr + (window[cr + 1] == '\n' ? 2 : 1);
      const std::string_view rest = window.substr(taken);
      const std::size_t next = findByte(rest, '\r');
      if (next + 2 < rest.size()) {
        line.text = window.substr(0, cr);
        // Searched in whole blocks, not beyond the line's last one.
        line.readable = window.substr(0, (cr + 15) / 16 * 16);
        line.inWindow = true;
        reader_.take(taken);
        afterLine_ = rest.data();
        afterMoves_ = reader_.bufferMoves();
        nextCr_ = next;
        return platform::kOk;
      }
    }
    std::string& own = lines_[next_];
    next_ ^= 1;
    const platform::ErrorCode code = reader_.readLine(own);
    if (code == platform::kOk) line.text = line.readable = own;
    return code;
  }

  LineReader& reader_;
  HeaderUnfolder unfolder_;
  // The unfolder may hold a view of the line read last.
  std::array<std::string, 2> lines_;
  std::size_t next_ = 0;
  // Where the line after the last one taken as a view begins, the reader's
  // count of buffer moves then, and the offset of its CR from there.
  const char* afterLine_ = nullptr;
  std::uint64_t afterMoves_ = 0;
  std::size_t nextCr_ = 0;
};

class Preview {
 public:
  Preview(platform::Platform& platform, std::string_view tail,
          platform::File& output, platform::File& errors)
      : platform_(platform),
        tail_(tail),
        output_(output),
        errors_(errors, ReportWriter::kLinesBuffer),
        tsv_(containsOption(tail, "--TSV")),
        warnings_(tsv_ ? errors_ : output_) {}

  int run();

 private:
  void readConfiguration();
  // Opens the mail file the run would sort and sees whether the run would
  // sort it at all; false when it cannot be read (said on `errors`).
  bool openMail();
  // A reader over the mail file from its start, as a channel opened on it
  // reads; false when it cannot be read (said on `errors`).
  bool startReading();
  // Reads the mail once for its shape, far enough to tell whether it looks
  // like a download (for one, up to its first "." line), and puts the
  // reader back at the start; false when it could not be read.
  bool inspectMail();
  void showWarnings();
  // Feeds every line of the mail as the unfolding pass writes it to
  // `sink`, until the input ends or `sink` returns false; false when the
  // mail could not be read (said on `errors`).
  template <class Sink>
  bool unfoldMail(Sink&& sink);
  // Streams the mail through the cores; false when it could not be read to
  // its end (said on `errors`).
  bool previewMail(Report& report);
  bool failMail(platform::ErrorCode code, std::string_view what);

  platform::Platform& platform_;
  const std::string_view tail_;
  ReportWriter output_;
  ReportWriter errors_;
  const bool tsv_;
  ReportWriter& warnings_;

  FailureLog failures_;
  Steps steps_{failures_};
  std::string mailDirectory_;
  bool unclosedDirectory_ = false;
  GroupTable groups_;
  std::unique_ptr<GroupMatcher> matcher_;
  ConfigFacts facts_;
  bool configLfOnly_ = false;

  // The mail file the run would sort, open for reading.
  std::string mailName_;
  std::unique_ptr<platform::File> mail_;
  std::int64_t mailSize_ = 0;
  std::unique_ptr<LineReader> reader_;
  // What the run does before it sorts, said before the list.
  std::vector<std::string> mailWarnings_;
  // The run would leave the mail file as it is.
  bool mailLeftAlone_ = false;
};

int Preview::run() {
  readConfiguration();
  const bool opened = openMail();
  showWarnings();
  if (!opened) {
    output_.flush();
    errors_.flush();
    return kPreviewFailed;
  }
  Report report(output_, groups_, facts_.lastGroup, facts_.destinations, tsv_);
  report.begin();
  const bool read = mailLeftAlone_ || previewMail(report);
  if (read && !mailLeftAlone_) report.finish();
  errors_.flush();
  const bool written = output_.flush() == platform::kOk;
  return read && written ? 0 : kPreviewFailed;
}

void Preview::readConfiguration() {
  // As the run reads its options: the step label is still empty.
  readMailDirectory(tail_, mailDirectory_, steps_);
  unclosedDirectory_ = failures_.count() > 0;
  // The run's channels, on the platform given: a Console is needed by the
  // table, but nothing here prints, and it never has the user's terminal.
  platform::NullTerminal terminal;
  Console console(platform_, terminal);
  ChannelTable channels(platform_, console);
  failures_.label = kConfigLabel;
  try {
    readGroupTable(groups_, channels, steps_, &failures_.label);
  } catch (const RunStopped& stop) {
    throw Interrupted{stop.signal};
  }
  matcher_ = std::make_unique<GroupMatcher>(groups_);

  facts_.groups = &groups_;
  facts_.lastGroup = matcher_->lastGroup();
  const ConfigFile config = readConfigFile(platform_);
  facts_.configLines = config.lines;
  configLfOnly_ = config.lfOnly;
  const std::int64_t withEntry =
      std::min<std::int64_t>(facts_.lastGroup, GroupTable::kSlots - 1);
  facts_.destinations.resize(static_cast<std::size_t>(withEntry) + 1);
  for (std::int64_t group = 1; group <= withEntry; ++group) {
    facts_.destinations[group] = checkDestination(
        platform_, groups_.entries[group].destinationFile, mailDirectory_);
    check(platform_, facts_.destinations[group].openError);
  }
}

void Preview::showWarnings() {
  std::size_t shown = 0;
  // Before the run's reports, which they explain: a count line that reads
  // past the end of the file gives a report for every line missing.
  for (const std::string& warning : countLineWarnings(facts_)) {
    warnings_.line("warning: " + warning);
    ++shown;
  }
  for (const std::string& report : failures_.reports()) {
    warnings_.line("warning: the run reports " + report);
    ++shown;
  }
  if (failures_.count() > failures_.reports().size()) {
    warnings_.line(
        "warning: and " +
        std::to_string(failures_.count() - failures_.reports().size()) +
        " more reports");
  }
  if (configLfOnly_) {
    warnings_.line(
        "warning: grpsift.cfg: its lines end in LF only, not CR LF: the run "
        "reads no group from it");
    ++shown;
  }
  if (unclosedDirectory_) {
    warnings_.line(
        "warning: dir[ has no ] after it: mail.dlu is taken from the current "
        "directory");
    ++shown;
  }
  for (const std::string& warning : groupWarnings(facts_)) {
    warnings_.line("warning: " + warning);
    ++shown;
  }
  for (const std::string& warning : mailWarnings_) {
    warnings_.line("warning: " + warning);
    ++shown;
  }
  if (shown > 0 && !tsv_) warnings_.line("");
}

bool Preview::failMail(platform::ErrorCode code, std::string_view what) {
  check(platform_, code);
  errors_.line("grpsift-preview: " + std::string(what) + " " + mailName_ +
               ": " + codeText(code));
  return false;
}

bool Preview::openMail() {
  mailName_ = mailDirectory_ + kMailFileName;
  // The run does not follow a link in the place of "mail.dlu".
  const auto link = platform_.isLink(mailName_);
  check(platform_, link.error);
  if (link.ok() && link.value) {
    mailWarnings_.push_back(
        "mail.dlu is a symbolic link: the run leaves it as it is and sorts "
        "nothing; name the directory of the file it leads to with dir[...]");
    mailLeftAlone_ = true;
    return true;
  }
  // Before it sorts, the run takes back a pass that was stopped.
  RecoveryWarnings recovery = recoveryWarnings(platform_);
  if (recovery.interrupted) check(platform_, platform::kInterrupted);
  for (std::string& line : recovery.lines) {
    mailWarnings_.push_back(std::move(line));
  }
  if (recovery.mailLeftAlone) {
    mailLeftAlone_ = true;
    return true;
  }
  auto opened = platform_.openFile(mailName_, platform::FileAccess::Read);
  if (opened.error == platform::kFileNotFound) {
    // The run first puts back a "mail.$$$" left without its "mail.dlu".
    const std::string newMail = mailDirectory_ + kNewMailFileName;
    auto left = platform_.openFile(newMail, platform::FileAccess::Read);
    check(platform_, left.error);
    if (left.ok()) {
      mailWarnings_.push_back(
          "mail.dlu is missing, but mail.$$$ is there: the run puts it back "
          "as mail.dlu first, and this is what it then does");
      mailName_ = newMail;
      opened = std::move(left);
    }
  }
  if (!opened.ok()) return failMail(opened.error, "cannot open");
  mail_ = std::move(opened.value);
  if (!mail_->isDevice()) {
    const auto size = mail_->size();
    if (!size.ok()) return failMail(size.error, "cannot read");
    mailSize_ = size.value;
  }
  if (!startReading()) return false;
  const auto lfOnly = reader_->linesEndInLfOnly();
  if (!lfOnly.ok()) return failMail(lfOnly.error, "cannot read");
  if (lfOnly.value) {
    mailWarnings_.push_back(
        "mail.dlu: its lines end in LF only, not CR LF: the run leaves it as "
        "it is and sorts nothing");
    mailLeftAlone_ = true;
  }
  // A device cannot be read twice; an empty file is not sorted.
  if (mailLeftAlone_ || mail_->isDevice() || mailSize_ == 0) return true;
  return inspectMail();
}

bool Preview::startReading() {
  reader_ = std::make_unique<LineReader>(*mail_, LineRules::Mail);
  // As a channel opened on mail: a file's end mark is found first.
  if (mail_->isDevice()) return true;
  if (const auto code = reader_->findEndMark(mailSize_);
      code != platform::kOk) {
    return failMail(code, "cannot read");
  }
  return true;
}

bool Preview::inspectMail() {
  // Where a message ends does not depend on the groups.
  GroupTable noGroups;
  const GroupMatcher matcher(noGroups);
  SortingDecision decision(matcher);
  MailShape shape;
  bool first = true;
  bool open = false;
  const bool read = unfoldMail([&](std::string_view line) {
    if (first) {
      shape.firstLine.assign(line.substr(0, Report::kKeptBytes));
      first = false;
    }
    open = true;
    if (!decision.line(line).endsMessage) return true;
    ++shape.messages;
    shape.hasDotLine = true;
    open = false;
    return !isOkLine(shape.firstLine);
  });
  if (!read) return false;
  if (open) ++shape.messages;
  if (!first) {
    std::string warning = mailShapeWarning(shape);
    if (!warning.empty()) mailWarnings_.push_back(std::move(warning));
  }
  reader_.reset();
  const platform::ErrorCode code = mail_->seek(0);
  if (code != platform::kOk) return failMail(code, "cannot read");
  return startReading();
}

template <class Sink>
bool Preview::unfoldMail(Sink&& sink) {
  UnfoldedLines unfolded(*reader_);
  const platform::ErrorCode code = unfolded.forEach(sink);
  return code == platform::kOk || failMail(code, "cannot read");
}

bool Preview::previewMail(Report& report) {
  MessageTracker messages(*matcher_, report);
  const bool read = unfoldMail([&](std::string_view line) {
    messages.line(line);
    return output_.error() == platform::kOk;
  });
  if (!read || output_.error() != platform::kOk) return false;
  messages.end();
  mail_->close();
  return true;
}

}  // namespace

int runPreview(platform::Platform& platform, std::string_view tail,
               platform::File& output, platform::File& errors) {
  if (containsHelp(tail)) {
    ReportWriter writer(output, ReportWriter::kLinesBuffer);
    for (std::string_view line : kHelpLines) writer.line(line);
    return writer.flush() == platform::kOk ? 0 : kPreviewFailed;
  }
  try {
    return Preview(platform, tail, output, errors).run();
  } catch (const Interrupted& stop) {
    return 128 + stop.signal;
  }
}

}  // namespace grpsift
