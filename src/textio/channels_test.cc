/*
 * These tests drive a ChannelTable through opening, reading, writing and closing numbered
 * channels, and compare what it returns with the bytes that a FakePlatform holds. Input goes in
 * with platform.writeFile and comes back as lines; output goes in through the table and is read
 * back with platform.readFile. Errors arrive as Failure exceptions whose numeric codes the tests
 * check, often followed by a second call that shows whether the channel number is still open. File
 * output may stay pending until the channel is closed, so a test closes the channel before it
 * compares a finished file.
 */
#include "textio/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {
namespace {

using platform::Port;

// GoogleTest builds a new fixture object for each test, so files, open channels and what the table
// remembers of files do not pass from one test to the next.
class ChannelsTest : public ::testing::Test {
 protected:
  // The failure code that `step` raises; 0 when it completes.
  template <class F>
  static int failureOf(F&& step) {
    // Only Failure becomes a code; an exception of an unrelated type passes through to the test.
    // Because 0 stands for completion, a Failure with code 0 could not be told from success.
    try {
      step();
    } catch (const Failure& failure) {
      return failure.code;
    }
    return 0;
  }

  // Every line of the file, read until atEnd.
  std::vector<std::string> readAll(const std::string& bytes,
                                   LineRules rules = LineRules::Text) {
    // The file is replaced on each call, so one test can run many inputs through the same name and
    // channel number.
    platform.writeFile("in.txt", bytes);
    table.openChannel("in.txt", kMailInChannel, ChannelMode::Input, rules);
    std::vector<std::string> lines;
    std::string line;
    // The end has to be asked for before each read: reading at the end raises 62 instead of
    // returning an empty line, as EndOfInputFailsAndKeepsTheLine shows.
    while (!table.atEnd(kMailInChannel)) {
      table.readLine(kMailInChannel, line);
      lines.push_back(line);
    }
    // Frees the number for the next call; opening a number that is still in use fails with 55.
    table.closeChannels({kMailInChannel});
    return lines;
  }

  // Appends `text` as one line to the file holding `before`.
  std::string appendTo(const std::string& before, const std::string& text) {
    // Replaces whatever an earlier case left, so the result depends on `before` and `text` alone.
    platform.writeFile("group.txt", before);
    table.openChannel("group.txt", 1, ChannelMode::Append);
    table.writeLine(1, text);
    // The appended line may still be pending up to here, so the close must come before the file is
    // read back.
    table.closeChannels({1});
    return platform.readFile("group.txt");
  }

  // The declaration order matters: members are initialized from top to bottom, and the console
  // takes the platform while the table takes both. They are destroyed in reverse, so the table
  // goes first, while the other two still exist.
  platform::FakePlatform platform;
  Console console{platform, platform};
  ChannelTable table{platform, console};
};

using Lines = std::vector<std::string>;

TEST_F(ChannelsTest, LineEnds) {
  // Each row holds the bytes and the lines expected under either rule. In text the first 0x1A ends
  // the input and zero bytes are dropped; in mail only a run of 0x1A at the very end is dropped
  // and zero bytes stay. So "a\r\n\x1a\r\nb\r\n" gives one text line, "a", but three mail lines:
  // "a", "\x1a" and "b". Strings with a zero byte carry an explicit length, because a plain
  // literal would stop at that byte.
  const struct {
    std::string bytes;
    Lines text;
    Lines mail;
  } cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"a\rb\r", {"a", "b"}, {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}, {"", ""}},
      {"a\nb\r\n", {"a\nb"}, {"a\nb"}},
      // A CR right after lone LFs stays in a text line; in mail every CR
      // ends the line, so a line "a\n" written with CR LF reads back as "a\n"
      // and does not swallow the next one.
      {"a\n\rb\r\n", {"a\n\rb"}, {"a\n", "b"}},
      {"a\n\n\rb\r", {"a\n\n\rb"}, {"a\n\n", "b"}},
      {"a\n\r\rb", {"a\n\r", "b"}, {"a\n", "", "b"}},
      {"a\n\r\n.\r\n", {"a\n\r\n."}, {"a\n", "."}},
      // The CR as the input's last byte: the line is read in pieces.
      {"a\n\r", {"a\n\r"}, {"a\n"}},
      {std::string("a\0b\r\n", 5), {"ab"}, {std::string("a\0b", 3)}},
      {"a\x1a"
       "xyz",
       {"a"},
       {"a\x1axyz"}},
      {"a\r\n\x1a\r\nb\r\n", {"a"}, {"a", "\x1a", "b"}},
      {"a\x1a\r\n", {"a"}, {"a\x1a"}},
      {"a\r\n\x1a\x1a\x1a", {"a"}, {"a"}},
      {"a\r\x1a\x1a", {"a"}, {"a"}},
      {"\x1a\x1a", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAll(c.bytes), c.text) << "text: " << c.bytes;
    EXPECT_EQ(readAll(c.bytes, LineRules::Mail), c.mail) << "mail: " << c.bytes;
  }
}

// Shows that the length and the readable data are separate things: the file has 5 bytes, yet a
// text channel gives one line and is then at its end, because the 0x1A is the second byte.
TEST_F(ChannelsTest, EndOfInputFailsAndKeepsTheLine) {
  // The literal is split because a hex escape takes in as many hex digits as follow it; unsplit,
  // "bcd" would become part of the escape.
  platform.writeFile("in.txt",
                     "a\x1a"
                     "bcd");
  table.openChannel("in.txt", 3, ChannelMode::Input);
  EXPECT_EQ(table.fileLength(3), 5);
  std::string line = "old";
  table.readLine(3, line);
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(table.atEnd(3));
  EXPECT_EQ(failureOf([&] { table.readLine(3, line); }), 62);
  // Asked a second time to show that the end is a lasting state and that a failed read does not
  // move past the mark.
  EXPECT_EQ(failureOf([&] { table.readLine(3, line); }), 62);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(table.blockPosition(3), 1);
}

