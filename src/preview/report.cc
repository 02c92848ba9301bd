/*
 * Tallies the outcome of each message and prints it, either as a readable list with a summary or
 * as tab-separated rows. The constructor first maps group numbers to destinations, so that groups
 * naming the same file share one tally. The caller then runs begin(), message() once per message
 * and finish(), which prints the tallies that message() has built up. Text collects in the
 * ReportWriter's buffer and goes to the file when that is full, on flush() or when the writer is
 * destroyed.
 */
#include "preview/report.h"

#include <algorithm>
#include <charconv>

#include "config/group_table.h"
#include "preview/display_text.h"

namespace grpsift {

namespace {

// The list fits a terminal of 80 columns: a message's first line holds its
// number, its sender and its subject; the lines below say where it goes.
constexpr std::size_t kNumberColumns = 6;
constexpr std::size_t kFromColumns = 32;
constexpr std::size_t kLineColumns = 80;
constexpr std::string_view kWhereIndent = "        ";
constexpr std::string_view kMatchedIndent = "           ";
constexpr std::size_t kFileColumns = 30;

std::string rightAligned(std::int64_t value, std::size_t columns) {
  ShownText text;
  text.appendNumber(value, columns);
  return std::string(text.view());
}

std::string groupText(const std::vector<std::int64_t>& groups) {
  std::string text = groups.size() == 1 ? "group " : "groups ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(groups[i]);
  }
  return text;
}

}  // namespace

void ReportWriter::write(std::string_view text) {
  buffer_.append(text);
  written();
}

void ReportWriter::line(std::string_view text) {
  buffer_.append(text);
  endLine();
}

// The buffer is emptied even when the write fails, so lost text is not tried again. Once error_ is
// set, later calls return it without another write.
platform::ErrorCode ReportWriter::flush() {
  if (error_ == platform::kOk && !buffer_.empty()) {
    error_ = file_.write(buffer_.view().data(), buffer_.size());
  }
  buffer_.clear();
  return error_;
}

// destinationOfGroup_ takes its size from lastGroup_, so lastGroup_ must stay declared before it
// in the class. The extra slot lets group numbers, which start at 1, index the vector directly.
Report::Report(ReportWriter& out, const GroupTable& groups,
               std::int64_t lastGroup,
               const std::vector<DestinationCheck>& destinations, bool tsv)
    : out_(out),
      groups_(groups),
      lastGroup_(std::min<std::int64_t>(lastGroup, GroupTable::kSlots - 1)),
      destinations_(destinations),
      tsv_(tsv),
      destinationOfGroup_(static_cast<std::size_t>(lastGroup_) + 1) {
  for (std::int64_t group = 1; group <= lastGroup_; ++group) {
    const std::string& name = groups_.entries[group].destinationFile;
    auto found = byName_.find(name);
    if (found == byName_.end()) {
      // Indexes are kept, not pointers, as push_back can move the entries of summary_. The size
      // taken here is the index of the entry added next. Files a, b, c, a for groups 1 to 4 make
      // destinationOfGroup_ 0, 0, 1, 2, 0, with slot 0 unused.
      found = byName_.emplace(name, summary_.size()).first;
      summary_.push_back({name, {}, 0, 0});
    }
    summary_[found->second].groups.push_back(group);
    destinationOfGroup_[group] = found->second;
  }
}

// False for group 0, for a number past either limit and for a file that could not be opened. A
// discarded message counts as moved while openError is kOk.
bool Report::moved(const MessageOutcome& message) const {
  return message.group >= 1 && message.group <= lastGroup_ &&
         static_cast<std::size_t>(message.group) < destinations_.size() &&
         destinations_[message.group].openError == platform::kOk;
}

void Report::begin() {
  if (tsv_) out_.line("message\tdestination\tgroup\tmatched\tmessage_id");
}

void Report::message(const MessageOutcome& message) {
  if (moved(message)) {
    Destination& destination = summary_[destinationOfGroup_[message.group]];
    ++destination.messages;
    destination.bytes += message.bytes;
  } else {
    ++keptMessages_;
    keptBytes_ += message.bytes;
  }
  if (tsv_) {
    tsvMessage(message);
  } else {
    listMessage(message);
  }
}

// Both branches put out four tabs, so a row has five fields. A kept message has 0 in the group
// field even when a pattern matched; the matching group's number then appears in the reason.
void Report::tsvMessage(const MessageOutcome& message) {
  line_ = std::to_string(message.number);
  line_ += '\t';
  if (moved(message)) {
    line_ += tsvField(groups_.entries[message.group].destinationFile);
    line_ += '\t';
    line_ += std::to_string(message.group);
    line_ += '\t';
    line_ += tsvField(message.matchedLine);
  } else {
    line_ += "mail.dlu\t0\t";
    // A match whose group file the run could not open: the message stays,
    // and the row says why.
    if (message.group >= 1 && message.group <= lastGroup_ &&
        static_cast<std::size_t>(message.group) < destinations_.size()) {
      const std::string& file = groups_.entries[message.group].destinationFile;
      line_ += tsvField("cannot open: group " + std::to_string(message.group) +
                        ": " + openProblem(file, destinations_[message.group]));
    }
  }
  line_ += '\t';
  line_ += tsvField(message.messageId);
  out_.line(line_);
}

