#include "mail/header_unfolder.h"

#include <cassert>

#include "mail/header_line.h"

namespace grpsift {
namespace {

// Blanks are spaces only; a tab stays.
std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

HeaderUnfolder::Output linesOf(std::string_view first) {
  HeaderUnfolder::Output output;
  output.lines[0] = first;
  output.count = 1;
  return output;
}

}  // namespace

HeaderUnfolder::Output HeaderUnfolder::currentLine(std::string_view line) {
  assert(need_ == Need::CurrentLine);
  current_ = withoutTrailingBlanks(line);
  currentIsOwn_ = false;
  joined_ = false;
  need_ = Need::EndTest;
  return {};
}

HeaderUnfolder::Output HeaderUnfolder::endTest(bool atEnd) {
  assert(need_ == Need::EndTest);
  if (atEnd) {
    // The input's last line is written as it was read, untested.
    need_ = Need::Nothing;
    return linesOf(current_);
  }
  if (!isHeaderText(current_)) {
    need_ = Need::CurrentLine;
    return linesOf(current_);
  }
  if (needsCcRewrite(current_)) setCurrent(current_);
  need_ = Need::LookAheadLine;
  return {};
}

HeaderUnfolder::Output HeaderUnfolder::lookAheadLine(std::string_view line) {
  assert(need_ == Need::LookAheadLine);
  std::string_view text = withoutTrailingBlanks(line);
  // A "." with blanks behind it only; one with blanks in front is text.
  const bool endsMessage = text == ".";
  text = withoutLeadingBlanks(text);
  if (!text.empty() && !endsMessage && !isHeaderText(text)) {
    std::string& own = texts_[text_];
    if (!currentIsOwn_) {
      own.assign(current_);
      currentIsOwn_ = true;
    }
    own += ' ';
    own.append(text);
    current_ = own;
    joined_ = true;
    return {};
  }
  Output output = linesOf(current_);
  if (text.empty()) {
    output.lines[output.count++] = text;
    need_ = Need::CurrentLine;
    return output;
  }
  // A header line or a message's end becomes the current line, without
  // its leading blanks.
  setCurrent(text);
  joined_ = false;
  need_ = Need::EndTest;
  return output;
}

HeaderUnfolder::Output HeaderUnfolder::endOfInput() {
  assert(need_ == Need::CurrentLine || need_ == Need::LookAheadLine);
  // While absorbing, the current line holds everything joined so far.
  const bool holding = need_ == Need::LookAheadLine;
  need_ = Need::Nothing;
  return holding ? linesOf(current_) : Output{};
}

void HeaderUnfolder::setCurrent(std::string_view text) {
  if (!needsCcRewrite(text)) {
    current_ = text;
    currentIsOwn_ = false;
    return;
  }
  text_ ^= 1;
  std::string& own = texts_[text_];
  own.assign(text);
  own[1] = 'C';
  current_ = own;
  currentIsOwn_ = true;
}

}  // namespace grpsift
