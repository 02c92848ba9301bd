#include "mail/unfolding_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/line_shape.h"

namespace grpsift {
namespace {

using Need = UnfoldingRule::Need;

// One call of the rule: 'C' a current line, 'L' a look-ahead line, 'T' the
// end test with more input behind the current line, 'Z' the end test at
// the end of the input, 'X' the end of input where a line was asked for.
struct Call {
  char kind;
  std::string line;
};

// The rule driven call by call, each checked against what the rule asks
// for; what it writes is shown as text: the ranges of the line told last,
// its own texts, and "|" for a line end.
class UnfoldingRuleTest : public ::testing::Test {
 protected:
  std::string play(const std::vector<Call>& calls) {
    std::string written;
    for (const Call& call : calls) written += make(call);
    return written;
  }

  // A rule told of a line the pass wrote itself goes on writing `after` as
  // the rule that took the steps for it (rule_) does.
  void expectGoesOnAsStepped(const UnfoldingRule& told,
                             const std::vector<Call>& after, const char* what) {
    const std::string stepped = play(after);
    rule_ = told;
    EXPECT_EQ(play(after), stepped) << what;
  }

  std::string make(const Call& call) {
    switch (call.kind) {
      case 'C':
        EXPECT_EQ(rule_.need(), Need::CurrentLine) << call.line;
        fed_ = call.line;
        return shown(rule_.currentLine(shapeOf(fed_)));
      case 'L':
        EXPECT_EQ(rule_.need(), Need::LookAheadLine) << call.line;
        fed_ = call.line;
        return shown(rule_.lookAheadLine(shapeOf(fed_)));
      case 'T':
      case 'Z':
        EXPECT_EQ(rule_.need(), Need::EndTest);
        return shown(rule_.endTest(call.kind == 'Z'));
      default:
        EXPECT_NE(rule_.need(), Need::EndTest);
        return shown(rule_.endOfInput());
    }
  }

  std::string shown(const UnfoldingRule::Output& output) const {
    std::string text;
    for (std::size_t i = 0; i < output.count; ++i) {
      const UnfoldingRule::Piece& piece = output.pieces[i];
      switch (piece.kind) {
        case UnfoldingRule::Piece::Kind::Range:
          text += fed_.substr(piece.from, piece.to - piece.from);
          break;
        case UnfoldingRule::Piece::Kind::Text:
          text += piece.text;
          break;
        case UnfoldingRule::Piece::Kind::LineEnd:
          text += '|';
          break;
      }
    }
    return text;
  }