void Report::listMessage(const MessageOutcome& message) {
  // Its number, sender and subject.
  ShownText& line = out_.text();
  // line is the writer's own buffer, so the pieces need no further copy. endLine() may write it
  // out and empty it, but the reference stays valid for the next line.
  line.appendNumber(message.number, kNumberColumns);
  line.append("  ");
  constexpr std::string_view kNoFrom = "(no From:)";
  std::size_t fromColumns = kNoFrom.size();
  if (message.hasFrom) {
    fromColumns = appendShown(message.from, kFromColumns, line);
  } else {
    line.append(kNoFrom);
  }
  if (fromColumns < kFromColumns) line.append(kFromColumns - fromColumns, ' ');
  line.append("  ");
  // 6 + 2 + 32 + 2 is 42, which leaves the subject 38 columns.
  const std::size_t used = kNumberColumns + 2 + kFromColumns + 2;
  if (message.hasSubject) {
    appendShown(message.subject, kLineColumns - used, line);
  } else {
    line.append("(no Subject:)");
  }
  out_.endLine();

  // Where it goes.
  if (message.group == 0) {
    line.append(kWhereIndent);
    line.append("stays in mail.dlu");
    out_.endLine();
    return;
  }
  const GroupEntry& entry = groups_.entries[message.group];
  line.append(whereLine(message.group));
  out_.endLine();

  // The header line that decided it, with the pattern in view. Where the
  // pattern is matters only to a line too long to be shown whole.
  constexpr std::size_t kMatchedColumns = kLineColumns - kMatchedIndent.size();
  std::size_t at = 0;
  if (message.matchedLine.size() > kMatchedColumns) {
    at = message.matchedLine.find(entry.pattern);
    // A pattern that is not found falls back to the start of the line, as npos is no position to
    // cut around.
    if (at == std::string::npos) at = 0;
  }
  line.append(kMatchedIndent);
  appendShownAround(message.matchedLine, at, entry.pattern.size(),
                    kMatchedColumns, line);
  out_.endLine();
}

// An empty string marks a line not made yet, as a finished one begins with the indent. The cached
// text relies on the group tables staying unchanged. A later call with a higher group number can
// resize whereLines_ and end the reference, so use it at once.
const std::string& Report::whereLine(std::int64_t group) {
  const auto index = static_cast<std::size_t>(group);
  if (whereLines_.size() <= index) whereLines_.resize(index + 1);
  std::string& line = whereLines_[index];
  if (!line.empty()) return line;
  const GroupEntry& entry = groups_.entries[group];
  const DestinationCheck& check = destinations_[group];
  const std::size_t whereColumns = kLineColumns - kWhereIndent.size();
  ShownText where;
  if (check.discards) {
    where.append("discarded (");
    appendShown(entry.destinationFile, kFileColumns, where);
    where.append(", group ");
    where.appendNumber(group, 0);
    where.append("), pattern ");
  } else if (check.openError == platform::kOk) {
    where.append("-> ");
    appendShown(entry.destinationFile, kFileColumns, where);
    where.append(" (group ");
    where.appendNumber(group, 0);
    if (check.device) where.append(", a device");
    where.append("), pattern ");
  } else {
    // The warnings before the list say why.
    where.append("stays in mail.dlu: group ");
    where.appendNumber(group, 0);
    where.append("'s file cannot be opened, pattern ");
  }
  // The 2 is for the quotes. "-> gardening.grp (group 1), pattern " uses 36 of the 72 columns,
  // leaving 34 for the pattern. The comparison keeps the unsigned subtraction from wrapping, and
  // the pattern is given no fewer than 7 columns.
  const std::size_t whereUsed = columnsOf(where.view());
  const std::size_t patternColumns =
      whereColumns > whereUsed + 2 ? whereColumns - whereUsed - 2 : 7;
  where.append('"');
  appendShown(entry.pattern, std::max<std::size_t>(patternColumns, 7), where);
  where.append('"');
  ShownText indented;
  indented.append(kWhereIndent);
  appendShown(where.view(), whereColumns, indented);
  line = indented.view();
  return line;
}

std::string Report::summaryLine(std::int64_t messages, std::int64_t bytes,
                                std::string_view what) const {
  std::string text = rightAligned(messages, 8);
  // The blank after the singular keeps the byte column in line.
  text += messages == 1 ? " message " : " messages";
  text += rightAligned(bytes, 12);
  text += " bytes  ";
  text += what;
  return text;
}

void Report::finish() {
  if (tsv_) return;
  // A message is tallied under one destination or as kept, never both, so the sum is the number of
  // message() calls.
  std::int64_t messages = keptMessages_;
  for (const Destination& destination : summary_) {
    messages += destination.messages;
  }
  out_.line("");
  out_.line("Summary of " + std::to_string(messages) +
            (messages == 1 ? " message:" : " messages:"));
  // Destinations without messages are listed too. front() has an element, as the constructor gives
  // each entry the group that made it.
  for (const Destination& destination : summary_) {
    // Groups that share a name share what the run does with it.
    const DestinationCheck& check = destinations_[destination.groups.front()];
    std::string what = (check.discards ? "discarded by " : "-> ") +
                       shown(destination.name, 40) + " (" +
                       groupText(destination.groups) + ")";
    if (check.openError != platform::kOk) what += ": cannot be opened";
    out_.line(summaryLine(destination.messages, destination.bytes, what));
  }
  out_.line(summaryLine(keptMessages_, keptBytes_, "stay in mail.dlu"));
}

}  // namespace grpsift
