// The header-line test: the one rule by which a line of mail counts as a
// header line, with its one rewrite, "Cc:" written "CC:". The line shapes
// of the unfolding pass (mail/line_shape.h), the sorting decision, the
// decided spans and so the preview all judge lines by the functions here
// and by nothing else. The test sees the bytes of a line alone, not where
// the line stands in a message, so body lines are judged by it too.
//
// A line is a header line when it begins "+OK" (the status line that opens
// every message), or when its first ":" has no blank in front of it; a
// blank is the space character only, a tab is an ordinary byte. Apart from
// the prefix, then, the line's first ":" or blank decides. A line that
// begins "Cc:" is a header line; where it is written it begins "CC:", and
// that rewrite never changes the answer, so the test judges a line as it
// stands.
//
// A line is judged whole (isHeaderLine) or, when it is too long to be held,
// in pieces (HeaderTestInPieces): both are made of the same two looks, at
// the first bytes and at the first ":" or blank.
#ifndef GRPSIFT_MAIL_HEADER_LINE_H_
#define GRPSIFT_MAIL_HEADER_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/byte_scan.h"

namespace grpsift {

inline constexpr std::string_view kStatusPrefix = "+OK";
inline constexpr std::string_view kCcPrefix = "Cc:";
inline constexpr std::string_view kCcRewritten = "CC:";
// How many first bytes of a line the prefix tests look at.
inline constexpr std::size_t kPrefixLength = 3;
static_assert(kStatusPrefix.size() == kPrefixLength &&
              kCcPrefix.size() == kPrefixLength &&
              kCcRewritten.size() == kPrefixLength);

// Whether `line` begins with `prefix`, one of the three above: byte by
// byte, which the compiler folds into a few compares on every line.
inline bool beginsWithPrefix(std::string_view line, std::string_view prefix) {
  return line.size() >= kPrefixLength && line[0] == prefix[0] &&
         line[1] == prefix[1] && line[2] == prefix[2];
}

// The first look: whether the line begins "+OK", a header line whatever
// follows; and whether it begins "Cc:", to be written "CC:". `line` may be
// just the line's first bytes, if there are fewer than three.
inline bool beginsWithStatus(std::string_view line) {
  return beginsWithPrefix(line, kStatusPrefix);
}
inline bool needsCcRewrite(std::string_view line) {
  return beginsWithPrefix(line, kCcPrefix);
}

// The second look: the first ":" or blank of `bytes`, searched in
// `readable`, which begins with `bytes` and may go on past them (a search
// in whole blocks of a read buffer needs no byte-by-byte tail).
enum class FirstMark { None, Colon, Blank };
inline FirstMark firstMarkOf(std::string_view bytes,
                             std::string_view readable) {
  const std::size_t at = findEither(readable, ':', ' ');
  if (at >= bytes.size()) return FirstMark::None;
  return bytes[at] == ':' ? FirstMark::Colon : FirstMark::Blank;
}

// The verdict of the two looks: `head` is the line's first bytes (three,
// or all of a shorter line), `mark` its first ":" or blank.
inline bool headerVerdict(std::string_view head, FirstMark mark) {
  return mark == FirstMark::Colon || beginsWithStatus(head);
}

// The test on a whole line, as it stands; `readable` as for firstMarkOf.
inline bool isHeaderLine(std::string_view line, std::string_view readable) {
  return headerVerdict(line, firstMarkOf(line, readable));
}
inline bool isHeaderLine(std::string_view line) {
  return isHeaderLine(line, line);
}

// The line as it is written: `line` itself, or, when it begins "Cc:", a
// copy in `own` that begins "CC:". Valid while `line` and `own` are.
inline std::string_view rewrittenLine(std::string_view line, std::string& own) {
  if (!needsCcRewrite(line)) return line;
  own.assign(kCcRewritten).append(line.substr(kCcPrefix.size()));
  return own;
}

// The same test on a line given in pieces, in order, of any size: the
// line's first bytes are kept until there are three, and its first ":" or
// blank is looked for until found. Costs no memory whatever the line.
class HeaderTestInPieces {
 public:
  void feed(std::string_view piece);

  bool isHeaderLine() const { return headerVerdict(head(), mark_); }
  bool needsCcRewrite() const { return grpsift::needsCcRewrite(head()); }
  // The line's first bytes, up to three.
  std::string_view head() const { return {head_, headLength_}; }

 private:
  char head_[kPrefixLength] = {};
  std::size_t headLength_ = 0;
  FirstMark mark_ = FirstMark::None;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_HEADER_LINE_H_
