#include "mail/header_unfolding_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/mail_world_for_test.h"

namespace grpsift {
namespace {

// Expected only where the pass reads without asking for the end first: for a look-ahead line, or
// for a current line after an empty look-ahead. Input whose last line becomes the current line
// ends without a report.
const std::string kEnd = "62 mail file cleanup - aft lof";

struct UnfoldCase {
  const char* what;
  std::string mail;
  std::string unfolded;
  // In the order reported; empty means that no step failed.
  std::vector<std::string> reports;
};

class HeaderUnfoldingPassTest : public ::testing::Test {
 protected:
  // Unfolds `mail` in a fresh world whose channels move bytes through
  // buffers of `bufferSize`; the result is world_->read("mail.dlu").
  MailWorld& unfold(const std::string& mail,
                    std::size_t bufferSize = kChannelBufferSize) {
    world_ = std::make_unique<MailWorld>(bufferSize);
    world_->put("mail.dlu", mail);
    world_->unfold();
    return *world_;
  }

  // Fault tests fill this themselves, since unfold() leaves no gap between put() and the run in
  // which to set a fault.
  std::unique_ptr<MailWorld> world_;
};

TEST_F(HeaderUnfoldingPassTest, JoinsEachHeaderWithItsContinuations) {
  const UnfoldCase cases[] = {
      {"blank and tab continuations",
       "+OK\r\nSubject: a\r\n  b  \r\n\tc\r\n\r\nbody\r\n.\r\n",
       "+OK\r\nSubject: a b \tc\r\n\r\nbody\r\n.\r\n",
       {}},
      {"a continuation that passes the header test stands alone",
       "+OK\r\nTo: x\r\n  Reply:y\r\n z\r\n\r\n.\r\n",
       "+OK\r\nTo: x\r\nReply:y z\r\n\r\n.\r\n",
       {}},
      {"a blank-only line ends the absorbing as an empty line",
       "+OK\r\nA: 1\r\n   \r\nbody\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nbody\r\n.\r\n",
       {}},
      {"trailing blanks go, a current line keeps its leading ones",
       "+OK  \r\nA: 1\r\n\r\n  body  \r\n.  \r\n",
       "+OK\r\nA: 1\r\n\r\n  body\r\n.\r\n",
       {}},
      {"the +OK line absorbs a non-header line after it",
       "+OK 12 octets\r\nfolded\r\nA: 1\r\n\r\n.\r\n",
       "+OK 12 octets folded\r\nA: 1\r\n\r\n.\r\n",
       {}},
      {"Cc: is rewritten, except on the last line read as current",
       "Cc: a\r\n\r\nCc: b\r\n",
       "CC: a\r\n\r\nCc: b\r\n",
       {}},
      {"a look-ahead Cc: is rewritten",
       "To: a\r\n Cc: b\r\n",
       "To: a\r\nCC: b\r\n",
       {}},
      // Header lines that stand as they are written pass without the rule,
      // a "Cc:" made "CC:" in the read buffer; the others take its steps.
      {"a header block of Cc: lines, each rewritten",
       "+OK\r\nTo: a\r\nCc: b\r\nCc: c\r\nCC: d\r\nFrom: e\r\n\r\n.\r\n",
       "+OK\r\nTo: a\r\nCC: b\r\nCC: c\r\nCC: d\r\nFrom: e\r\n\r\n.\r\n",
       {}},
      {"Cc: lines after a folded line, with blanks, and folded themselves",
       "+OK\r\nTo: a\r\n  b\r\nCc: c  \r\nCc: d\r\n   e\r\n\tf\r\nCc: g\r\n"
       "\r\n.\r\n",
       "+OK\r\nTo: a b\r\nCC: c\r\nCC: d e \tf\r\nCC: g\r\n\r\n.\r\n",
       {}},
      {"a Cc: line ended by a CR alone",
       "To: a\r\nCc: b\rCc: c\r\n\r\n",
       "To: a\r\nCC: b\r\nCC: c\r\n\r\n",
       {kEnd}},
      {"a look-ahead Cc: line at the end of the input",
       "To: a\r\nCc: b",
       "To: a\r\nCC: b\r\n",
       {}},
      {"header lines with trailing blanks among others",
       "+OK\r\nA: 1\r\nB: 2  \r\nC: 3\r\nD:4 \r\n\r\n.\r\n",
       "+OK\r\nA: 1\r\nB: 2\r\nC: 3\r\nD:4\r\n\r\n.\r\n",
       {}},
      {"a body line with a colon absorbs up to the empty line",
       "+OK\r\nA: 1\r\n\r\nsee:this\r\nmore text\r\n\r\nend\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nsee:this more text\r\n\r\nend\r\n.\r\n",
       {}},
      {"a message's end is not absorbed, also with blanks behind it",
       "+OK\r\nA: 1\r\n\r\nnote:x\r\n.  \r\n+OK\r\nB: 2\r\n\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nnote:x\r\n.\r\n+OK\r\nB: 2\r\n\r\n.\r\n",
       {}},
      {"the last message's end is not absorbed",
       "+OK\r\nA: 1\r\n\r\nnote:x\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nnote:x\r\n.\r\n",
       {}},
      {"a dot after blanks is text",
       "+OK\r\nA: 1\r\n\r\nnote:x\r\n .\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nnote:x .\r\n.\r\n",
       {}},
      // Body lines pass a run at a time; the line that ends a run is judged
      // by its shape.
      {"a body line with a colon after a blank passes as it stands",
       "+OK\r\nA: 1\r\n\r\nline one\r\nline two\r\nsee this: ok\r\nfour\r\n"
       ".\r\n",
       "+OK\r\nA: 1\r\n\r\nline one\r\nline two\r\nsee this: ok\r\nfour\r\n"
       ".\r\n",
       {}},
      {"body lines beginning with + or holding an LF before + pass",
       "+OK\r\nA: 1\r\n\r\nplain\r\n+plus line\r\nx\n+y\r\nlast\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nplain\r\n+plus line\r\nx\n+y\r\nlast\r\n.\r\n",
       {}},
      {"a body line beginning +OK ends a run and absorbs",
       "+OK\r\nA: 1\r\n\r\nplain\r\n+OK here\r\nnext\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\nplain\r\n+OK here next\r\n.\r\n",
       {}},
      {"trailing blanks within a run of body lines go",
       "+OK\r\nA: 1\r\n\r\none\r\ntwo  \r\nthree\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\none\r\ntwo\r\nthree\r\n.\r\n",
       {}},
      {"a CR without LF within a run of body lines ends a line",
       "+OK\r\nA: 1\r\n\r\none\r\ntw\ro\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\none\r\ntw\r\no\r\n.\r\n",
       {}},
      {"a run of body lines ends at a header line, which absorbs",
       "+OK\r\nA: 1\r\n\r\none\r\nlonger than sixteen bytes\r\nNote:x\r\n"
       "folded\r\n\r\n.\r\n",
       "+OK\r\nA: 1\r\n\r\none\r\nlonger than sixteen bytes\r\nNote:x "
       "folded\r\n\r\n.\r\n",
       {}},
      // Most messages pass in one loop: a header line after a message's
      // end opens a block, an empty line ends it.
      {"a Cc: line after a message's end, and an empty line after a fold",
       "+OK 1\r\nA: 1\r\n\r\nx\r\n.\r\nCc: b\r\nB: 2\r\n  folded\r\n\r\n"
       "y\r\n.\r\n+OK 2\r\n\r\n.\r\n",
       "+OK 1\r\nA: 1\r\n\r\nx\r\n.\r\nCC: b\r\nB: 2 folded\r\n\r\n"
       "y\r\n.\r\n+OK 2\r\n\r\n.\r\n",
       {}},
      // Folded lines, and the header lines after them, pass without the
      // rule too; the blank that joins a line after a tab is made of the
      // line end before it.
      {"folded headers one after another, by tabs and blanks",
       "+OK\r\nReceived: a\r\n\tb\r\n  c\r\nReceived: d\r\n\te  \r\nX: f\r\n"
       " g\r\n\th\r\n\r\nbody\r\n.\r\n",
       "+OK\r\nReceived: a \tb c\r\nReceived: d \te\r\nX: f g \th\r\n\r\n"
       "body\r\n.\r\n",
       {}},
      {"a tab continuation after a CR alone",
       "+OK\r\nA: x\r\tb\r\n\r\n.\r\n",
       "+OK\r\nA: x \tb\r\n\r\n.\r\n",
       {}},
      {"an input of one line", "Cc: only   ", "Cc: only\r\n", {}},
      {"the input ends while absorbing", "A: x\r\n y", "A: x y\r\n", {kEnd}},
      // With its line end it fills a buffer of 16: there is no room to keep
      // it in the buffer while the end test reads on.
      {"a header line that fills the buffer, tested for the end",
       "Subject: 12345\r\n more\r\n",
       "Subject: 12345 more\r\n",
       {kEnd}},
      {"the input ends after an empty look-ahead",
       "A: x\r\n\r\n",
       "A: x\r\n\r\n",
       {kEnd}},
  };
  // Through buffers of every size: also where each line is longer than the
  // buffer, so that it is described in pieces and read again to be copied.
  for (std::size_t bufferSize :
       {kChannelBufferSize, std::size_t{3}, std::size_t{4}, std::size_t{5},
        std::size_t{16}}) {
    for (const UnfoldCase& c : cases) {
      const std::string what =
          std::string(c.what) + ", buffers of " + std::to_string(bufferSize);
      MailWorld& world = unfold(c.mail, bufferSize);
      EXPECT_EQ(world.read("mail.dlu"), c.unfolded) << what;
      EXPECT_EQ(world.read("mail.$$$"), kMissing) << what;
      EXPECT_EQ(world.handler.reports, c.reports) << what;
    }
  }
}

TEST_F(HeaderUnfoldingPassTest, KeepsEveryByteOfLongLinesAndJoins) {
  // Text past 32,767 characters, 0 bytes and an inner 0x1A are all mail.
  const std::string a(20000, 'a');
  const std::string b(20000, 'b');
  const std::string odd("zero\0byte \x1A mark\r\n", 18);
  const std::string line(40000, 'x');
  // Longer than the buffers too: such a line is never held whole.
  for (std::size_t bufferSize : {kChannelBufferSize, std::size_t{4096}}) {
    MailWorld& world = unfold("Subject: " + a + "\r\n " + b + "   \r\n\r\n" +
                                  odd + line + "\r\n.\r\n",
                              bufferSize);
    EXPECT_EQ(world.read("mail.dlu"),
              "Subject: " + a + " " + b + "\r\n\r\n" + odd + line + "\r\n.\r\n")
        << bufferSize;
    EXPECT_EQ(world.handler.reports, std::vector<std::string>{}) << bufferSize;
  }
}

TEST_F(HeaderUnfoldingPassTest, AFailedWriteLeavesTheMailFileAsItWas) {
  const std::string mail = "+OK\r\nSubject: a\r\n b\r\n\r\n.\r\n";
  world_ = std::make_unique<MailWorld>();
  world_->put("mail.dlu", mail);
  world_->faults.setPartialWrites(true);
  world_->faults.failAt(1, 61,
                        platform::operations({platform::Operation::Write}));
  world_->unfold();
  EXPECT_EQ(world_->read("mail.dlu"), mail);
  EXPECT_NE(world_->read("mail.$$$"), kMissing);
  // Exactly one report: whether the write fails in a line step or only when buffered bytes are
  // passed on at the close, the pass skips both the delete and the rename.
  EXPECT_EQ(world_->handler.reports,
            std::vector<std::string>{"61 mail file cleanup - aft lof"});
}

// Every file operation of the pass failing in turn, with a read error or a
// full disk: the mail file is either as it was or wholly unfolded (or, when
// only the rename failed, the unfolded mail waits in "mail.$$$").
TEST_F(HeaderUnfoldingPassTest, NoSingleFailureLosesMail) {
  // Long body lines, so that the input spans several blocks of the
  // channels' buffers and reads and writes fail in its middle too.
  std::string mail;
  std::string unfolded;
  const std::string body(9000, 'b');
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    mail += "+OK\r\nSubject: " + n + "\r\n  folded " + n + "\r\n\r\n" + body +
            "\r\n.\r\n";
    unfolded += "+OK\r\nSubject: " + n + " folded " + n + "\r\n\r\n" + body +
                "\r\n.\r\n";
  }
  // A run without faults comes first: it proves the expected text and counts the operations, which
  // gives the loops below their upper bound.
  unfold(mail);
  ASSERT_EQ(world_->read("mail.dlu"), unfolded);
  const std::uint64_t count = world_->faults.operationCount();
  for (int code : {57, 61}) {
    for (std::uint64_t k = 1; k <= count; ++k) {
      world_ = std::make_unique<MailWorld>();
      // put() writes to the fake file system directly, past the fault layer, so it uses up none of
      // the k operations.
      world_->put("mail.dlu", mail);
      world_->faults.setPartialWrites(true);
      world_->faults.failAt(k, code);
      world_->unfold();
      const std::string now = world_->read("mail.dlu");
      // "mail.dlu" is deleted only after every write and both closes succeeded, so once it is gone
      // "mail.$$$" must be complete.
      if (now == kMissing) {
        EXPECT_EQ(world_->read("mail.$$$"), unfolded) << code << " at " << k;
      } else {
        // Either text is accepted, as it depends on where k falls; a partly unfolded file would
        // equal neither.
        EXPECT_TRUE(now == mail || now == unfolded)
            << code << " at " << k << "\n"
            << world_->faults.logText();
      }
    }
  }
}

// Found by fuzzing: a mail file holding only its end mark has no line to
// write, so nothing noticed that "mail.$$$" had failed to open, and the pass
// deleted "mail.dlu" with nothing to rename in its place.
TEST_F(HeaderUnfoldingPassTest, NoNewFileLeavesAMailFileWithoutLinesAsItWas) {
  world_ = std::make_unique<MailWorld>();
  world_->put("mail.dlu", "\x1a\x1a");
  world_->faults.failAt(2, 67, platform::kOpenOperations);
  world_->unfold();
  EXPECT_EQ(world_->read("mail.dlu"), "\x1a\x1a");
  EXPECT_EQ(world_->read("mail.$$$"), kMissing);
  EXPECT_EQ(world_->handler.reports,
            (std::vector<std::string>{"67 mail file cleanup - aft lof", kEnd,
                                      "52 mail file cleanup - aft lof"}));
}

}  // namespace
}  // namespace grpsift