  UnfoldingRule rule_;
  std::string fed_;  // the line told last
};

TEST_F(UnfoldingRuleTest, WritesWhatEachLineComesTo) {
  const struct {
    const char* what;
    std::vector<Call> calls;
    std::string written;
  } cases[] = {
      {"a folded header becomes one line; an empty line ends it",
       {{'C', "Subject: a"},
        {'T', ""},
        {'L', "  b  "},
        {'L', "\tc"},
        {'L', "To: x"},
        {'T', ""},
        {'L', "   "},
        {'C', "body"},
        {'Z', ""}},
       "Subject: a b \tc|To: x||body|"},
      {"a current line loses its trailing blanks only",
       {{'C', "  text  "}, {'T', ""}, {'C', "x"}, {'Z', ""}},
       "  text|x|"},
      {"Cc: is written CC:, except on the input's last line",
       {{'C', "Cc: a"}, {'T', ""}, {'L', ""}, {'C', "Cc: b"}, {'Z', ""}},
       "CC: a||Cc: b|"},
      {"a look-ahead header line stands alone, without its blanks",
       {{'C', "To: a"},
        {'T', ""},
        {'L', "  Cc: b  "},
        {'T', ""},
        {'L', "c"},
        {'X', ""}},
       "To: a|CC: b c|"},
      {"a message's end is not absorbed, and is no header line",
       {{'C', "note:x"}, {'T', ""}, {'L', ".  "}, {'T', ""}, {'X', ""}},
       "note:x|.|"},
      {"a current line that begins with a blank is no header line",
       {{'C', " A: b"}, {'T', ""}, {'C', "c"}, {'Z', ""}},
       " A: b|c|"},
      {"the end of input while absorbing ends the joined line",
       {{'C', "A: 1"}, {'T', ""}, {'L', "more"}, {'X', ""}},
       "A: 1 more|"},
      {"+OK absorbs what is no header line",
       {{'C', "+OK 3 octets"},
        {'T', ""},
        {'L', "folded"},
        {'L', "A: 1"},
        {'T', ""},
        {'L', ""},
        {'X', ""}},
       "+OK 3 octets folded|A: 1||"},
  };
  for (const auto& c : cases) {
    rule_ = UnfoldingRule();
    EXPECT_EQ(play(c.calls), c.written) << c.what;
    EXPECT_EQ(rule_.need(), Need::Nothing) << c.what;
  }
}

// A line the pass may write as it stands, without telling the rule, and
// when the read position is shown after a look-ahead line.
TEST_F(UnfoldingRuleTest, TellsWhichLinesPassAsTheyStand) {
  const struct {
    const char* line;
    bool passes;
  } cases[] = {
      {"body", true},
      {"", true},
      // A leading blank fails the header test.
      {" A: b", true},
      {"body ", false},
      {"A: b", false},
      {"+OK", false},
      {"Cc: x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_.passesAsItStands(shapeOf(c.line)), c.passes) << c.line;
  }
  make({'C', "A: b"});
  EXPECT_FALSE(rule_.passesAsItStands(shapeOf("body")));  // an end test due
  make({'T', ""});
  EXPECT_FALSE(rule_.passesAsItStands(shapeOf("body")));
  EXPECT_FALSE(rule_.hasJoined());
  make({'L', "more"});
  EXPECT_TRUE(rule_.hasJoined());
  make({'L', "B: c"});
  EXPECT_FALSE(rule_.hasJoined());
}

// A header line the pass may write as it stands in place of the rule's
// look-ahead step and end test: checked against what the rule itself writes
// for it, and that it asks for a look-ahead line again.
TEST_F(UnfoldingRuleTest, TellsWhichHeaderLinesPassAsLookAheadLines) {
  // What a line that passes is written as; none for one that does not.
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {"From: a", "From: a"},
      {"+OK 12 octets", "+OK 12 octets"},
      {"X-Tab:\tb", "X-Tab:\tb"},
      {"CC: x", "CC: x"},
      {"Cc: x", "CC: x"},
      {"From: a ", nullptr},  // trailing blanks go
      {" From: a", nullptr},  // leading blanks go
      {"folded", nullptr},    // joined
      {"", nullptr},          // ends the header block
      {".", nullptr},         // a message's end
  };
  for (const auto& c : cases) {
    rule_ = UnfoldingRule();
    play({{'C', "To: r"}, {'T', ""}});
    const LineShape shape = shapeOf(c.line);
    const bool passes = c.written != nullptr;
    EXPECT_EQ(rule_.passesAsLookAhead(shape), passes) << c.line;
    if (!passes) continue;
    fed_ = c.line;
    std::string written = "|";
    written += c.written;
    EXPECT_EQ(shown(rule_.lookAheadLine(shape)), written);
    EXPECT_EQ(play({{'T', ""}}), "") << c.line;
    EXPECT_TRUE(rule_.passesAsLookAhead(shape)) << c.line;
  }
  // Not while something is joined to the current line, nor where another
  // step is due.
  rule_ = UnfoldingRule();
  play({{'C', "To: r"}, {'T', ""}, {'L', "more"}});
  EXPECT_FALSE(rule_.passesAsLookAhead(shapeOf("From: a")));
  rule_ = UnfoldingRule();
  EXPECT_FALSE(rule_.passesAsLookAhead(shapeOf("From: a")));
  play({{'C', "To: r"}});
  EXPECT_FALSE(rule_.passesAsLookAhead(shapeOf("From: a")));
}

// A header line taken for a current line, and an empty look-ahead line,
// that the pass writes as they stand and tells the rule of: what the rule
// itself writes for them is the line as it stands, and the rule told goes
// on as the rule that took the steps.
TEST_F(UnfoldingRuleTest, TellsWhichLinesOpenAndEndAHeaderBlockAsTheyStand) {
  // What comes next: the rest of a header block, or a body and a header
  // block.
  const std::vector<Call> afterHeader = {{'L', "folded"}, {'L', "B: c"},
                                         {'T', ""},       {'L', ""},
                                         {'C', "body"},   {'T', ""}};
  const std::vector<Call> afterEmpty = {
      {'C', "body"}, {'T', ""}, {'C', "A: b"}, {'T', ""},
      {'L', "more"}, {'L', ""}, {'C', "body"}, {'T', ""}};
  const struct {
    const char* what;
    std::vector<Call> before;
    Call line;
    // What the rule writes for the line as it stands; none when it is not
    // passed so.
    const char* written;
  } cases[] = {
      {"a status line", {}, {'C', "+OK 12 octets"}, "+OK 12 octets"},
      {"a header line after a body", {}, {'C', "From: a"}, "From: a"},
      {"a Cc: line", {}, {'C', "Cc: x"}, "CC: x"},
      {"trailing blanks go", {}, {'C', "From: a "}, nullptr},
      {"a leading blank fails the header test", {}, {'C', " A: b"}, nullptr},
      {"no header line", {}, {'C', "body"}, nullptr},
      {"an empty line ends a header block",
       {{'C', "A: b"}, {'T', ""}},
       {'L', ""},
       "||"},
      {"also after a fold",
       {{'C', "A: b"}, {'T', ""}, {'L', "more"}},
       {'L', ""},
       "||"},
      {"blanks only are dropped",
       {{'C', "A: b"}, {'T', ""}},
       {'L', " "},
       nullptr},
  };
  for (const auto& c : cases) {
    rule_ = UnfoldingRule();
    play(c.before);
    const LineShape shape = shapeOf(c.line.line);
    const bool passes = c.line.kind == 'C' ? rule_.passesAsHeaderLine(shape)
                                           : rule_.passesAsEmptyLine(shape);
    EXPECT_EQ(passes, c.written != nullptr) << c.what;
    if (!passes) continue;
    UnfoldingRule told = rule_;
    if (c.line.kind == 'C') {
      told.passedHeaderLine(shape);
      EXPECT_EQ(play({c.line, {'T', ""}}), c.written) << c.what;
    } else {
      told.passedEmptyLine();
      EXPECT_EQ(play({c.line}), c.written) << c.what;
    }
    expectGoesOnAsStepped(told, c.line.kind == 'C' ? afterHeader : afterEmpty,
                          c.what);
  }
  // Not where another step is due.
  rule_ = UnfoldingRule();
  play({{'C', "A: b"}});
  EXPECT_FALSE(rule_.passesAsHeaderLine(shapeOf("From: a")));
  EXPECT_FALSE(rule_.passesAsEmptyLine(shapeOf("")));
  play({{'T', ""}});
  EXPECT_FALSE(rule_.passesAsHeaderLine(shapeOf("From: a")));
}

// The lines of a folded header that the pass writes itself and tells the
// rule of: a continuation joined onto the current line, and a header line
// after a fold, which ends it. What the rule writes for them is what the
// pass writes (a blank and the text; the line end before and the line as
// it stands), and the rule told goes on as the rule that took the steps.
TEST_F(UnfoldingRuleTest, TellsWhichLinesJoinAFoldAndWhichEndIt) {
  const std::vector<Call> header = {{'C', "A: b"}, {'T', ""}};
  const std::vector<Call> folded = {{'C', "A: b"}, {'T', ""}, {'L', " c"}};
  const std::vector<Call> after = {{'L', " more"}, {'L', "B: c"}, {'T', ""},
                                   {'L', ""},      {'C', "body"}, {'T', ""}};
  const struct {
    const char* what;
    const std::vector<Call>& before;
    const char* line;
    char kind;  // 'J' joined, 'E' ends the fold, '-' neither
    const char* written;
  } cases[] = {
      {"a continuation after blanks", header, "  more  ", 'J', " more"},
      {"a continuation after a tab", header, "\tmore", 'J', " \tmore"},
      {"also after a fold", folded, "\tmore", 'J', " \tmore"},
      {"a header line after a fold", folded, "B: c", 'E', "|B: c"},
      {"a Cc: line after a fold", folded, "Cc: x", 'E', "|CC: x"},
      {"not with trailing blanks", folded, "B: c ", '-', nullptr},
      {"not with leading blanks", folded, " B: c", '-', nullptr},
      {"nor before a fold", header, "B: c", '-', nullptr},
      {"blanks only end the header block", folded, "  ", '-', nullptr},
      {"an empty line ends it", folded, "", '-', nullptr},
      {"a message's end is not joined", folded, ".", '-', nullptr},
      {"nor is a line after blanks that passes the header test", folded, " B:c",
       '-', nullptr},
  };
  for (const auto& c : cases) {
    rule_ = UnfoldingRule();
    play(c.before);
    const LineShape shape = shapeOf(c.line);
    EXPECT_EQ(rule_.joinsAsLookAhead(shape), c.kind == 'J') << c.what;
    EXPECT_EQ(rule_.passesAfterFold(shape), c.kind == 'E') << c.what;
    if (c.kind == '-') continue;
    UnfoldingRule told = rule_;
    if (c.kind == 'J') {
      told.passedJoinedLine();
      EXPECT_EQ(play({{'L', c.line}}), c.written) << c.what;
    } else {
      told.passedLineAfterFold();
      EXPECT_EQ(play({{'L', c.line}, {'T', ""}}), c.written) << c.what;
    }
    EXPECT_EQ(told.hasJoined(), rule_.hasJoined()) << c.what;
    expectGoesOnAsStepped(told, after, c.what);
  }
  // Not where another step is due.
  rule_ = UnfoldingRule();
  play({{'C', "A: b"}});
  EXPECT_FALSE(rule_.joinsAsLookAhead(shapeOf(" more")));
  EXPECT_FALSE(rule_.passesAfterFold(shapeOf("B: c")));
}

}  // namespace
}  // namespace grpsift