// With no bytes at all the channel is at its end from the start, and the block position is still
// 1, not 0.
TEST_F(ChannelsTest, EmptyFile) {
  platform.writeFile("in.txt", "");
  table.openChannel("in.txt", 3, ChannelMode::Input);
  EXPECT_TRUE(table.atEnd(3));
  std::string line = "kept";
  EXPECT_EQ(failureOf([&] { table.readLine(3, line); }), 62);
  EXPECT_EQ(line, "kept");
  EXPECT_EQ(table.fileLength(3), 0);
  EXPECT_EQ(table.blockPosition(3), 1);
}

TEST_F(ChannelsTest, BlockPositionCountsBytesTaken) {
  // 50 characters and CR LF; then 75 characters with a 0 byte, and CR LF
  // (129 bytes in all); then a line left behind a lone CR.
  std::string first(50, 'x');
  // The zero byte is missing from the line but counts as taken. That decides the test: 52 + 77 =
  // 129 bytes gives position 2, while 128 would still give 1.
  std::string second = std::string(37, 'y') + '\0' + std::string(37, 'y');
  platform.writeFile("in.txt", first + "\r\n" + second + "\r\nz\rw");
  table.openChannel("in.txt", 3, ChannelMode::Input);
  std::string line;
  EXPECT_EQ(table.blockPosition(3), 1);
  table.readLine(3, line);
  EXPECT_EQ(line, first);
  EXPECT_EQ(table.blockPosition(3), 1);
  EXPECT_FALSE(table.atEnd(3));  // looks, takes nothing
  EXPECT_EQ(table.blockPosition(3), 1);
  table.readLine(3, line);
  EXPECT_EQ(line, std::string(74, 'y'));
  EXPECT_EQ(table.blockPosition(3), 2);  // 129 bytes taken
  table.readLine(3, line);
  EXPECT_EQ(line, "z");
  table.readLine(3, line);
  EXPECT_EQ(line, "w");
}

// A block is 128 bytes, and a block that is exactly used up is still the current one. The first
// line takes 126 + 2 = 128 bytes, so the position stays 1; the second brings the count to 131 and
// the position to 2. Dividing the count by 128 and adding 1 would wrongly give 2 after the first
// line.
TEST_F(ChannelsTest, BlockPositionBoundary) {
  platform.writeFile("in.txt", std::string(126, 'x') + "\r\n" + "a\r\n");
  table.openChannel("in.txt", 3, ChannelMode::Input);
  std::string line;
  table.readLine(3, line);
  EXPECT_EQ(table.blockPosition(3), 1);  // 128 bytes
  table.readLine(3, line);
  EXPECT_EQ(table.blockPosition(3), 2);
}

// A text line may hold 32767 characters. The second line has 32769, so reading it fails with 5,
// and the next read starts at the two characters left over.
TEST_F(ChannelsTest, TextLineLimit) {
  std::string longest(32767, 'x');
  // The last line, without a line end, is read in pieces up to the end.
  platform.writeFile("in.txt",
                     longest + "\r\n" + longest + "ab\r\nc\r\n" + longest);
  table.openChannel("in.txt", 3, ChannelMode::Input);
  std::string line;
  table.readLine(3, line);
  EXPECT_EQ(line, longest);
  // A known value shows that the failing read leaves the caller's string as it was, instead of
  // handing over the part already read.
  line = "before";
  EXPECT_EQ(failureOf([&] { table.readLine(3, line); }), 5);
  EXPECT_EQ(line, "before");
  table.readLine(3, line);
  EXPECT_EQ(line, "ab");  // the rest of the long line
  table.readLine(3, line);
  EXPECT_EQ(line, "c");
  // The limit is reached but not passed, and no line end follows; such a line must still be read
  // whole and without a failure.
  table.readLine(3, line);
  EXPECT_EQ(line, longest);
  EXPECT_TRUE(table.atEnd(3));
}

// 40000 characters is more than the 32767 that a text line may hold, so this would fail with 5
// under the text rules.
TEST_F(ChannelsTest, MailLinesHaveNoLimit) {
  std::string huge(40000, 'm');
  EXPECT_EQ(readAll(huge + "\r\nend\r\n", LineRules::Mail),
            (Lines{huge, "end"}));
}

// The reader's buffer holds 1 MiB; lines and line ends that straddle its
// edge must read as any other.
TEST_F(ChannelsTest, LinesAcrossTheBufferEdge) {
  constexpr std::size_t kEdge = std::size_t{1} << 20;
  const std::string filler = std::string(98, 'x') + "\r\n";
  std::string bytes;
  Lines text, mail;
  // Filler lines, then a line of letters that ends just before `offset`.
  auto padTo = [&](std::size_t offset, const std::string& head) {
    // Stops while more than 200 bytes remain before `offset`, which leaves room for `head` and
    // keeps the unsigned subtraction below from wrapping. For the first edge, `bytes` grows to
    // 1048300, and 275 letters fill it up to 1048575.
    while (bytes.size() + filler.size() + 200 < offset) {
      bytes += filler;
      text.push_back(filler.substr(0, 98));
      mail.push_back(filler.substr(0, 98));
    }
    std::string letters(offset - bytes.size() - head.size(), 'e');
    bytes += head + letters;
    // `head` is not part of the result, because the two rules treat its zero byte differently and
    // the caller builds each expected line itself.
    return letters;
  };
  // A CR as the last byte of the first buffer, its LF the first of the next.
  std::string letters = padTo(kEdge - 1, "");
  bytes += "\r\n";
  text.push_back(letters);
  mail.push_back(letters);
  // A zero byte, then a lone LF as the last byte of the second buffer and
  // the CR after it as the first of the third: it stays with a text line,
  // and ends a mail line.
  letters = padTo(2 * kEdge - 1, std::string("t\0u", 3));
  // The 0x1A ends the text input, so "after" appears in no text line. In mail it has data behind
  // it and is therefore ordinary content of a last line.
  bytes +=
      "\n\rv\r\n\x1a"
      "after";
  text.push_back("tu" + letters + "\n\rv");
  mail.push_back(std::string("t\0u", 3) + letters + "\n");
  mail.push_back("v");
  mail.push_back(
      "\x1a"
      "after");

  EXPECT_EQ(readAll(bytes, LineRules::Text), text);
  EXPECT_EQ(readAll(bytes, LineRules::Mail), mail);
}

