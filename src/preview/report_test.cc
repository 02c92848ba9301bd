/*
 * Feeds made-up messages to a report and compares the text that reaches the file, in the list and
 * the tab-separated form. The fixture's tables cover a shared destination and one that cannot be
 * opened; a test that needs other tables changes them before the report is built. StringFile
 * stands in for standard output and can be set to fail, which the last test uses on a ReportWriter
 * alone.
 */
#include "preview/report.h"

#include <string>
#include <vector>

#include "config/group_table.h"
#include "gtest/gtest.h"

namespace grpsift {
namespace {

// Standard output as a string; fails every write from `failFrom` on.
class StringFile : public platform::File {
 public:
  platform::Result<std::size_t> read(char*, std::size_t) override {
    return {0, platform::kBadFileMode};
  }
  platform::ErrorCode write(const char* data, std::size_t size) override {
    // The count goes up before the comparison, so failFrom 2 lets the first write through and
    // fails the later ones. A failed write adds nothing to text.
    if (++writes_ >= failFrom) return platform::kDeviceIoError;
    text.append(data, size);
    return platform::kOk;
  }
  platform::ErrorCode seek(std::int64_t) override { return platform::kOk; }
  platform::Result<std::int64_t> size() override { return {0}; }
  platform::ErrorCode truncate(std::int64_t) override { return platform::kOk; }
  platform::ErrorCode sync() override { return platform::kOk; }
  platform::ErrorCode close() override { return platform::kOk; }
  bool isDevice() const override { return true; }
  platform::FileId id() const override { return {}; }

  std::string text;
  int failFrom = 1 << 30;

 private:
  int writes_ = 0;
};

// Groups 1 and 4 share gardening.grp, and the file of group 3 cannot be opened. Group numbers
// index destinations_ directly, so four groups need five elements.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    groups_.groupCount = 4;
    groups_.entries[1] = {"<gardening.lists.example.org>", "gardening.grp"};
    groups_.entries[2] = {"From: Ann Example", "ann.grp"};
    groups_.entries[3] = {"[URGENT]", "nodir\\urgent.grp"};
    groups_.entries[4] = {"[garden]", "gardening.grp"};
    destinations_.resize(5);
    destinations_[3].openError = platform::kPathNotFound;
  }

  std::string report(const std::vector<MessageOutcome>& messages, bool tsv) {
    StringFile file;
    {
      // The writer must be gone before text is read: its destructor flushes, and so short a report
      // would otherwise still be in the buffer.
      ReportWriter writer(file);
      Report report(writer, groups_, 4, destinations_, tsv);
      report.begin();
      for (const MessageOutcome& message : messages) report.message(message);
      report.finish();
    }
    return file.text;
  }

  static MessageOutcome outcome(std::int64_t number, std::int64_t group,
                                std::string matched, std::int64_t bytes,
                                std::string messageId = "") {
    MessageOutcome message;
    message.number = number;
    // At 37 characters this is too long for the 32 columns of the sender, so the list shows 29 of
    // them and "...".
    message.from = "Ann Example <ann.example@example.com>";
    message.hasFrom = true;
    message.subject = "Seed swap on Saturday";
    message.hasSubject = true;
    message.group = group;
    message.matchedLine = std::move(matched);
    message.bytes = bytes;
    message.messageId = std::move(messageId);
    return message;
  }

  // The bytes tell the sums apart: 1000 + 400 go to gardening.grp, 100 + 300 stay. The tab in the
  // first matched line becomes "?" in the list and an escaped \t in the rows.
  std::vector<MessageOutcome> messages() {
    MessageOutcome kept = outcome(2, 0, "", 100);
    // The texts stay set while the flags are cleared, so the placeholders must come from the
    // flags.
    kept.hasFrom = false;
    kept.hasSubject = false;
    return {
        outcome(1, 1,
                "List-Id: Gardening club <gardening.lists.example.org>\tx",
                1000, "<1@example.com>"),
        kept,
        outcome(3, 3, "Subject: [URGENT] water the tomatoes", 300,
                "<3@example.com>"),
        outcome(4, 4, "Subject: [garden] seeds", 400, "<4@example.com>"),
    };
  }

  GroupTable groups_;
  std::vector<DestinationCheck> destinations_;
};

