/*
 * Tests splitMessages, checkNoLoss and countMail on tiny mails built in memory. The checks are
 * given the messages that went in, the group files as they were before, and the mail file,
 * leftover and group files as a run left them. checkNoLoss answers with one complaint as text,
 * empty when every message is accounted for, while countMail gives totals. Short constant messages
 * serve as building blocks, so each expected number or offset follows from their contents.
 */
#include "mail/no_loss_invariant.h"

#include <gtest/gtest.h>

namespace grpsift::testing {
namespace {

// kA and kB are 19 bytes each, "." line included, so offsets in the expected texts can be worked
// out by hand.
const std::string kA = "+OK\r\nA: 1\r\n\r\na\r\n.\r\n";
const std::string kB = "+OK\r\nB: 2\r\n\r\nb\r\n.\r\n";
// In the table below this is what a group file held before the run; no case there has it as input.
const std::string kOld = "+OK\r\nOld: 0\r\n\r\no\r\n.\r\n";

// Pieces keep their "." line and line ends, so joining them gives the input back.
TEST(NoLossInvariantTest, SplitsAtEveryDotLineAndKeepsATrailingRest) {
  EXPECT_EQ(splitMessages(kA + kB + "tail\r\nend"),
            (std::vector<std::string>{kA, kB, "tail\r\nend"}));
  EXPECT_EQ(splitMessages("x\r\n."), (std::vector<std::string>{"x\r\n."}));
  // Neither a blank before the dot nor text behind it makes a "." line; a split at either would
  // give two pieces here.
  EXPECT_EQ(splitMessages(" .\r\n.x\r\n"),
            (std::vector<std::string>{" .\r\n.x\r\n"}));
}

struct Case {
  const char* name;
  std::vector<std::string> input;
  std::string mail;
  // Goes with `leftover`, which is empty wherever this is false.
  bool leftBeside;
  std::string leftover;
  // Group file name to content; the files in `before` need not be in `after`, which is how a
  // vanished file is told.
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  NoLossRules rules;
  // The whole complaint, empty for a pass; messages in it count from 1 in input order.
  std::string expected;
};

TEST(NoLossInvariantTest, TellsEveryWayOfLosingMail) {
  // The first 12 bytes end between the CR and LF of the empty line, so the part holds no "." line
  // and cannot pass for a message.
  const std::string kHalf = kB.substr(0, 12);
  // Copies are counted, not just looked for: kA twice in the input needs two copies, in whichever
  // files. A copy in the leftover saves a message from being lost but makes no duplicate, as
  // "untouched" shows. A part is excused only by partialLastAppend, only at the end of a group
  // file and only if it begins an input message: kHalf + kA fails since it reads as one unknown
  // message. Trailing \x1a bytes of the old content may go.
  const Case kCases[] = {
      {"untouched", {kA, kB}, kA + kB, true, kA, {}, {}, {}, ""},
      {"sorted",
       {kA, kB},
       kA,
       false,
       "",
       {{"g", kOld}},
       {{"g", kOld + kB}},
       {},
       ""},
      {"lost", {kA, kB}, kA, false, "", {}, {}, {}, "message 2 was lost"},
      {"only in a partial leftover", {kA, kB}, kA, true, kB, {}, {}, {}, ""},
      {"one of two equal messages lost",
       {kA, kA},
       kA,
       false,
       "",
       {},
       {},
       {},
       "message 1 was lost"},
      {"equal messages in mail file and group",
       {kA, kA},
       kA,
       false,
       "",
       {},
       {{"g", kA}},
       {},
       ""},
      {"inside a line is no copy",
       {kA},
       "x" + kA,
       false,
       "",
       {},
       {},
       {},
       "message 1 was lost"},
      {"partial append",
       {kA, kB},
       kA + kB,
       false,
       "",
       {},
       {{"g", kHalf}},
       {},
       "group file g holds a partial or unknown message at 0"},
      {"partial append after a kill",
       {kA, kB},
       kA + kB,
       false,
       "",
       {},
       {{"g", kA + kHalf}},
       {.partialLastAppend = true, .duplicates = true},
       ""},
      {"twice: in the mail file and a group file",
       {kA, kB},
       kA + kB,
       false,
       "",
       {},
       {{"g", kA}},
       {},
       "message 1 is there 2 times"},
      {"twice in one group file",
       {kA, kB},
       kB,
       false,
       "",
       {},
       {{"g", kA + kA}},
       {},
       "message 1 is there 2 times"},
      {"twice, where a run may leave it so",
       {kA, kB},
       kA + kB,
       false,
       "",
       {},
       {{"g", kA}},
       {.duplicates = true},
       ""},
      {"the next append glued to a part left by a kill",
       {kA, kB},
       kB,
       false,
       "",
       {},
       {{"g", kHalf + kA}},
       {.partialLastAppend = true},
       "group file g holds a partial or unknown message at 0"},
      {"unknown text after a kill",
       {kA},
       kA,
       false,
       "",
       {},
       {{"g", "junk"}},
       {.partialLastAppend = true},
       "group file g holds a partial or unknown message at 0"},
      {"old content lost",
       {kA},
       kA,
       false,
       "",
       {{"g", kOld}},
       {{"g", kA}},
       {},
       "group file g lost what it held before"},
      {"group file vanished",
       {kA},
       kA,
       false,
       "",
       {{"g", kOld}},
       {},
       {},
       "group file g vanished"},
      {"end marks written over",
       {kA},
       "",
       false,
       "",
       {{"g", kOld + "\x1a\x1a"}},
       {{"g", kOld + kA}},
       {},
       ""},
      {"end marks cut back",
       {kA},
       kA,
       false,
       "",
       {{"g", kOld + "\x1a"}},
       {{"g", kOld}},
       {},
       ""},
      {"unterminated last line rewritten",
       {kA, "x\r\n."},
       kA + "x\r\n.\r\n",
       false,
       "",
       {},
       {},
       {},
       ""},
      {"unterminated last line kept",
       {kA, "x\r\n."},
       kA + "x\r\n.",
       false,
       "",
       {},
       {},
       {},
       ""},
  };
  for (const Case& each : kCases) {
    std::vector<std::vector<std::string>> forms;
    // Each message gets a single accepted form, its own bytes.
    for (const std::string& message : each.input) forms.push_back({message});
    MailFiles files{each.mail, each.leftBeside, each.leftover, each.after};
    EXPECT_EQ(checkNoLoss(forms, each.before, files, each.rules), each.expected)
        << each.name;
  }
}

TEST(NoLossInvariantTest, CountsWhatIsMissingTwiceOrInPieces) {
  const std::string kHalf = kB.substr(0, 12);
  // kA in the mail file and twice in g, kB in pieces only, kOld lost.
  MailFiles files{kA, false, "", {{"g", kA + kA + kHalf + kA + kHalf}}};
  // g splits into kA, kA, kHalf + kA, and kHalf. With the mail file that makes three whole copies
  // of kA, two of them too many; the last two pieces are the fragments, and the first of these
  // starts at 2 * 19 = 38.
  const MailCount count =
      countMail({{kA}, {kB}, {kOld}}, {}, files, {.partialLastAppend = true});
  EXPECT_EQ(count.lost, 2u);
  EXPECT_EQ(count.duplicates, 2u);
  EXPECT_EQ(count.fragments, 2u);
  EXPECT_EQ(count.broken,
            "group file g holds a partial or unknown message at " +
                std::to_string(2 * kA.size()));
}

// A message may be given in several forms, and a copy in one of them is enough. Two equal messages
// are matched by two unfolded copies.
TEST(NoLossInvariantTest, AcceptsTheUnfoldedForm) {
  const std::string folded = "+OK\r\nS: a\r\n  b\r\n\r\n.\r\n";
  const std::string unfolded = "+OK\r\nS: a b\r\n\r\n.\r\n";
  MailFiles files{unfolded, false, "", {{"g", unfolded}}};
  EXPECT_EQ(checkNoLoss({{folded, unfolded}, {folded, unfolded}}, {}, files),
            "");
  // These 9 bytes, up to "S: a", begin both forms, yet are reported, as the default rules excuse
  // no partial append.
  files.groupFiles["g"] = unfolded.substr(0, 9);
  EXPECT_EQ(checkNoLoss({{folded, unfolded}}, {}, files),
            "group file g holds a partial or unknown message at 0");
}

}  // namespace
}  // namespace grpsift::testing