// Lone LFs are looked for a long stretch at a time: ones far into the
// buffer, behind many ordinary lines, each at another place in its stretch,
// at a line's first byte and just before its CR, must end no line.
TEST_F(ChannelsTest, LoneLfsBehindManyLines) {
  std::string bytes;
  Lines text;
  Lines mail;
  std::size_t shift = 0;
  // Each round puts 25 lines of 12 bytes and one line of y's before the odd line. The first odd
  // line therefore starts at byte 300 + 7 = 307 and the second at 624, so the distance between
  // them is not a round number.
  for (const std::string odd : {"a\nb", "\nc", "d\n\ng", "\n\n\nh", "e\n\rf"}) {
    for (int i = 0; i < 25; ++i) {
      bytes += "0123456789\r\n";
      text.push_back("0123456789");
      mail.push_back("0123456789");
    }
    // Moves the next odd line to another place in its stretch.
    bytes += std::string(++shift * 5, 'y') + "\r\n";
    // `shift` was already increased when the bytes were added, so the same product gives the same
    // 5, 10, 15, 20 or 25 letters here.
    text.push_back(std::string(shift * 5, 'y'));
    mail.push_back(std::string(shift * 5, 'y'));
    bytes += odd + "\r\n";
    text.push_back(odd);
    // In mail the CR after a lone LF ends the line too.
    if (odd == "e\n\rf") {
      mail.push_back("e\n");
      mail.push_back("f");
    } else {
      mail.push_back(odd);
    }
  }
  EXPECT_EQ(readAll(bytes, LineRules::Text), text);
  EXPECT_EQ(readAll(bytes, LineRules::Mail), mail);
}

// The run of 10000 marks must count as the end as soon as the first line is read, or the loop in
// readAll would return a further line. The mark before the CR LF stays, since bytes other than
// marks follow it.
TEST_F(ChannelsTest, MailDropsALongTrailingRunOfEndMarks) {
  std::string bytes = "a\x1a\r\n" + std::string(10000, '\x1a');
  EXPECT_EQ(readAll(bytes, LineRules::Mail), (Lines{"a\x1a"}));
}

TEST_F(ChannelsTest, WritingNumbersAndLineEnds) {
  table.openChannel("out.txt", kMailOutChannel, ChannelMode::Output);
  // A whole number comes out with a space on each side and a negative one with its sign in place
  // of the leading space. Passing false leaves the line open, so " 5 x-2.5 " is continued by the
  // next call, whose true ends the line.
  table.writeItems(kMailOutChannel,
                   {Number::whole(5), "x", Number::single(-2.5f)}, false);
  table.writeItems(kMailOutChannel, {"y"}, true);
  table.writeLine(kMailOutChannel, "");
  table.closeChannels({kMailOutChannel});
  EXPECT_EQ(platform.readFile("out.txt"), " 5 x-2.5 y\r\n\r\n");
}

TEST_F(ChannelsTest, OutputCutsTheOldContentOnlyWhenWritten) {
  platform.writeFile("out.txt", "old content");
  table.openChannel("out.txt", 2, ChannelMode::Output);
  // The table reports the length as if the cut had already happened, although the platform still
  // holds the 11 old bytes.
  EXPECT_EQ(table.fileLength(2), 0);
  table.writeLine(2, "new");
  EXPECT_EQ(platform.readFile("out.txt"), "old content");  // still pending
  // The length includes pending bytes: three letters plus CR LF make 5.
  EXPECT_EQ(table.fileLength(2), 5);
  EXPECT_EQ(table.writePosition(2), 5);
  table.closeChannels({2});
  EXPECT_EQ(platform.readFile("out.txt"), "new\r\n");

  // Nothing written: cut at the close.
  table.openChannel("out.txt", 2, ChannelMode::Output);
  EXPECT_EQ(platform.readFile("out.txt"), "new\r\n");
  table.closeChannels({2});
  EXPECT_EQ(platform.readFile("out.txt"), "");

  // More than a buffer: the cut comes just before the first bytes pass.
  platform.writeFile("out.txt", "old content");
  std::string big(3 << 20, 'b');
  table.openChannel("out.txt", 2, ChannelMode::Output);
  table.writeItems(2, {big}, false);
  // Only the beginning is compared, since the tail may still be pending. The 11 bytes cover the
  // whole of the old content, so none of it can remain unnoticed.
  EXPECT_EQ(platform.readFile("out.txt").substr(0, 11), big.substr(0, 11));
  table.closeChannels({2});
  EXPECT_EQ(platform.readFile("out.txt"), big);
}

// New text starts at the first mark of a trailing run, and the rest of the run must go too. In the
// case with 300 marks the new line covers just 5 of them; without shortening the file, 295 would
// be left behind it. A mark followed by even a CR LF is data and stays.
TEST_F(ChannelsTest, AppendWritesOverTheTrailingEndMarkOnly) {
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\r\n\x1a\x1a\x1a", "old\r\nnew\r\n"},
      {"old\r\n" + std::string(300, '\x1a'), "old\r\nnew\r\n"},
      // A 0x1A with data after it belongs to an earlier message.
      {"a\x1a"
       "b\r\n",
       "a\x1a"
       "b\r\nnew\r\n"},
      {"m\x1a\r\n", "m\x1a\r\nnew\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appendTo(c.before, "new"), c.after) << c.before;
  }
}