TEST_F(ReportTest, ListSaysWhereEachMessageGoesThenSums) {
  EXPECT_EQ(
      report(messages(), false),
      "     1  Ann Example <ann.example@exam...  Seed swap on Saturday\n"
      "        -> gardening.grp (group 1), pattern "
      "\"<gardening.lists.example.org>\"\n"
      "           List-Id: Gardening club <gardening.lists.example.org>?x\n"
      "     2  (no From:)                        (no Subject:)\n"
      "        stays in mail.dlu\n"
      "     3  Ann Example <ann.example@exam...  Seed swap on Saturday\n"
      "        stays in mail.dlu: group 3's file cannot be opened, pattern "
      "\"[URGENT]\"\n"
      "           Subject: [URGENT] water the tomatoes\n"
      "     4  Ann Example <ann.example@exam...  Seed swap on Saturday\n"
      "        -> gardening.grp (group 4), pattern \"[garden]\"\n"
      "           Subject: [garden] seeds\n"
      "\n"
      "Summary of 4 messages:\n"
      "       2 messages        1400 bytes  -> gardening.grp (groups 1, 4)\n"
      "       0 messages           0 bytes  -> ann.grp (group 2)\n"
      "       0 messages           0 bytes  -> nodir\\urgent.grp (group 3): "
      "cannot be opened\n"
      "       2 messages         400 bytes  stay in mail.dlu\n");
}

// A deciding line too long for the list is cut around the pattern, however
// far into the line the pattern stands.
TEST_F(ReportTest, ALongDecidingLineIsShownAroundThePattern) {
  // The line has 127 bytes with the pattern at offset 66, and the list has 69 columns for it.
  // "..." and the last 66 bytes fill them exactly, so the pattern and all that follows it are
  // shown.
  const std::string far =
      "Received: from mx1.example.net by pop.example.com with ESMTPS for "
      "<gardening.lists.example.org>; Thu, 4 Jan 2024 10:00:00 +0100";
  const std::string list = report({outcome(1, 1, far, 100)}, false);
  EXPECT_NE(list.find("\n           ... for <gardening.lists.example.org>; "
                      "Thu, 4 Jan 2024 10:00:00 +0100\n"),
            std::string::npos)
      << list;
}

// Message 3 matched, yet its row names mail.dlu and group 0, with the reason in place of the
// matched line. The single backslash of its file name comes out doubled. No summary follows the
// rows.
TEST_F(ReportTest, TabSeparatedLinesForScripts) {
  EXPECT_EQ(report(messages(), true),
            "message\tdestination\tgroup\tmatched\tmessage_id\n"
            "1\tgardening.grp\t1\tList-Id: Gardening club "
            "<gardening.lists.example.org>\\tx\t<1@example.com>\n"
            "2\tmail.dlu\t0\t\t\n"
            "3\tmail.dlu\t0\tcannot open: group 3: the directory of "
            "\"nodir\\\\urgent.grp\" does not exist\t<3@example.com>\n"
            "4\tgardening.grp\t4\tSubject: [garden] seeds\t<4@example.com>\n");
}

TEST_F(ReportTest, MessagesForNulAreShownAsDiscarded) {
  groups_.entries[2].destinationFile = "NUL";
  destinations_[2].device = true;
  // discards is looked at before device, so the line has no ", a device". openError is left alone,
  // which makes the message count as moved: its 500 bytes go to NUL and none to mail.dlu.
  destinations_[2].discards = true;
  EXPECT_EQ(report({outcome(1, 2, "From: Ann Example <ann@example.com>", 500)},
                   false),
            "     1  Ann Example <ann.example@exam...  Seed swap on Saturday\n"
            "        discarded (NUL, group 2), pattern \"From: Ann Example\"\n"
            "           From: Ann Example <ann@example.com>\n"
            "\n"
            "Summary of 1 message:\n"
            "       0 messages           0 bytes  -> gardening.grp (groups 1, "
            "4)\n"
            "       1 message          500 bytes  discarded by NUL (group 2)\n"
            "       0 messages           0 bytes  -> nodir\\urgent.grp (group "
            "3): cannot be opened\n"
            "       0 messages           0 bytes  stay in mail.dlu\n");
}

TEST_F(ReportTest, WriterKeepsTheFirstFailureAndStops) {
  StringFile file;
  // The first flush is write 1 and succeeds; the second is write 2 and fails. "three" is dropped
  // inside line(), so the last flush returns the kept error without calling the file.
  file.failFrom = 2;
  ReportWriter writer(file);
  writer.line("one");
  EXPECT_EQ(writer.flush(), platform::kOk);
  writer.line("two");
  EXPECT_EQ(writer.flush(), platform::kDeviceIoError);
  writer.line("three");
  EXPECT_EQ(writer.flush(), platform::kDeviceIoError);
  EXPECT_EQ(file.text, "one\n");
}

}  // namespace
}  // namespace grpsift
