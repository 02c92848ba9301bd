/*
 * Runs the preview over files held in a FakePlatform and compares its list, warnings and exit
 * status with the expected text. The preview sees those files through a ReadOnlyPlatform, while
 * its two outputs are opened on the fake directly, because they have to be written. Text sent to
 * the devices "out" and "err" adds up over several previews, so a test that loops on one fake
 * empties the device or remembers its size first. The cases go from plain lists through odd
 * configurations and mail shapes to lines across the read buffer's edge, failing reads, the
 * console and a signal.
 */
#include "preview/preview.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "platform/read_only_platform.h"
#include "textio/buffer_pool.h"

namespace grpsift {
namespace {

// Two messages of 71 and 43 bytes, counted with their CR LF line ends and closing "." lines. The
// summary expected below adds them up to 114 bytes, so a change to this text changes that number
// too. Only the first subject holds [URGENT], and neither message has a Message-ID line, which
// leaves the last column of their rows empty.
constexpr std::string_view kMail =
    "+OK\r\nFrom: Ann <ann@example.org>\r\nSubject: [URGENT] door\r\n\r\n"
    "fix it\r\n.\r\n"
    "+OK\r\nFrom: Bert\r\nSubject: lunch\r\n\r\nyes\r\n.\r\n";

class PreviewTest : public ::testing::Test {
 protected:
  // mail.dlu is there from the start but grpsift.cfg is not: a test that wants groups writes its
  // own, and one that writes none gets the reports of a missing file.
  PreviewTest() {
    base_.makeDevice("out");
    base_.makeDevice("err");
    base_.writeFile("mail.dlu", std::string(kMail));
  }

  // Opens both outputs anew for each call, on base_ because platform_ is read-only. What earlier
  // calls wrote stays in the devices.
  int preview(std::string_view tail) {
    auto out = base_.openFile("out", platform::FileAccess::Write);
    auto err = base_.openFile("err", platform::FileAccess::Write);
    return runPreview(platform_, tail, *out.value, *err.value);
  }
  std::string output() const { return base_.readFile("out"); }
  std::string errors() const { return base_.readFile("err"); }