TEST_F(ChannelsTest, AppendLengthsAndAnUnwrittenAppend) {
  platform.writeFile("group.txt", "old\r\n\x1a");
  table.openChannel("group.txt", 1, ChannelMode::Append);
  // The length still counts the mark, 6 bytes, while writing starts in its place, after 5. The
  // three bytes of "x\r\n" then give 5 + 3 = 8, not 9.
  EXPECT_EQ(table.fileLength(1), 6);
  EXPECT_EQ(table.writePosition(1), 5);
  table.writeLine(1, "x");
  EXPECT_EQ(table.fileLength(1), 8);
  table.closeChannels({1});
  EXPECT_EQ(platform.readFile("group.txt"), "old\r\nx\r\n");

  // The mark is removed by the first write and not by the open, so opening for append and closing
  // again leaves the file as it was.
  platform.writeFile("group.txt", "old\x1a");
  table.openChannel("group.txt", 1, ChannelMode::Append);
  table.closeChannels({1});
  EXPECT_EQ(platform.readFile("group.txt"), "old\x1a");
}

// The end mark of a file that this table wrote and closed is known without
// reading it: reading and appending must come out as for a table that has to
// look at the file.
TEST_F(ChannelsTest, WrittenFilesReadAndAppendAsFreshOnes) {
  struct Write {
    ChannelMode mode;
    std::string text;  // written without a line end
  };
  // Each case makes the file through one or more writes by the shared table, so that the table has
  // its own knowledge of where the data ends. The cases include empty writes, runs of marks that
  // join an older run, and text of 2 MiB.
  const struct {
    std::string before;
    std::vector<Write> writes;
  } cases[] = {
      {"", {{ChannelMode::Output, "abc\r\n"}}},
      {"old content", {{ChannelMode::Output, ""}}},
      {"longer old content\r\n", {{ChannelMode::Output, "new\x1a"}}},
      {"", {{ChannelMode::Output, "m\x1a\x1a"}}},
      {"", {{ChannelMode::Output, "\x1a\x1a"}}},
      {"old\r\n\x1a\x1a", {{ChannelMode::Append, "x\r\n"}}},
      {"old\x1a", {{ChannelMode::Append, ""}}},
      {"keep\r\n", {{ChannelMode::Append, "\x1a"}}},
      {"\x1a\x1a", {{ChannelMode::Append, "\x1a"}}},
      {"",
       {{ChannelMode::Output, "a\r\n\x1a"},
        {ChannelMode::Append, ""},
        {ChannelMode::Append, "b\x1a"}}},
      {"", {{ChannelMode::Output, std::string(2 << 20, 'b') + "\x1a"}}},
  };
  for (const auto& c : cases) {
    platform.writeFile("f.txt", c.before);
    for (const Write& write : c.writes) {
      table.openChannel("f.txt", 2, write.mode);
      table.writeItems(2, {write.text}, false);
      table.closeChannels({2});
    }
    // Kept because the append below changes the file; both tables have to append to the same
    // bytes.
    const std::string written = platform.readFile("f.txt");
    std::string fresh;
    {
      // A new table on the same platform has written nothing itself, so its result serves as the
      // reference. The block ends its life before the shared table opens the file.
      ChannelTable other{platform, console};
      other.openChannel("f.txt", 3, ChannelMode::Input, LineRules::Mail);
      std::string line;
      while (!other.atEnd(3)) {
        other.readLine(3, line);
        // The bar keeps line borders in the comparison: "a" and "b" give "a|b|", whereas a single
        // line "ab" gives "ab|".
        fresh += line + '|';
      }
    }
    std::string known;
    table.openChannel("f.txt", 3, ChannelMode::Input, LineRules::Mail);
    std::string line;
    while (!table.atEnd(3)) {
      table.readLine(3, line);
      known += line + '|';
    }
    table.closeChannels({3});
    EXPECT_EQ(known, fresh) << c.before;

    {
      ChannelTable other{platform, console};
      other.openChannel("f.txt", 1, ChannelMode::Append);
      other.writeLine(1, "new");
      other.closeChannels({1});
    }
    fresh = platform.readFile("f.txt");
    // Puts back the bytes that the shared table wrote, with the same size, so that what it knows
    // of the file can still apply when it appends.
    platform.writeFile("f.txt", written);
    table.openChannel("f.txt", 1, ChannelMode::Append);
    table.writeLine(1, "new");
    table.closeChannels({1});
    EXPECT_EQ(platform.readFile("f.txt"), fresh) << c.before;
  }
}

// What the table knows of a file it wrote no longer holds once the file has
// another size, or when a write failed.
TEST_F(ChannelsTest, WrittenFilesChangedSinceAreRead) {
  table.openChannel("f.txt", 2, ChannelMode::Output);
  table.writeLine(2, "abc");
  table.closeChannels({2});
  // The table wrote 5 bytes without a mark, and the file now has 3 with one. Relying on the
  // earlier write would return the mark as part of the line and would append behind it.
  platform.writeFile("f.txt", "ab\x1a");
  table.openChannel("f.txt", 3, ChannelMode::Input, LineRules::Mail);
  std::string line;
  table.readLine(3, line);
  EXPECT_EQ(line, "ab");
  EXPECT_TRUE(table.atEnd(3));
  table.closeChannels({3});
  table.openChannel("f.txt", 1, ChannelMode::Append);
  table.writeLine(1, "new");
  table.closeChannels({1});
  EXPECT_EQ(platform.readFile("f.txt"), "abnew\r\n");

  platform.writeFile("f.txt", "x\r\n\x1a\x1a");
  // The data before the marks takes 3 bytes, so 6 of the y's fit before the limit of 9 and the
  // write fails with 61. The marks are gone by then, and the next append has to start after the
  // y's.
  platform.setDiskCapacity(9);
  table.openChannel("f.txt", 1, ChannelMode::Append);
  EXPECT_EQ(failureOf([&] {
              table.writeItems(1, {std::string(2 << 20, 'y')}, false);
            }),
            61);
  platform.setDiskCapacity(-1);
  // An ASSERT, because the append below means nothing unless the failed write left exactly these 9
  // bytes.
  ASSERT_EQ(platform.readFile("f.txt"), "x\r\n" + std::string(6, 'y'));
  table.openChannel("f.txt", 1, ChannelMode::Append);
  table.writeLine(1, "new");
  table.closeChannels({1});
  EXPECT_EQ(platform.readFile("f.txt"),
            "x\r\n" + std::string(6, 'y') + "new\r\n");
}

