#include "mail/header_unfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace grpsift {
namespace {

using Lines = std::vector<std::string>;

// The unfolding rule fed the lines of `input` as it asks for them, the input
// ending after the last. The lines fed stay where they are, so each line
// given back can be told to be a view of one of them or a text built. With
// `pastTheUnit`, the lines that the unit says pass as they stand are taken
// past it, as the preview takes them.
struct Unfolded {
  Lines lines;
  Lines built;  // the lines given back that are no view of a line fed
  bool endOfInputMet = false;
};

Unfolded unfold(const Lines& input, bool pastTheUnit = false) {
  using Need = HeaderUnfolder::Need;
  HeaderUnfolder unfolder;
  Unfolded result;
  std::size_t next = 0;
  while (unfolder.need() != Need::Nothing) {
    HeaderUnfolder::Output output;
    const bool more = next + 1 < input.size();
    if (pastTheUnit && more && unfolder.need() == Need::CurrentLine &&
        unfolder.passesAsItStands(input[next])) {
      output.lines[output.count++] = input[next++];
    } else if (pastTheUnit && more && unfolder.need() == Need::LookAheadLine &&
               unfolder.passesAsLookAhead(input[next])) {
      output = unfolder.passLookAheadLine(input[next++]);
    } else if (pastTheUnit && more && unfolder.need() == Need::CurrentLine &&
               unfolder.passesAsHeaderLine(input[next])) {
      unfolder.passHeaderLine(input[next++]);
    } else if (pastTheUnit && next < input.size() &&
               unfolder.passesAsEmptyLine(input[next])) {
      output = unfolder.passEmptyLine(input[next++]);
    } else if (unfolder.need() == Need::EndTest) {
      output = unfolder.endTest(next == input.size());
    } else if (next == input.size()) {
      output = unfolder.endOfInput();
      result.endOfInputMet = true;
    } else if (unfolder.need() == Need::CurrentLine) {
      output = unfolder.currentLine(input[next++]);
    } else {
      output = unfolder.lookAheadLine(input[next++]);
    }
    for (std::size_t i = 0; i < output.count; ++i) {
      const std::string_view line = output.lines[i];
      result.lines.emplace_back(line);
      bool view = false;
      for (const std::string& fed : input) {
        view = view || (line.data() >= fed.data() &&
                        line.data() + line.size() <= fed.data() + fed.size());
      }
      if (!view && !line.empty()) result.built.emplace_back(line);
    }
  }
  return result;
}

TEST(HeaderUnfolderTest, GivesBackUnchangedLinesAsViewsAndBuildsTheRest) {
  const struct {
    const char* what;
    Lines input;
    Lines output;
    Lines built;
    bool endOfInputMet;
  } cases[] = {
      {"a folded header is joined; every other line is a view",
       {"+OK", "Subject: a", "  b  ", "\tc", "   ", "body  ", "."},
       {"+OK", "Subject: a b \tc", "", "body", "."},
       {"Subject: a b \tc"},
       false},
      {"Cc: as current and as look-ahead line is built as CC:",
       {"Cc: a", " Cc: b", "x", "Cc: c"},
       {"CC: a", "CC: b x", "CC: c"},
       {"CC: a", "CC: b x", "CC: c"},
       false},
      {"the last line read as a current line is written untested",
       {"A: 1", "", "Cc: z  "},
       {"A: 1", "", "Cc: z"},
       {},
       false},
      {"a message's end stops the absorbing, one after blanks is text",
       {"note:x", " .", ".  ", "+OK"},
       {"note:x .", ".", "+OK"},
       {"note:x ."},
       false},
      {"the input ends while absorbing",
       {"A: x", " y"},
       {"A: x y"},
       {"A: x y"},
       true},
      {"header lines after a folded one and a built one, and body lines",
       {"+OK 1", "A: 1", " a", "B: 2", "Cc: 3", "D: 4", "", "body", "x:y", "."},
       {"+OK 1", "A: 1 a", "B: 2", "CC: 3", "D: 4", "", "body", "x:y", "."},
       {"A: 1 a", "CC: 3"},
       false},
      {"header blocks opened by a header line and ended by an empty one",
       {"+OK 1", "A: 1", "", "b", ".", "Cc: 2", "B: 2", " c", "", "d", ".",
        "C: 3", "", "+OK 4", ""},
       {"+OK 1", "A: 1", "", "b", ".", "CC: 2", "B: 2 c", "", "d", ".", "C: 3",
        "", "+OK 4", ""},
       {"CC: 2", "B: 2 c"},
       true},
      {"the input ends after an empty look-ahead line",
       {"A: x", ""},
       {"A: x", ""},
       {},
       true},
  };
  for (const auto& c : cases) {
    for (bool pastTheUnit : {false, true}) {
      const Unfolded result = unfold(c.input, pastTheUnit);
      EXPECT_EQ(result.lines, c.output) << c.what << ", " << pastTheUnit;
      EXPECT_EQ(result.built, c.built) << c.what << ", " << pastTheUnit;
      EXPECT_EQ(result.endOfInputMet, c.endOfInputMet)
          << c.what << ", " << pastTheUnit;
    }
  }
}

// The pass shows the read position after a look-ahead line only when it
// follows a join.
TEST(HeaderUnfolderTest, TellsWhetherTheCurrentLineHasJoined) {
  HeaderUnfolder unfolder;
  unfolder.currentLine("A: 1");
  unfolder.endTest(false);
  EXPECT_FALSE(unfolder.hasJoined());
  unfolder.lookAheadLine(" more");
  EXPECT_TRUE(unfolder.hasJoined());
  unfolder.lookAheadLine("B: 2");
  EXPECT_FALSE(unfolder.hasJoined());
}

}  // namespace
}  // namespace grpsift
