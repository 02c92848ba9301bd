/*
 * Feeds lines to a SortingDecision and compares its verdicts in a short letter code, so that a
 * whole message reads as a row of strings. Each test builds a group table, a matcher over it and a
 * decision unit that refers to the matcher. The unit carries its state from line to line, so the
 * order of the lines, and of the calls that feed them, is part of what is tested.
 */
#include "mail/sorting_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/group_table.h"
#include "mail/group_matcher.h"

namespace grpsift {
namespace {

using Lines = std::vector<std::string>;

// Patterns take the entries from 1 on, as the decision reads group 0 as no match: with {"zz",
// "alice"}, a line holding "alice" gives G2.
GroupTable tableOf(const Lines& patterns) {
  GroupTable table;
  table.groupCount = static_cast<float>(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    table.entries[i + 1].pattern = patterns[i];
  }
  return table;
}

// A verdict in short: H held, S searched, G<n> decided for group n, M
// decided for the mail file, D to the destination, E ends the message, R
// retained at its end.
std::string shortly(const LineVerdict& verdict) {
  std::string text;
  // H and D exclude each other: a held line reaches its destination by the later copy, even when
  // it decides the message.
  if (verdict.held) text += 'H';
  if (verdict.searched) text += 'S';
  if (verdict.decision == Decision::Group) {
    text += 'G' + std::to_string(verdict.group);
  }
  if (verdict.decision == Decision::MailFile) text += 'M';
  if (verdict.toDestination) text += 'D';
  if (verdict.endsMessage) text += 'E';
  if (verdict.retained) text += 'R';
  return text;
}

// `decision` keeps its state between calls, so a message may be fed in several parts.
Lines verdictsOf(SortingDecision& decision, const Lines& lines) {
  Lines verdicts;
  for (const std::string& line : lines) {
    verdicts.push_back(shortly(decision.line(line)));
  }
  return verdicts;
}

TEST(SortingDecisionTest, DecidesEachMessageOnTheLineTheRulesSay) {
  // "+OK" counts as a header line, hence its S. In the "body" case "body text" holds the pattern
  // but is no header line, so it is held unsearched, and "B: body" comes after the decision, so it
  // is only sent on. A "." right after header lines ends the header block and the message at once:
  // HME, without R, as the message was decided first.
  const struct {
    const char* what;
    Lines patterns;
    Lines lines;
    Lines verdicts;
  } cases[] = {
      {"a header line holding a pattern decides for its group",
       {"zz", "alice"},
       {"+OK", "From: alice", "To: zz", "", "body", "."},
       {"HS", "HSG2", "D", "D", "D", "DE"}},
      {"the end of the header block decides for the mail file",
       {"alice"},
       {"+OK", "From: bob", "", "From: alice", "."},
       {"HS", "HS", "HM", "D", "DE"}},
      {"only the header lines of an undecided message are matched",
       {"body"},
       {"body text", "+OK", "A: body", "B: body", "."},
       {"H", "HS", "HSG1", "D", "DE"}},
      {"header lines straight into the dot: decided there, not retained",
       {},
       {"+OK", "A: 1", "."},
       {"HS", "HS", "HME"}},
      {"lines before the first header line are held undecided",
       {},
       {"text", "x", "."},
       {"H", "H", "HER"}},
      {"a message lacking its dot runs on into the next",
       {"alice"},
       {"+OK", "From: alice", "", "x .", "+OK", "From: bob", "."},
       {"HS", "HSG1", "D", "D", "D", "D", "DE"}},
      {"after its dot a message begins outside any header block",
       {},
       {"+OK", "A: 1", "", ".", "body", "."},
       {"HS", "HS", "HM", "DE", "H", "HER"}},
  };
  for (const auto& c : cases) {
    // Declared before the unit, which keeps a reference to it and so must be destroyed first.
    const GroupMatcher matcher(tableOf(c.patterns));
    SortingDecision decision(matcher);
    EXPECT_EQ(verdictsOf(decision, c.lines), c.verdicts) << c.what;
  }
}

TEST(SortingDecisionTest, MatchesAndSendsOnTheRewrittenCc) {
  // The pattern is in capitals, so it can be found only in the rewritten line, not in "Cc: alice"
  // as fed.
  const GroupMatcher matcher(tableOf({"CC: ali"}));
  SortingDecision decision(matcher);
  const LineVerdict decided = decision.line("Cc: alice");
  EXPECT_EQ(shortly(decided), "HSG1");
  // Checked before the next line is fed, as the view may point into text that the unit then
  // overwrites.
  EXPECT_EQ(decided.text, "CC: alice");
  // The message is decided by now, so this line is not searched, but the rewrite still applies to
  // what is sent.
  const LineVerdict sent = decision.line("Cc: more");
  EXPECT_EQ(shortly(sent), "D");
  EXPECT_EQ(sent.text, "CC: more");
  EXPECT_EQ(decision.line("plain").text, "plain");
}

TEST(SortingDecisionTest, KnowsWhenTheInputEndsInAnUndecidedMessage) {
  const GroupMatcher matcher(tableOf({"alice"}));
  SortingDecision decision(matcher);
  EXPECT_FALSE(decision.holdsUndecidedLines());
  verdictsOf(decision, {"+OK", "From: carol"});
  EXPECT_TRUE(decision.holdsUndecidedLines());
  // The empty line decides for the mail file and the "." then clears the state.
  verdictsOf(decision, {"", "."});
  EXPECT_FALSE(decision.holdsUndecidedLines());
  verdictsOf(decision, {"+OK", "From: alice"});
  EXPECT_FALSE(decision.holdsUndecidedLines());  // decided, lines copied
}

// The rest of a decided message copied in one span leaves the unit where
// feeding its lines one by one does.
TEST(SortingDecisionTest, ADecidedMessageEndedInOneSpan) {
  const GroupMatcher matcher(tableOf({"alice"}));
  const Lines head = {"+OK", "From: alice"};
  const Lines rest = {"To: x", "", "Body: y", "."};
  // "text" comes first on purpose: a header block left open would give HM for it, and a message
  // still decided would give D, instead of H.
  const Lines next = {"text", "+OK", "From: bob", "", "."};
  SortingDecision fed(matcher);
  verdictsOf(fed, head);
  verdictsOf(fed, rest);
  SortingDecision spanned(matcher);
  verdictsOf(spanned, head);
  // endDecidedMessage is meant for a decided message only, so the test stops here if the head did
  // not decide it.
  ASSERT_TRUE(spanned.decided());
  spanned.endDecidedMessage();
  EXPECT_EQ(spanned.decided(), fed.decided());
  EXPECT_EQ(spanned.inHeaderBlock(), fed.inHeaderBlock());
  EXPECT_EQ(spanned.holdsUndecidedLines(), fed.holdsUndecidedLines());
  EXPECT_EQ(verdictsOf(spanned, next), verdictsOf(fed, next));
}

}  // namespace
}  // namespace grpsift