// 52 covers a number out of range, an empty name and a number that is not open; 54 means the
// channel is open in a mode that does not fit the call; 55 means the number is in use.
TEST_F(ChannelsTest, BadNumbersAndModes) {
  std::string line = "kept";
  EXPECT_EQ(failureOf([&] { table.openChannel("a", 0, ChannelMode::Output); }),
            52);
  EXPECT_EQ(
      failureOf([&] { table.openChannel("a", 256, ChannelMode::Output); }), 52);
  EXPECT_EQ(failureOf([&] { table.openChannel("", 1, ChannelMode::Output); }),
            52);
  EXPECT_EQ(failureOf([&] { table.readLine(7, line); }), 52);
  EXPECT_EQ(failureOf([&] { table.writeLine(7, "x"); }), 52);
  EXPECT_EQ(failureOf([&] { table.atEnd(7); }), 52);
  EXPECT_EQ(failureOf([&] { table.fileLength(7); }), 52);
  EXPECT_EQ(failureOf([&] { table.blockPosition(7); }), 52);
  // Closing a valid number that is not open does nothing, whereas 0 is refused even here.
  EXPECT_EQ(failureOf([&] { table.closeChannels({7}); }), 0);
  EXPECT_EQ(failureOf([&] { table.closeChannels({0}); }), 52);

  platform.writeFile("in.txt", "a\r\n");
  table.openChannel("in.txt", 1, ChannelMode::Input);
  table.openChannel("out.txt", 2, ChannelMode::Output);
  EXPECT_EQ(failureOf([&] { table.writeLine(1, "x"); }), 54);
  EXPECT_EQ(failureOf([&] { table.atEnd(2); }), 54);
  EXPECT_EQ(failureOf([&] { table.readLine(2, line); }), 54);
  EXPECT_EQ(line, "kept");
  // "x" does not exist, yet the code is 55 and not 53: a number in use is reported ahead of a
  // missing file.
  EXPECT_EQ(failureOf([&] { table.openChannel("x", 1, ChannelMode::Input); }),
            55);
  table.readLine(1, line);  // the open channel is untouched
  EXPECT_EQ(line, "a");
}

// The cases share number 4. If a failed open kept it, the next case would report 55 instead of its
// own code, and atEnd would not answer 52.
TEST_F(ChannelsTest, FailedOpensLeaveTheNumberFree) {
  platform.makeDirectory("dir");
  platform.writeFile("locked.txt", "locked");
  platform.makeReadOnly("locked.txt");
  const struct {
    const char* name;
    ChannelMode mode;
    int code;
  } cases[] = {
      {"missing.txt", ChannelMode::Input, 53},
      {"nodir\\a.txt", ChannelMode::Input, 76},
      {"nodir\\a.txt", ChannelMode::Output, 76},
      {"locked.txt", ChannelMode::Output, 75},
      {"locked.txt", ChannelMode::Append, 75},
      {"dir", ChannelMode::Output, 75},
      {"CONS:", ChannelMode::Input, 54},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { table.openChannel(c.name, 4, c.mode); }), c.code)
        << c.name;
    EXPECT_EQ(failureOf([&] { table.atEnd(4); }), 52) << c.name;
  }
  // Opening for output would cut the file, so this shows that the refused open left the content
  // alone.
  EXPECT_EQ(platform.readFile("locked.txt"), "locked");
}

// Names are compared without regard to case, so "MAIL.DLU" is the file already open as "mail.dlu".
// Writing to it is refused with 55, while a second reader is allowed.
TEST_F(ChannelsTest, AFileOpenElsewhereIsNotOpenedForWriting) {
  platform.writeFile("Mail.dlu", "mail\r\n");
  table.openChannel("mail.dlu", kMailInChannel, ChannelMode::Input);
  for (ChannelMode mode : {ChannelMode::Output, ChannelMode::Append}) {
    EXPECT_EQ(failureOf([&] { table.openChannel("MAIL.DLU", 1, mode); }), 55);
    EXPECT_EQ(failureOf([&] { table.atEnd(1); }), 52);
  }
  EXPECT_EQ(platform.readFile("mail.dlu"), "mail\r\n");  // not cut
  table.openChannel("MAIL.DLU", 1, ChannelMode::Input);  // reading is fine
  // The two readers and nothing more: the refused opens left no file open behind them.
  EXPECT_EQ(platform.openFileCount(), 2);
}

// A full disk closes the channel whether it is found during a write or at the close. The 2 MiB are
// too much to stay pending, so the first failure comes from writeItems itself.
TEST_F(ChannelsTest, DiskFullClosesTheChannel) {
  platform.setDiskCapacity(100);
  table.openChannel("out.txt", 2, ChannelMode::Output);
  EXPECT_EQ(failureOf([&] {
              table.writeItems(2, {std::string(2 << 20, 'd')}, true);
            }),
            61);
  EXPECT_EQ(platform.readFile("out.txt"), std::string(100, 'd'));
  EXPECT_EQ(failureOf([&] { table.writeLine(2, "more"); }), 52);
  EXPECT_EQ(platform.openFileCount(), 0);

  // Found at the close: still closed.
  platform.writeFile("out.txt", "");
  table.openChannel("out.txt", 2, ChannelMode::Output);
  // The 202 bytes are few enough to stay pending, so this call succeeds and the limit of 100 shows
  // up at the close.
  table.writeLine(2, std::string(200, 'e'));
  EXPECT_EQ(failureOf([&] { table.closeChannels({2, 3}); }), 61);
  EXPECT_EQ(failureOf([&] { table.writeLine(2, "more"); }), 52);
  EXPECT_EQ(platform.openFileCount(), 0);
}

