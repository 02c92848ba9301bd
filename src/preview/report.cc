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

// The list's pieces appended to its line, without a string of their own:
// the list makes three lines for every message.
void appendRightAligned(std::int64_t value, std::size_t columns,
                        std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < columns) out.append(columns - length, ' ');
  out.append(digits, length);
}

std::string rightAligned(std::int64_t value, std::size_t columns) {
  std::string text;
  appendRightAligned(value, columns, text);
  return text;
}

// Blanks up to `columns` columns of what was appended from `start` on.
void padFrom(std::size_t start, std::size_t columns, std::string& out) {
  const std::size_t used = columnsOf(std::string_view(out).substr(start));
  if (used < columns) out.append(columns - used, ' ');
}

void appendQuoted(std::string_view text, std::size_t columns,
                  std::string& out) {
  out += '"';
  appendShown(text, columns, out);
  out += '"';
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
  if (error_ != platform::kOk) return;
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) flush();
}

void ReportWriter::line(std::string_view text) {
  // One test for both: the list writes three lines for every message.
  if (error_ != platform::kOk) return;
  buffer_.append(text);
  buffer_ += '\n';
  if (buffer_.size() >= kBufferSize) flush();
}

platform::ErrorCode ReportWriter::flush() {
  if (error_ == platform::kOk && !buffer_.empty()) {
    error_ = file_.write(buffer_.data(), buffer_.size());
  }
  buffer_.clear();
  return error_;
}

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
      found = byName_.emplace(name, summary_.size()).first;
      summary_.push_back({name, {}, 0, 0});
    }
    summary_[found->second].groups.push_back(group);
    destinationOfGroup_[group] = found->second;
  }
}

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
  line_.clear();
  appendRightAligned(message.number, kNumberColumns, line_);
  line_ += "  ";
  const std::size_t from = line_.size();
  if (message.hasFrom) {
    appendShown(message.from, kFromColumns, line_);
  } else {
    line_ += "(no From:)";
  }
  padFrom(from, kFromColumns, line_);
  line_ += "  ";
  const std::size_t used = kNumberColumns + 2 + kFromColumns + 2;
  if (message.hasSubject) {
    appendShown(message.subject, kLineColumns - used, line_);
  } else {
    line_ += "(no Subject:)";
  }
  out_.line(line_);

  // Where it goes.
  if (message.group == 0) {
    line_ = kWhereIndent;
    line_ += "stays in mail.dlu";
    out_.line(line_);
    return;
  }
  const GroupEntry& entry = groups_.entries[message.group];
  out_.line(whereLine(message.group));

  // The header line that decided it, with the pattern in view.
  const std::size_t at = message.matchedLine.find(entry.pattern);
  line_ = kMatchedIndent;
  appendShownAround(message.matchedLine, at == std::string::npos ? 0 : at,
                    entry.pattern.size(), kLineColumns - kMatchedIndent.size(),
                    line_);
  out_.line(line_);
}

const std::string& Report::whereLine(std::int64_t group) {
  const auto index = static_cast<std::size_t>(group);
  if (whereLines_.size() <= index) whereLines_.resize(index + 1);
  std::string& line = whereLines_[index];
  if (!line.empty()) return line;
  const GroupEntry& entry = groups_.entries[group];
  const DestinationCheck& check = destinations_[group];
  const std::size_t whereColumns = kLineColumns - kWhereIndent.size();
  std::string where;
  if (check.discards) {
    where += "discarded (";
    appendShown(entry.destinationFile, kFileColumns, where);
    where += ", group ";
    appendRightAligned(group, 0, where);
    where += "), pattern ";
  } else if (check.openError == platform::kOk) {
    where += "-> ";
    appendShown(entry.destinationFile, kFileColumns, where);
    where += " (group ";
    appendRightAligned(group, 0, where);
    if (check.device) where += ", a device";
    where += "), pattern ";
  } else {
    // The warnings before the list say why.
    where += "stays in mail.dlu: group ";
    appendRightAligned(group, 0, where);
    where += "'s file cannot be opened, pattern ";
  }
  const std::size_t whereUsed = columnsOf(where);
  const std::size_t patternColumns =
      whereColumns > whereUsed + 2 ? whereColumns - whereUsed - 2 : 7;
  appendQuoted(entry.pattern, std::max<std::size_t>(patternColumns, 7), where);
  line = kWhereIndent;
  appendShown(where, whereColumns, line);
  return line;
}

std::string Report::summaryLine(std::int64_t messages, std::int64_t bytes,
                                std::string_view what) const {
  std::string text = rightAligned(messages, 8);
  text += messages == 1 ? " message " : " messages";
  text += rightAligned(bytes, 12);
  text += " bytes  ";
  text += what;
  return text;
}

void Report::finish() {
  if (tsv_) return;
  std::int64_t messages = keptMessages_;
  for (const Destination& destination : summary_) {
    messages += destination.messages;
  }
  out_.line("");
  out_.line("Summary of " + std::to_string(messages) +
            (messages == 1 ? " message:" : " messages:"));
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