  // Declared before platform_, because members are built in the order of their declaration and
  // platform_ is handed this one; it is also destroyed after it.
  platform::FakePlatform base_;
  platform::ReadOnlyPlatform platform_{base_};
};

TEST_F(PreviewTest, WarningsComeFirstEachOnItsLine) {
  // After the count, a group takes two lines, its pattern and its file name. The empty line is
  // therefore group 1's pattern and must stay: without it all.grp would be read as a pattern and
  // the lines after it would shift by one.
  base_.writeFile("grpsift.cfg",
                  "2\r\n\r\nall.grp\r\n[URGENT]\r\nurgent.grp\r\n");
  EXPECT_EQ(preview("DIR[INBOX -PL"), 0);
  // Group 1's empty pattern already matches at "+OK", the first line of both messages, so both go
  // to all.grp and urgent.grp gets none, although message 1 holds [URGENT]. The two equal Code 5
  // lines are both expected: equal reports are not merged into one.
  EXPECT_EQ(
      output(),
      "warning: the run reports Code  5 Illegal function call\n"
      "warning: the run reports Code  5 Illegal function call\n"
      "warning: dir[ has no ] after it: mail.dlu is taken from the current "
      "directory\n"
      "warning: group 1: its pattern is empty: it catches every message still "
      "undecided at its first header line\n"
      "warning: group 2 can never catch a message: group 1's pattern is "
      "empty, and the lower group wins\n"
      "\n"
      "     1  Ann <ann@example.org>             [URGENT] door\n"
      "        -> all.grp (group 1), pattern \"\"\n"
      "           +OK\n"
      "     2  Bert                              lunch\n"
      "        -> all.grp (group 1), pattern \"\"\n"
      "           +OK\n"
      "\n"
      "Summary of 2 messages:\n"
      "       2 messages         114 bytes  -> all.grp (group 1)\n"
      "       0 messages           0 bytes  -> urgent.grp (group 2)\n"
      "       0 messages           0 bytes  stay in mail.dlu\n");
  // Without --TSV the warnings belong in the list's own output, ahead of the messages, so the
  // error output stays empty.
  EXPECT_EQ(errors(), "");
}

TEST_F(PreviewTest, TabSeparatedListAloneOnStandardOutput) {
  // No grpsift.cfg: the run reports it and keeps every message.
  EXPECT_EQ(preview("--TSV"), 0);
  // A message that no group takes has its destination given as mail.dlu and its group as 0, with
  // nothing in the matched column. The tabs are written all the same, so a row keeps its five
  // columns.
  EXPECT_EQ(output(),
            "message\tdestination\tgroup\tmatched\tmessage_id\n"
            "1\tmail.dlu\t0\t\t\n"
            "2\tmail.dlu\t0\t\t\n");
  EXPECT_EQ(
      errors(),
      "warning: the run reports Code  53 File not found grpsift.cfg read\n"
      "warning: the run reports Code  52 Bad file name or number "
      "grpsift.cfg read\n");
}

TEST_F(PreviewTest, MailInTheDirectoryOfDir) {
  // The fixture's own mail.dlu, with two messages, still lies in the current directory, so the
  // single row expected below shows that the mail in inbox was read. The configuration comes from
  // the current directory even so. The option names the directory in capitals, which the fake has
  // to match with the small letters here.
  base_.writeFile("grpsift.cfg", "1\r\n[URGENT]\r\nurgent.grp\r\n");
  base_.writeFile("inbox\\mail.dlu", "+OK\r\nSubject: [URGENT]\r\n\r\n.\r\n");
  EXPECT_EQ(preview("DIR[INBOX] --TSV"), 0);
  EXPECT_EQ(output(),
            "message\tdestination\tgroup\tmatched\tmessage_id\n"
            "1\turgent.grp\t1\tSubject: [URGENT]\t\n");
}

// What the run finds before it sorts, and what it then does.
TEST_F(PreviewTest, WhatTheRunFindsBeforeItSorts) {
  struct Case {
    const char* what;
    std::string config;
    std::string mail;  // empty: no mail.dlu, but a mail.$$$ with kMail
    std::vector<std::string> warnings;
    std::string rows;
  };
  // In the first case no group is read, so both messages stay. In the second the list is its
  // heading alone, and the status is still 0, because a warning is no failure. In the third the
  // messages of kMail are read from mail.$$$ and the first goes to urgent.grp as it would from
  // mail.dlu.
  const Case cases[] = {
      {"a configuration of LF line ends gives no group",
       "1\n[URGENT]\nurgent.grp\n",
       std::string(kMail),
       {"warning: the run reports Code  54 Bad file mode grpsift.cfg lines "
        "end in LF only",
        "warning: grpsift.cfg: its lines end in LF only, not CR LF: the run "
        "reads no group from it"},
       "1\tmail.dlu\t0\t\t\n2\tmail.dlu\t0\t\t\n"},
      {"mail of LF line ends is left as it is",
       "1\r\n[URGENT]\r\nurgent.grp\r\n",
       "+OK\nSubject: [URGENT] door\n\n.\n",
       {"warning: mail.dlu: its lines end in LF only, not CR LF: the run "
        "leaves it as it is and sorts nothing"},
       ""},
      {"a mail.$$$ left without its mail.dlu is put back first",
       "1\r\n[URGENT]\r\nurgent.grp\r\n",
       "",
       {"warning: mail.dlu is missing, but mail.$$$ is there: the run puts it "
        "back as mail.dlu first, and this is what it then does"},
       "1\turgent.grp\t1\tSubject: [URGENT] door\t\n2\tmail.dlu\t0\t\t\n"},
  };
  for (const Case& c : cases) {
    // A new fake for each case, because the fixture's base_ already holds a mail.dlu and the case
    // of the mail.$$$ left behind needs it to be missing.
    platform::FakePlatform base;
    base.makeDevice("out");
    base.makeDevice("err");
    base.writeFile("grpsift.cfg", c.config);
    base.writeFile(c.mail.empty() ? "mail.$$$" : "mail.dlu",
                   c.mail.empty() ? std::string(kMail) : c.mail);
    platform::ReadOnlyPlatform readOnly(base);
    auto out = base.openFile("out", platform::FileAccess::Write);
    auto err = base.openFile("err", platform::FileAccess::Write);
    EXPECT_EQ(runPreview(readOnly, "--TSV", *out.value, *err.value), 0)
        << c.what;
    std::string warnings;
    for (const std::string& line : c.warnings) warnings += line + "\n";
    EXPECT_EQ(base.readFile("err"), warnings) << c.what;
    EXPECT_EQ(base.readFile("out"),
              "message\tdestination\tgroup\tmatched\tmessage_id\n" + c.rows)
        << c.what;
  }
}

// What each configuration and mail file makes the run do, said in words
// before the run's own reports where it explains them.
TEST_F(PreviewTest, WarningsSayWhatTheFilesDoToTheRun) {
  const std::string pastEnd =
      "warning: the run reports Code  62 Input past end of file grpsift.cfg "
      "read";
  // 300 groups need 600 lines after the count, but only 4 are there, which fill groups 1 and 2.
  // The last of them, "b.grp", stands in for the missing ones, up to group 251, where the table's
  // room ends; the other 49 groups are lost.
  std::vector<std::string> countTooLarge{
      "warning: grpsift.cfg: the count line reads 300 groups, but the file "
      "holds 5 lines, enough for 2 groups: the run reads each missing line as "
      "the last line there, \"b.grp\", so the patterns and file names of "
      "groups 3 to 251 are \"b.grp\"",
      "warning: grpsift.cfg: the count line asks for 300 groups, but there is "
      "room for 251: groups 252 to 300 catch nothing"};
  // The reports are cut short after 20, and a last line counts the rest: 20 written out and 674
  // counted make 694.
  countTooLarge.insert(countTooLarge.end(), 20, pastEnd);
  countTooLarge.push_back("warning: and 674 more reports");

  struct Case {
    const char* what;
    std::string config;
    std::string mail;
    std::vector<std::string> warnings;
  };
  const std::string download(kMail);
  // Literals are split after a hex escape when the next character is itself a hex digit, such as 1
  // or A, which would otherwise be taken into the escape. The UTF-16 text gives its length of 8,
  // because its NUL bytes would end it early. A report is expected for each missing line: 3 groups
  // need 6 lines after the count, 3 are there, so 3 reports follow. In the last mail cases the
  // number of messages follows the "." lines, not the "+OK" lines: two such lines make 2 messages,
  // none makes 1.
  const Case cases[] = {
      {"a UTF-8 mark before the count",
       "\xEF\xBB\xBF"
       "1\r\n[URGENT]\r\nurgent.grp\r\n",
       download,
       {"warning: grpsift.cfg: line 1 begins with a UTF-8 byte-order mark (the "
        "bytes EF BB BF), which the run reads as part of the line: the count "
        "line reads 0 groups, so the 2 lines after it are never read; save it "
        "without the mark, as plain text"}},
      {"a file saved as UTF-16",
       std::string("\xFF\xFE"
                   "1\0\r\0\n\0",
                   8),
       download,
       {"warning: grpsift.cfg: line 1 begins with a UTF-16 byte-order mark "
        "(the "
        "bytes FF FE): the file is UTF-16 text, two bytes to a character, and "
        "the run reads it byte by byte: the count line reads 0 groups, so the "
        "line after it is never read; save it without the mark, as plain "
        "text"}},
      {"marks before a pattern and a file name",
       "2\r\n[URGENT]\r\nurgent.grp\r\n \xEF\xBB\xBF"
       "Ann\r\n\xFE\xFF"
       "ann.grp\r\n",
       download,
       {"warning: group 2: its pattern on line 4 begins with a UTF-8 "
        "byte-order mark (the bytes EF BB BF), which stays part of the "
        "pattern: it can match only a header line that holds the mark too",
        "warning: group 2: its file name on line 5 begins with a UTF-16 "
        "byte-order mark (the bytes FE FF), which stays part of the name: its "
        "messages go to a file whose name begins with the mark, not to "
        "\"ann.grp\""}},
      {"a count larger than the groups there, the last without its file",
       "3\r\n[URGENT]\r\nurgent.grp\r\nAnn\r\n",
       download,
       {"warning: grpsift.cfg: the count line reads 3 groups, but the file "
        "holds 4 lines, enough for 1 group and the pattern of group 2: the run "
        "reads each missing line as the last line there, \"Ann\", so group 2's "
        "file name is \"Ann\", and group 3's pattern and file name are \"Ann\"",
        pastEnd, pastEnd, pastEnd}},
      {"a count line alone",
       "2\r\n",
       download,
       // One warning, its text in pieces, then the groups' own.
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
       {"warning: grpsift.cfg: the count line reads 2 groups, but the file "
        "holds 1 line, enough for no group: the run reads each missing line as "
        "empty, so the patterns and file names of groups 1 to 2 are empty",
        pastEnd, pastEnd, pastEnd, pastEnd}},
      // One warning for the count, none for each group it makes up.
      {"a count past the table's room", "300\r\na\r\na.grp\r\nb\r\nb.grp\r\n",
       download, countTooLarge},
      {"NUL throws the messages away",
       "1\r\n[URGENT]\r\nnul:\r\n",
       download,
       {"warning: group 1: \"nul:\" is the device that throws away whatever is "
        "written to it: its messages are discarded"}},
      {"a Unix mailbox made CR LF",
       "0\r\n",
       "From ann@example.org Thu Jan  4 10:00:00 2024\r\nFrom: Ann\r\n\r\nHi"
       "\r\n\r\nFrom bert@example.org Thu Jan  4 11:00:00 2024\r\nFrom: Bert"
       "\r\n\r\nHo\r\n",
       {"warning: mail.dlu does not look like mail Postlark downloaded, where "
        "each message begins with a \"+OK\" line and ends with a line holding "
        "only \".\": it begins with a \"From \" line, as a Unix mailbox (mbox) "
        "does, and no line holds only \".\": the run would sort it as it "
        "stands, as 1 message"}},
      {"messages without their \"+OK\" lines",
       "0\r\n",
       "Subject: one\r\n\r\n.\r\nSubject: two\r\n\r\n.\r\n",
       {"warning: mail.dlu does not look like mail Postlark downloaded, where "
        "each message begins with a \"+OK\" line and ends with a line holding "
        "only \".\": its first line is \"Subject: one\", not \"+OK ...\": the "
        "run would sort it as it stands, as 2 messages"}},
      {"a download cut before its \".\" line",
       "0\r\n",
       "+OK 30 octets\r\nSubject: one\r\n\r\nbody\r\n",
       {"warning: mail.dlu does not look like mail Postlark downloaded, where "
        "each message begins with a \"+OK\" line and ends with a line holding "
        "only \".\": no line holds only \".\": the run would sort it as it "
        "stands, as 1 message"}},
      {"a download", "0\r\n", download, {}},
  };
  for (const Case& c : cases) {
    base_.writeFile("grpsift.cfg", c.config);
    base_.writeFile("mail.dlu", c.mail);
    // Drops what the case before left in the device, so that errors() holds this case's warnings
    // alone. "out" is not emptied, since the list is not compared here.
    base_.writeFile("err", "");
    EXPECT_EQ(preview("--TSV"), 0) << c.what;
    std::string warnings;
    for (const std::string& line : c.warnings) warnings += line + "\n";
    EXPECT_EQ(errors(), warnings) << c.what;
  }
}

// A crafted header must not reach a terminal through the list: control
// bytes are written escaped; a CR ends a line, which the next line joins.
TEST_F(PreviewTest, TabSeparatedRowsHoldNoControlByte) {
  // Group 2's file lies in a directory that is never made, so the message it matches cannot be
  // delivered there.
  base_.writeFile(
      "grpsift.cfg",
      "2\r\n[URGENT]\r\nurgent.grp\r\nlunch\r\nnodir\\lunch.grp\r\n");
  // The NUL is added as a char, since inside the literal it would end the string, and "del" starts
  // a new literal because d is a hex digit. Message 1 has its Message-ID after the matching line
  // and message 2 before it, in another spelling; both have to be found.
  base_.writeFile("mail.dlu",
                  std::string("+OK\r\nSubject: [URGENT] \x1b[2Jwipe") + '\0' +
                      "nul\x7f"
                      "del\nlf\rcr\r\nMessage-ID:  <\x1b]0;t\x07@x.org>\r\n\r\n"
                      ".\r\n"
                      "+OK\r\nMessage-Id: <2@x.org>\r\nSubject: lunch\r\n\r\n"
                      ".\r\n"
                      "+OK\r\nSubject: none\r\n\r\n.\r\n");
  EXPECT_EQ(preview("--TSV"), 0);
  // Message 2 matches group 2 but stays in mail.dlu: its row says group 0 and gives the reason in
  // the matched column. A backslash in a name is written doubled, which keeps it apart from the
  // escapes such as \x1B.
  EXPECT_EQ(output(),
            "message\tdestination\tgroup\tmatched\tmessage_id\n"
            "1\turgent.grp\t1\tSubject: [URGENT] \\x1B[2Jwipe\\x00nul\\x7Fdel"
            "\\nlf cr\t<\\x1B]0;t\\x07@x.org>\n"
            "2\tmail.dlu\t0\tcannot open: group 2: the directory of "
            "\"nodir\\\\lunch.grp\" does not exist\t<2@x.org>\n"
            "3\tmail.dlu\t0\t\t\n");
}

// Lines are taken as views of the read buffer where they can be: a message
// whose header lines lie across the buffer's edge, at every place of it, is
// still found where it goes.
TEST_F(PreviewTest, HeaderLinesAcrossTheReadBuffersEdge) {
  base_.writeFile("grpsift.cfg", "1\r\n<l>\r\nl.grp\r\n");
  // 51 bytes, so the loop below tries 51 places of the edge. The matching List-Id line starts
  // after 12 bytes: at shift 15 only "Lis" lies before the edge. The folded Subject puts the
  // joining of two lines across it as well.
  const std::string message =
      "+OK\r\nTo: r\r\nList-Id: <l>\r\nSubject: s\r\n  t\r\n\r\nb\r\n.\r\n";
  // A message of some `size` bytes.
  const auto filler = [](std::size_t size) {
    // The result is exactly `size` bytes. For 2107, the 7 bytes here and two lines of 1000 make
    // 2007, then 95 times x and the 5 closing bytes make up the last 100. At least 5 bytes must
    // remain after the full lines.
    std::string mail = "+OK\r\n\r\n";
    while (mail.size() + 1000 < size) mail += std::string(998, 'x') + "\r\n";
    return mail + std::string(size - mail.size() - 5, 'x') + "\r\n.\r\n";
  };
  // The buffer's next fill writes over all that the last one held.
  const std::string after = filler(BufferPool::kBufferSize + 100);
  for (std::size_t shift = 1; shift <= message.size(); ++shift) {
    // A first message whose end lies `shift` bytes before the edge.
    const std::string mail = filler(BufferPool::kBufferSize - shift);
    // The second copy of the message comes after the one that meets the edge, so a wrong end of
    // the first shows up as a wrong row for the next.
    base_.writeFile("mail.dlu", mail + message + message + after);
    // "out" still holds the lists of the earlier shifts; only the text after this point belongs to
    // this one.
    const std::size_t before = output().size();
    ASSERT_EQ(preview("--TSV"), 0);
    EXPECT_EQ(output().substr(before),
              "message\tdestination\tgroup\tmatched\tmessage_id\n"
              "1\tmail.dlu\t0\t\t\n"
              "2\tl.grp\t1\tList-Id: <l>\t\n"
              "3\tl.grp\t1\tList-Id: <l>\t\n"
              "4\tmail.dlu\t0\t\t\n")
        << "the edge " << shift << " bytes into the second message";
  }
}

TEST_F(PreviewTest, AMailFileThatIsALinkIsLeftAlone) {
  base_.writeFile("grpsift.cfg", "1\r\n[URGENT]\r\nurgent.grp\r\n");
  // The message would match group 1 if it were sorted, so the list without rows below is due to
  // the link alone.
  base_.writeFile("inbox\\mail.dlu", "+OK\r\nSubject: [URGENT]\r\n\r\n.\r\n");
  base_.makeLink("inbox\\mail.dlu");
  EXPECT_EQ(preview("DIR[INBOX] --TSV"), 0);
  EXPECT_EQ(output(), "message\tdestination\tgroup\tmatched\tmessage_id\n");
  EXPECT_EQ(errors(),
            "warning: mail.dlu is a symbolic link: the run leaves it as it is "
            "and sorts nothing; name the directory of the file it leads to "
            "with dir[...]\n");
}

TEST_F(PreviewTest, MailThatCannotBeReadEndsThePreview) {
  // A count of 0 reads no group and gives no warning, which leaves the failure as the only text in
  // the error output.
  base_.writeFile("grpsift.cfg", "0\r\n");
  EXPECT_EQ(preview("DIR[NOWHERE]"), kPreviewFailed);
  EXPECT_EQ(errors(),
            "grpsift-preview: cannot open NOWHERE\\mail.dlu: Code  76 Path not "
            "found\n");
}

// A read of the mail that fails, wherever it falls (the first fill, the
// look at the file's shape, any step of the list's loop), ends the preview
// with the failure said and no summary, which would count too few messages.
TEST_F(PreviewTest, AFailedReadOfTheMailEndsThePreview) {
  base_.writeFile("grpsift.cfg", "1\r\n<l>\r\nl.grp\r\n");
  // Folded header lines and body lines, over several fills of the buffer.
  const std::string message =
      "+OK\r\nList-Id: <l>\r\nSubject: s\r\n  t\r\n\r\n" +
      std::string(5000, 'b') + "\r\n.\r\n";
  std::string mail;
  while (mail.size() < 3 * BufferPool::kBufferSize) mail += message;
  base_.writeFile("mail.dlu", mail);
  // The fault layer lies between the fake and the read-only platform, so it sees the reads the
  // preview makes. The outputs are opened on base_, past that layer, and what is said about a
  // failure can still be written.
  platform::FaultPlatform faults(base_);
  platform::ReadOnlyPlatform readOnly(faults);
  const auto previewOnFaults = [&] {
    auto out = base_.openFile("out", platform::FileAccess::Write);
    auto err = base_.openFile("err", platform::FileAccess::Write);
    return runPreview(readOnly, "", *out.value, *err.value);
  };
  ASSERT_EQ(previewOnFaults(), 0);
  // The mail's reads, numbered among all reads.
  std::vector<std::uint64_t> mailReads;
  // Counts the reads of all files, because the number given to failAt counts them so: if two reads
  // of grpsift.cfg came first, the mail's first read would be number 3. This holds only while a
  // later preview repeats the reads of this clean one in the same order.
  std::uint64_t reads = 0;
  for (const auto& entry : faults.log()) {
    if (entry.kind != platform::Operation::Read) continue;
    ++reads;
    if (entry.name == "mail.dlu") mailReads.push_back(reads);
  }
  // Guards against a loop that tests next to nothing, should the mail come to be read in fewer
  // steps.
  ASSERT_GT(mailReads.size(), 6u);
  for (const std::uint64_t k : mailReads) {
    // The clean preview has already written a "Summary", so the search below must start after the
    // text that is there now.
    const std::size_t listed = output().size();
    const std::size_t said = errors().size();
    faults.failAt(k, platform::kDeviceIoError,
                  platform::operations({platform::Operation::Read}));
    EXPECT_EQ(previewOnFaults(), kPreviewFailed) << "read " << k;
    EXPECT_EQ(errors().substr(said),
              "grpsift-preview: cannot read mail.dlu: Code  57 Device I/O "
              "error\n")
        << "read " << k;
    EXPECT_EQ(output().find("Summary", listed), std::string::npos)
        << "read " << k;
  }
}

TEST_F(PreviewTest, HelpAloneWhateverElseIsGiven) {
  // X is a directory that does not exist, yet no error is expected: the help is given without
  // opening the mail.
  EXPECT_EQ(preview("DIR[X] --TSV HELP"), 0);
  EXPECT_EQ(output().substr(0, output().find('\n')),
            "grpsift-preview: where grpsift would put every message of "
            "mail.dlu,");
  EXPECT_EQ(errors(), "");
}

// The console the preview reads the group table with is not the user's:
// nothing is shown or streamed, no key is taken, the terminal is left alone.
TEST_F(PreviewTest, LeavesTheConsoleAlone) {
  base_.writeFile("grpsift.cfg", "1\r\n[URGENT]\r\nCONS:\r\n");
  // With a key waiting, a look at the keyboard would have something to take; the poll count below
  // must stay 0 even so.
  base_.pushKey("k");
  EXPECT_EQ(preview("-PL"), 0);
  EXPECT_NE(output(), "");
  EXPECT_EQ(base_.streamLog(), "");
  EXPECT_FALSE(base_.streaming());
  EXPECT_EQ(base_.presentCount(), 0);
  EXPECT_EQ(base_.pollCount(), 0);
  EXPECT_EQ(base_.flushCount(), 0);
  EXPECT_EQ(base_.restoreCount(), 0);
  EXPECT_EQ(base_.screen().version(), 0u);
}

TEST_F(PreviewTest, StopsAtATerminationSignal) {
  base_.writeFile("grpsift.cfg", "0\r\n");
  // Both outputs are opened before the signal is set, so that it is first met inside runPreview.
  // The status is 128 + 15 = 143.
  auto out = base_.openFile("out", platform::FileAccess::Write);
  auto err = base_.openFile("err", platform::FileAccess::Write);
  base_.setInterruptSignal(15);
  EXPECT_EQ(runPreview(platform_, "", *out.value, *err.value), 128 + 15);
}

}  // namespace
}  // namespace grpsift