TEST_F(ChannelsTest, DeviceFaultKeepsTheChannelOpen) {
  platform.makeDevice("SPEECH");
  table.openChannel("speech", kTalkChannel, ChannelMode::Output);
  platform.failWrites("SPEECH", 57);
  EXPECT_EQ(failureOf([&] { table.writeLine(kTalkChannel, "hello"); }), 57);
  // 54 says that the channel is open in the wrong mode; a closed one would give 52. This is how a
  // device fault differs from a full disk, after which the number is free.
  EXPECT_EQ(failureOf([&] { table.atEnd(kTalkChannel); }), 54);
}

TEST_F(ChannelsTest, DeviceLineEnds) {
  platform.makeDevice("SPEECH");
  const struct {
    const char* name;
    ChannelMode mode;
  } opens[] = {
      {"COM1:9600,N,8,1", ChannelMode::Output},
      {"com2:9600,N,8,1,LF", ChannelMode::Output},
      {"LPT1:", ChannelMode::Output},
      {"speech", ChannelMode::Append},
  };
  int number = 10;
  // Hands out 10 to 13 in the order of the table, so 13 is the "speech" device checked below.
  for (const auto& o : opens) table.openChannel(o.name, number++, o.mode);
  for (int n = 10; n < number; ++n) {
    table.writeItems(n, {"hi", Number::whole(3)}, true);
  }
  // Devices are written at once, without waiting for a close.
  EXPECT_EQ(platform.portOutput(Port::Com1), "hi 3 \r");
  EXPECT_EQ(platform.portSettings(Port::Com1), "9600,N,8,1");
  EXPECT_EQ(platform.portOutput(Port::Com2), "hi 3 \r\n");
  EXPECT_EQ(platform.portOutput(Port::Lpt1), "hi 3 \r\n");
  EXPECT_EQ(platform.readFile("SPEECH"), "hi 3 \r\n");
  // A device has length 0 even after 7 bytes were written to it.
  EXPECT_EQ(table.fileLength(13), 0);

  platform.failPort(Port::Lpt2, 68);
  EXPECT_EQ(
      failureOf([&] { table.openChannel("LPT2:", 20, ChannelMode::Output); }),
      68);
  EXPECT_EQ(failureOf([&] { table.atEnd(20); }), 52);
}

// A device name with an extension is the file of that name, unless the
// channel keeps the DOS reading of such names (the talk channel): then it is
// the device.
TEST_F(ChannelsTest, ADeviceNameWithAnExtensionIsAFileUnlessAsked) {
  platform.makeDevice("AUX");
  platform.makeDirectory("lists");
  for (const char* name : {"aux.txt", "lists\\AUX.GRP"}) {
    table.openChannel(name, 10, ChannelMode::Output);
    table.writeLine(10, "to the file");
    table.closeChannels({10});
    EXPECT_EQ(platform.readFile(name), "to the file\r\n") << name;
    table.openChannel(name, kTalkChannel, ChannelMode::Output, LineRules::Text,
                      DeviceNames::Devices);
    // The name itself is written, so the device's content shows which opens reached it. Both lines
    // are there at the end, so opening a device for output does not cut what it received.
    table.writeLine(kTalkChannel, name);
    table.closeChannels({kTalkChannel});
  }
  EXPECT_EQ(platform.readFile("AUX"), "aux.txt\r\nlists\\AUX.GRP\r\n");
  EXPECT_EQ(platform.readFile("aux.txt"), "to the file\r\n");
  // Other names are the same either way.
  table.openChannel("speech.txt", kTalkChannel, ChannelMode::Output,
                    LineRules::Text, DeviceNames::Devices);
  table.writeLine(kTalkChannel, "hello");
  table.closeChannels({kTalkChannel});
  EXPECT_EQ(platform.readFile("speech.txt"), "hello\r\n");
}

TEST_F(ChannelsTest, ConsoleAndScreenDevices) {
  table.openChannel("cons:", kTalkChannel, ChannelMode::Output);
  table.openChannel("SCRN:", 5, ChannelMode::Output);
  table.writeLine(kTalkChannel, "one");
  table.writeLine(5, "two");
  table.writeItems(5, {"three"}, false);
  // Both channels write at one shared cursor: "two" goes to row 2 although it is the first line of
  // its own channel. "three" has no line end, so the cursor stays in row 3 at column 6.
  auto& screen = platform.screen();
  EXPECT_EQ(screen.rowText(1).substr(0, 4), "one ");
  EXPECT_EQ(screen.rowText(2).substr(0, 4), "two ");
  EXPECT_EQ(screen.rowText(3).substr(0, 6), "three ");
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 6);
  EXPECT_EQ(platform.streamLog(), "one<LE>two<LE>three");
}

TEST_F(ChannelsTest, DeleteFiles) {
  platform.writeFile("a.tmp", "a");
  platform.writeFile("B.TMP", "b");
  platform.writeFile("c.txt", "c");
  table.deleteFiles("*.tmp");
  EXPECT_FALSE(platform.exists("a.tmp"));
  EXPECT_FALSE(platform.exists("b.tmp"));
  EXPECT_TRUE(platform.exists("c.txt"));
  EXPECT_EQ(failureOf([&] { table.deleteFiles("*.tmp"); }), 53);
  EXPECT_EQ(failureOf([&] { table.deleteFiles("missing.txt"); }), 53);

  platform.writeFile("d.txt", "d");
  table.openChannel("D.TXT", 1, ChannelMode::Input);
  // The pattern matches c.txt as well as the open d.txt. One open file refuses the whole call
  // before anything is deleted.
  EXPECT_EQ(failureOf([&] { table.deleteFiles("?.txt"); }), 55);
  EXPECT_TRUE(platform.exists("c.txt"));  // none deleted
  table.closeChannels({1});

  platform.makeReadOnly("d.txt");
  EXPECT_EQ(failureOf([&] { table.deleteFiles("d.txt"); }), 75);
  table.deleteFiles("c.txt");
  EXPECT_FALSE(platform.exists("c.txt"));
}

TEST_F(ChannelsTest, RenameFile) {
  platform.writeFile("mail.$$$", "new");
  platform.writeFile("mail.dlu", "old");
  platform.makeDirectory("sub");
  // Renaming does not overwrite: an existing target gives 58 and both files stay. replaceFile is
  // the call that does put one file in the place of another.
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.$$$", "MAIL.DLU"); }), 58);
  EXPECT_EQ(platform.readFile("mail.$$$"), "new");
  EXPECT_EQ(platform.readFile("mail.dlu"), "old");
  EXPECT_EQ(failureOf([&] { table.renameFile("gone", "x"); }), 53);
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.dlu", "D:\\x"); }), 74);
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.dlu", "no\\x"); }), 76);
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.dlu", "a|b"); }), 64);

  table.openChannel("mail.dlu", kMailInChannel, ChannelMode::Input);
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.dlu", "x"); }), 55);
  // The target both exists and is open; 55 is reported here and not the 58 from above.
  EXPECT_EQ(failureOf([&] { table.renameFile("mail.$$$", "mail.dlu"); }), 55);
  table.closeChannels({kMailInChannel});

  table.deleteFiles("mail.dlu");
  table.renameFile("mail.$$$", "sub\\mail.dlu");
  EXPECT_EQ(platform.readFile("sub\\mail.dlu"), "new");
  EXPECT_FALSE(platform.exists("mail.$$$"));
}

TEST_F(ChannelsTest, PrivateFilesAreMadeAfresh) {
  // The old content is longer than the new on purpose: any part that was not removed would show
  // behind "new\r\n".
  platform.writeFile("mail.$$$", "an older copy, longer");
  table.openPrivateChannel("MAIL.$$$", kMailOutChannel);
  table.writeLine(kMailOutChannel, "new");
  table.closeChannels({kMailOutChannel});
  EXPECT_EQ(platform.readFile("mail.$$$"), "new\r\n");
  platform.makeDirectory("grpsift.wrk");
  EXPECT_EQ(failureOf([&] { table.openPrivateChannel("grpsift.wrk", 2); }), 75);
  EXPECT_EQ(failureOf([&] { table.writeLine(2, "x"); }), 52);
}

// What a replace that keeps appended mail needs of an input channel: the
// file and where its data ends, a limit to read no further, and whether the
// file is of LF line ends.
TEST_F(ChannelsTest, ExtentAndLimitOfAMailInput) {
  platform.writeFile("mail.dlu", "one\r\ntwo\r\nthree\r\n\x1a\x1a");
  table.openChannel("mail.dlu", kMailInChannel, ChannelMode::Input,
                    LineRules::Mail);
  // The result is optional, hence the ASSERT before it is dereferenced. The end is 5 + 5 + 7 = 17,
  // which leaves out the two marks of the 19-byte file.
  std::optional<ReadExtent> read = table.readExtent(kMailInChannel);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->file, platform.fileId("mail.dlu").value);
  EXPECT_EQ(read->end, 17);
  EXPECT_FALSE(table.linesEndInLfOnly(kMailInChannel));
  // 10 is the end of the second line, so the input ends after "two" and "three" is not reached.
  table.limitInput(kMailInChannel, 10);
  EXPECT_EQ(table.readExtent(kMailInChannel)->end, 10);
  std::string line;
  table.readLine(kMailInChannel, line);
  table.readLine(kMailInChannel, line);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(table.atEnd(kMailInChannel));
  table.closeChannels({kMailInChannel});
  table.openChannel("talk.txt", 5, ChannelMode::Output);
  EXPECT_EQ(failureOf([&] { table.readExtent(5); }), 54);
  EXPECT_EQ(failureOf([&] { table.linesEndInLfOnly(5); }), 54);
}

TEST_F(ChannelsTest, LfOnlyFilesAreToldFromCrLfOnes) {
  const struct {
    std::string bytes;
    bool lfOnly;
  } cases[] = {
      {"", false},
      {"one line, no end", false},
      {"a\nb\nc\n", true},
      {"a\r\nb\nc\r\n", false},  // a lone LF among CR LF
      {"a\rb\rc\r", false},      // CR alone ends lines too
      {std::string(1 << 20, 'x') + "\r\nb\n", false},  // past the first block
  };
  for (const auto& c : cases) {
    for (LineRules rules : {LineRules::Text, LineRules::Mail}) {
      SCOPED_TRACE(c.bytes.substr(0, 20));
      platform.writeFile("in.txt", c.bytes);
      table.openChannel("in.txt", 1, ChannelMode::Input, rules);
      EXPECT_EQ(table.linesEndInLfOnly(1), c.lfOnly);
      // Nothing was taken: the lines read as they would have.
      std::string line;
      // The text rules are left out because the line of 1 MiB would fail there with 5. Where there
      // is no CR, find gives npos and substr takes the whole input, which is what a mail line then
      // holds.
      if (!c.bytes.empty() && rules == LineRules::Mail) {
        table.readLine(1, line);
        EXPECT_EQ(line, c.bytes.substr(0, c.bytes.find('\r')));
      }
      table.closeChannels({1});
    }
  }
}

// Gives the codes that deleteFiles gives for a missing, open or read-only file, but leaves the
// file in place, so a caller can ask before doing any work.
TEST_F(ChannelsTest, CheckReplaceableFailsAsDeletingWould) {
  platform.writeFile("mail.dlu", "mail");
  table.checkReplaceable("mail.dlu");
  EXPECT_EQ(failureOf([&] { table.checkReplaceable("missing"); }), 53);
  EXPECT_EQ(failureOf([&] { table.checkReplaceable("no\\mail.dlu"); }), 76);
  table.openChannel("MAIL.DLU", 1, ChannelMode::Input);
  EXPECT_EQ(failureOf([&] { table.checkReplaceable("mail.dlu"); }), 55);
  table.closeChannels({1});
  platform.makeReadOnly("mail.dlu");
  EXPECT_EQ(failureOf([&] { table.checkReplaceable("mail.dlu"); }), 75);
  EXPECT_EQ(platform.readFile("mail.dlu"), "mail");
  EXPECT_TRUE(table.fileExists("MAIL.DLU"));
  EXPECT_FALSE(table.fileExists("missing"));
  // A missing directory is a plain false here, where checkReplaceable raises 76.
  EXPECT_FALSE(table.fileExists("no\\mail.dlu"));
}

TEST_F(ChannelsTest, ReplaceFileNeverFindsTheNameEmpty) {
  platform.writeFile("mail.dlu", "old");
  platform.writeFile("mail.$$$", "new");
  table.openChannel("mail.$$$", 1, ChannelMode::Input);
  // An open source is refused with 55, and both files must be intact afterwards for the replace
  // below to succeed.
  EXPECT_EQ(failureOf([&] { table.replaceFile("mail.$$$", "mail.dlu"); }), 55);
  table.closeChannels({1});
  EXPECT_EQ(table.replaceFile("mail.$$$", "MAIL.DLU"), -1);
  EXPECT_EQ(platform.readFile("mail.dlu"), "new");
  EXPECT_FALSE(platform.exists("mail.$$$"));
  // The source name disappeared with the first replace, so a second one finds nothing to move.
  EXPECT_EQ(failureOf([&] { table.replaceFile("mail.$$$", "mail.dlu"); }), 53);
  table.syncDirectoryOf("mail.dlu");
  // The count is 1 after the explicit call, so the successful replace added none of its own.
  EXPECT_EQ(platform.directorySyncCount(), 1);
}

// A lock held elsewhere is waited for, a tenth of a second at a time, for as
// long as allowed; the wait counts no failure.
TEST(ChannelsLockTest, WaitsForALockHeldElsewhere) {
  platform::FakePlatform fake;
  // The table works through `faults`, while the checks ask `fake` directly and so see the real
  // state of the lock, apart from the injected refusals.
  platform::FaultPlatform faults(fake);
  Console console(faults, fake);
  ChannelTable table(faults, console);
  faults.failBetween(
      1, 3, platform::kPermissionDenied,
      platform::operations({platform::Operation::LockDirectory}));
  table.lockDirectory("", 3000);
  // The first three attempts are refused, each followed by a wait of 100 ms, and the fourth
  // succeeds: 3 x 100 = 300.
  EXPECT_EQ(fake.sleptMilliseconds(), 300);
  EXPECT_EQ(fake.lockDirectory("").error, platform::kPermissionDenied);
  table.closeAllChannels();
  // Closing the channels does not give up the directory lock; that takes unlockDirectory.
  EXPECT_EQ(fake.lockDirectory("").error, platform::kPermissionDenied);
  table.unlockDirectory();
  auto other = fake.lockDirectory("");
  ASSERT_EQ(other.error, platform::kOk);
  try {
    table.lockDirectory("", 1000);
    ADD_FAILURE() << "the lock was taken twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, 70);
  }
  // The 300 ms from before plus the full second allowed to the second attempt, which then failed
  // with 70.
  EXPECT_EQ(fake.sleptMilliseconds(), 300 + 1000);
}

TEST_F(ChannelsTest, ChangeDirectoryAndTruncate) {
  platform.writeFile("C:\\PL\\Group.txt", "message one\r\nhalf");
  EXPECT_EQ(failureOf([&] { table.changeDirectory("C:\\nowhere"); }), 76);
  table.changeDirectory("c:\\pl");
  // The directory was asked for in lower case but is reported in the spelling under which it was
  // made.
  EXPECT_EQ(platform.currentDirectory(), "C:\\PL");

  table.openChannel("group.txt", 1, ChannelMode::Append);
  EXPECT_EQ(failureOf([&] { table.truncateFile("GROUP.TXT", 13); }), 55);
  table.closeChannels({1});
  // 13 bytes are the 11 letters and the space of "message one" with its CR LF, so the unfinished
  // "half" is cut off. The channel had to be closed first, as the 55 above shows.
  table.truncateFile("group.txt", 13);
  EXPECT_EQ(platform.readFile("\\pl\\group.txt"), "message one\r\n");
  EXPECT_EQ(failureOf([&] { table.truncateFile("none.txt", 0); }), 53);
}

TEST_F(ChannelsTest, InterruptionStopsTheRun) {
  platform.setInterruptSignal(15);
  // Caught by hand because failureOf deals only in Failure codes, and both the reason and the
  // signal number are to be checked.
  try {
    table.openChannel("x.txt", 1, ChannelMode::Output);
    FAIL() << "no RunStopped";
  } catch (const RunStopped& stopped) {
    EXPECT_EQ(stopped.reason, RunStopped::Reason::Interrupted);
    EXPECT_EQ(stopped.signal, 15);
  }
  // The interrupted open did not take the number: 52 means that channel 1 is not open.
  EXPECT_EQ(failureOf([&] { table.atEnd(1); }), 52);
}

}  // namespace
}  // namespace grpsift
