#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace grpsift::platform {
namespace {

// Everything readable on `fd` until it stays quiet for a moment.
std::string drain(int fd, int firstWaitMilliseconds = 100) {
  std::string bytes;
  // The first wait allows for output still on its way; once bytes have come, 20 ms of silence ends
  // the read. A timeout, an error or a hang-up without data returns what was gathered, which may
  // be empty.
  int wait = firstWaitMilliseconds;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0 || (p.revents & POLLIN) == 0) return bytes;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    wait = 20;
  }
}

std::string extendedKey(int code) {
  // Built from a character list because the first byte is NUL, which would end a C string. The
  // cast is needed for codes above 127, such as 133, where char is signed.
  return std::string{'\0', static_cast<char>(code)};
}

// A TerminalScreen on the slave side of a pseudo terminal; the test plays
// the terminal on the master side.
class PtyScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // A failed assertion leaves SetUp() early and skips the test body, but TearDown() still runs,
    // so it must cope with descriptors that are still -1.
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // The qualifier is needed because the fixture's own open() hides the system call. O_NOCTTY
    // keeps the pseudo terminal from becoming the controlling terminal of the test process.
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    // Exact bytes on the master side: no newline translation.
    termios t{};
    tcgetattr(slave_, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &t);
    // Read back after the change above, so that "restored" means these settings, with output
    // processing already off.
    tcgetattr(slave_, &original_);
    resize(25, 80);
  }
  void TearDown() override {
    // The screen goes first: its destructor still writes to the slave side and resets it.
    screen_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // A size set on the master side is the one the slave side reports.
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Not part of SetUp(), so that a test can choose the terminal size before the screen takes over.
  TerminalScreen& open() {
    screen_ = std::make_unique<TerminalScreen>(slave_, slave_);
    return *screen_;
  }
  ScreenModel& model() { return screen_->screen(); }
  std::string sent() { return drain(master_); }
  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
  // The next key, allowing the pseudo terminal a moment to deliver it.
  std::string nextKey() {
    // Gives up after 100 polls 5 ms apart, about half a second, and then returns an empty string.
    // An extended key is not mistaken for that, since its NUL byte still counts towards the
    // length.
    for (int i = 0; i < 100; ++i) {
      std::string key = screen_->pollKey();
      if (!key.empty()) return key;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
  // Prints into the model and streams it, as the console layer does.
  void print(std::string_view text) {
    // Both calls get the same text: the model is what later frames are compared with, so leaving
    // one out would let model and terminal drift apart.
    model().print(text);
    screen_->streamText(text);
  }
  void lineEnd() {
    model().lineEnd();
    screen_->streamLineEnd();
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  std::unique_ptr<TerminalScreen> screen_;
};

TEST_F(PtyScreenTest, TakesTheKeyboardAndGivesItBackExactly) {
  open();
  EXPECT_TRUE(screen_->interactive());
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  // With ICRNL off, Enter arrives as "\r" instead of "\n". ISIG stays on, so the interrupt key
  // still raises its signal, and VMIN 0 lets a read return with no key waiting.
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 0);

  screen_->restoreTerminal();
  termios back{};
  tcgetattr(slave_, &back);
  EXPECT_EQ(back.c_lflag, original_.c_lflag);
  EXPECT_EQ(back.c_iflag, original_.c_iflag);
  EXPECT_EQ(back.c_oflag, original_.c_oflag);
  EXPECT_EQ(back.c_cc[VMIN], original_.c_cc[VMIN]);
  EXPECT_EQ(back.c_cc[VTIME], original_.c_cc[VTIME]);
  // Nothing was drawn, so nothing is sent.
  EXPECT_EQ(sent(), "");
}

TEST_F(PtyScreenTest, FramesSendOnlyTheCellsThatChanged) {
  open();
  model().clear();
  model().locate(2, 3);
  model().setColour(12);
  model().print("\xDA\xC4");
  model().setColour(5);
  model().print("Hi");
  // The first frame clears the terminal before drawing. "Hi" ends in column 6 with the cursor
  // wanted in column 7, so no move follows the text.
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
            "\x1b[2;3H\x1b[91m\u250C\u2500\x1b[35mHi\x1b[?25h");

  // One glyph replaced, one recoloured, one blank recoloured (invisible).
  model().locate(2, 4);
  model().setColour(12);
  model().print("\xC2");
  model().locate(2, 6);
  model().setColour(14);
  model().print("i");
  model().locate(9, 9);
  model().print(" ");
  // The "i" in column 6 already leaves the terminal's cursor in column 7, so this frame too ends
  // without a move.
  model().locate(2, 7);
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[2;4H\x1b[91m\u252C\x1b[2;6H\x1b[93mi\x1b[?25h");

  screen_->present();
  EXPECT_EQ(sent(), "");

  // When only the cursor has moved, the move goes out bare, without hiding and showing the cursor
  // around it.
  model().locate(25, 80);
  screen_->present();
  EXPECT_EQ(sent(), "\x1b[25;80H");
}

// Screen colours count blue as 1 and red as 4, terminal colours the other way round, so 1 becomes
// 34 and 4 becomes 31. Colours 8 to 15 use the bright codes from 90 on.
TEST_F(PtyScreenTest, TheSixteenColoursAndTheControlGlyphs) {
  open();
  for (int colour = 0; colour < 16; ++colour) {
    model().setColour(colour);
    model().print("\x01");
  }
  model().setColour(7);
  // The explicit length keeps the NUL. It lands in column 17 and looks blank, so nothing is sent
  // for it and the frame jumps to column 18 for the next glyph.
  model().print(std::string("\x00\x7F", 2));
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
            "\x1b[30m\u263A\x1b[34m\u263A\x1b[32m\u263A\x1b[36m\u263A"
            "\x1b[31m\u263A\x1b[35m\u263A\x1b[33m\u263A\x1b[37m\u263A"
            "\x1b[90m\u263A\x1b[94m\u263A\x1b[92m\u263A\x1b[96m\u263A"
            "\x1b[91m\u263A\x1b[95m\u263A\x1b[93m\u263A\x1b[97m\u263A"
            "\x1b[1;18H\x1b[37m\u2302\x1b[?25h");
}

TEST_F(PtyScreenTest, AScrollRepaintsTheRowsThatMoved) {
  open();
  model().locate(24, 1);
  model().print("ab");
  model().locate(25, 1);
  model().print("cd");
  screen_->present();
  sent();
  // Row 23 now holds "ab" and row 24 "cd". Row 25 is blank, so two spaces must overwrite the old
  // "cd" there.
  model().lineEnd();  // from row 25: everything moves up one row
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[23;1Hab\x1b[24;1Hcd\x1b[25;1H  \x1b[25;1H\x1b[?25h");
}

TEST_F(PtyScreenTest, AnyTerminalSizeShowsTheScreenAtTheTopLeft) {
  resize(10, 40);
  open();
  model().locate(1, 39);
  model().print("abc");  // "c" lies beyond column 40
  model().locate(11, 1);
  model().print("x");  // below row 10
  // The model's cursor is at row 11, column 2, outside the terminal, so the frame leaves it on the
  // last visible row, at 10;2.
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[1;39H\x1b[37mab"
            "\x1b[10;2H\x1b[?25h");

  // Growing the terminal repaints it whole, then only changes again.
  resize(40, 100);
  model().locate(1, 1);
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[1;39H\x1b[37mabc"
            "\x1b[11;1Hx\x1b[1;1H\x1b[?25h");
}

TEST_F(PtyScreenTest, StreamingSendsEachPrintAtOnceWithoutRepaint) {
  open();
  model().clear();
  model().print("Panel");
  screen_->present();
  sent();
  // Stream calls do nothing while frames are on.
  print("x");
  EXPECT_EQ(sent(), "");

  screen_->setStreaming(true);  // the pending "x" goes out as a frame first
  EXPECT_EQ(sent(), "\x1b[?25lx\x1b[?25h");
  lineEnd();
  print("G R P \xDA");
  // The line end and the text arrive as they are, with no cursor hiding or positioning around
  // them.
  EXPECT_EQ(sent(), "\r\nG R P \u250C");
  model().setColour(14);
  screen_->streamColour(14);
  model().locate(3, 4);
  screen_->streamLocate(3, 4);
  print("y");
  EXPECT_EQ(sent(), "\x1b[93m\x1b[3;4Hy");
  // A present while streaming has nothing left to send, because each print has already gone out.
  screen_->present();
  EXPECT_FALSE(screen_->frameDue());
  EXPECT_EQ(sent(), "");
  model().clear();
  screen_->streamClear();
  EXPECT_EQ(sent(), "\x1b[2J\x1b[H");

  // The model wraps at column 80 whatever the terminal's width.
  print(std::string(81, 'w'));
  EXPECT_EQ(sent(), std::string(80, 'w') + "\r\nw");

  // Back to frames: what the stream put there is not drawn again.
  screen_->setStreaming(false);
  screen_->present();
  EXPECT_EQ(sent(), "");
  model().locate(1, 1);
  // No colour code is expected: the terminal still has colour 14 from the stream, and that
  // knowledge carries over into frames.
  model().print("v");
  screen_->present();
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[1;1Hv\x1b[?25h");
}

TEST_F(PtyScreenTest, StreamingOnATallTerminalScrollsAtRow25) {
  resize(50, 80);
  open();
  model().clear();
  screen_->present();
  sent();
  // On 50 rows the scrolling region is limited to rows 1 to 25. Setting a region sends the cursor
  // home, so its position is sent again afterwards.
  screen_->setStreaming(true);
  EXPECT_EQ(sent(), "\x1b[1;25r\x1b[1;1H");
  // The region has to be lifted again, or the shell would go on scrolling within 25 rows.
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "\x1b[r\x1b[0m\x1b[1;1H\x1b[?25h");
}

TEST_F(PtyScreenTest, FrameDueAfterThirtyMilliseconds) {
  open();
  model().print("a");
  screen_->present();
  EXPECT_FALSE(screen_->frameDue());
  // Nothing is printed in between, so the elapsed time alone makes the frame due; 45 ms leaves a
  // margin over the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  EXPECT_TRUE(screen_->frameDue());
}

TEST_F(PtyScreenTest, RestoreShowsTheLastChangesAndLeavesTheCursorThere) {
  open();
  model().locate(5, 78);
  model().print("abc");  // the cursor waits in "column 81" of row 5
  screen_->present();
  sent();
  model().locate(5, 1);
  model().print("Z");
  model().locate(5, 78);
  // The same letters again change no cell; they only bring the cursor back to its wait past column
  // 80. The frame therefore holds just the "Z", and the restore moves on to row 6, column 1.
  model().print("abc");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[5;1HZ\x1b[5;80H\x1b[?25h"
            "\x1b[0m\x1b[6;1H\x1b[?25h");
  // After the first restore the screen stays silent: a second restore, a present with new text and
  // the destructor add no bytes.
  screen_->restoreTerminal();
  model().print("more");
  screen_->present();
  screen_.reset();
  EXPECT_EQ(sent(), "");
}

TEST_F(PtyScreenTest, RestoreOnTheBottomRowWaitingToWrapScrollsOnce) {
  open();
  model().locate(25, 80);
  model().print("q");
  // There is no row 26 to move to, so the restore goes to the last column and sends one line end,
  // which scrolls the "q" up.
  screen_.reset();  // the destructor restores
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[25;80H\x1b[37mq\x1b[25;80H"
            "\x1b[?25h\x1b[0m\x1b[25;80H\r\n\x1b[?25h");
}

// The wait joins the bytes of a key that arrive apart (well within the 30 ms
// it waits for them) and decides a lone ESC once nothing more comes; what
// the bytes mean is the decoder's.
TEST_F(PtyScreenTest, TheKeyWaitJoinsAKeySentInPieces) {
  open();
  type("\x1b");
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    type("[A");
  });
  EXPECT_EQ(nextKey(), extendedKey(72));
  rest.join();
  EXPECT_EQ(screen_->pollKey(), "");

  type("\xc3");
  std::thread half([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    type("\xa9");
  });
  EXPECT_EQ(nextKey(), "\x82");
  half.join();

  type("\x1b");
  EXPECT_EQ(nextKey(), "\x1b");
  EXPECT_EQ(screen_->pollKey(), "");
}

TEST_F(PtyScreenTest, KeysTypedTogetherComeOneByOne) {
  open();
  // Written in one go, so the screen has to find the borders between keys itself.
  type("x\x1b[Ay\x1bz\x1b[99~q");
  EXPECT_EQ(nextKey(), "x");
  EXPECT_EQ(nextKey(), extendedKey(72));
  EXPECT_EQ(nextKey(), "y");
  EXPECT_EQ(nextKey(), "\x1b");  // ESC before an ordinary key is ESC alone
  EXPECT_EQ(nextKey(), "z");
  EXPECT_EQ(nextKey(), "q");  // an unknown sequence is dropped
  EXPECT_EQ(screen_->pollKey(), "");

  type("abc");
  // Gives the bytes time to arrive; any that came after the flush would show up as keys.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  screen_->flushKeys();
  EXPECT_EQ(screen_->pollKey(), "");
}

TEST_F(PtyScreenTest, PlainInputOnATerminalScreen) {
  // Keys from a pipe, the screen on the terminal: not interactive.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  // A local screen, because open() would use the terminal for input as well. It is destroyed
  // before TearDown() closes the slave side.
  TerminalScreen screen(keys[0], slave_);
  EXPECT_FALSE(screen.interactive());
  close(keys[0]);
  close(keys[1]);
}

// A TerminalScreen whose output and input are pipes, not terminals.
class PlainScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe(output_), 0);
    screen_ = std::make_unique<TerminalScreen>(input_[0], output_[1]);
  }
  void TearDown() override {
    screen_.reset();
    // A test that closes an end itself sets it to -1, so that it is not closed twice here.
    for (int fd : {input_[0], input_[1], output_[0], output_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  std::string out() { return drain(output_[0], 20); }

  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::unique_ptr<TerminalScreen> screen_;
};

TEST_F(PlainScreenTest, PrintedTextGoesOutAsPlainUtf8Lines) {
  EXPECT_FALSE(screen_->interactive());
  // Both modes must give the same text: clearing, colours and positions leave no trace in plain
  // output.
  for (bool streaming : {false, true}) {
    screen_->setStreaming(streaming);
    ScreenModel& model = screen_->screen();
    model.clear();
    screen_->streamClear();
    screen_->streamColour(12);
    screen_->streamLocate(2, 5);
    model.print("\xDA\xC4 G R P");
    screen_->streamText("\xDA\xC4 G R P");
    // The NUL goes out as a space, which is why a blank follows the smiling face in the expected
    // line.
    screen_->streamText(std::string("\x01\x00", 2));
    screen_->streamLineEnd();
    screen_->streamText(" 5 ");
    screen_->streamLineEnd();
    screen_->present();
    EXPECT_EQ(out(), "\u250C\u2500 G R P\u263A \n 5 \n");
  }
}

TEST_F(PlainScreenTest, OutputWaitsForAPresentOrAKeyPoll) {
  screen_->streamText("Press any key");
  EXPECT_EQ(out(), "");
  // Polling for a key sends held text first, so a prompt is visible before the program waits for
  // its answer.
  screen_->pollKey();
  EXPECT_EQ(out(), "Press any key");
  EXPECT_FALSE(screen_->frameDue());  // nothing held back
  screen_->streamText("x");
  screen_->restoreTerminal();
  EXPECT_EQ(out(), "x");
}

TEST_F(PlainScreenTest, AFieldWrittenAgainInPlaceLeavesItsLastValueOnly) {
  // Position, text and line end together make one update, which replaces the line before it only
  // if that was an update at the same place.
  auto update = [&](int row, int column, std::string_view text) {
    screen_->streamLocate(row, column);
    screen_->streamText(text);
    screen_->streamLineEnd();
  };
  // 256 replaces 128, but the 9 elsewhere then protects it. 512 replaces 384 and is kept by
  // "Done". The lone "7" keeps 640 and, having no line end, runs into 768 as "7768".
  update(3, 10, "128 ");
  update(3, 10, "256 ");
  update(5, 1, "9 ");  // another place: both stay
  update(3, 10, "384 ");
  update(3, 10, "512 ");
  screen_->streamText("Done");  // other output keeps the update before it
  screen_->streamLineEnd();
  update(3, 10, "640 ");
  screen_->streamLocate(3, 10);  // not ended by a line end: not an update
  screen_->streamText("7");
  update(3, 10, "768 ");
  screen_->present();
  EXPECT_EQ(out(), "256 \n9 \n512 \nDone\n640 \n7768 \n");

  // What went out with a frame or before a key poll stays.
  update(3, 10, "1 ");
  screen_->present();
  update(3, 10, "2 ");
  screen_->pollKey();
  update(3, 10, "3 ");
  screen_->restoreTerminal();
  EXPECT_EQ(out(), "1 \n2 \n3 \n");
}

TEST_F(PlainScreenTest, TextLongerThanTheOutputBufferGoesOutWhole) {
  const std::string text(20000, 'a');  // the two fit in a pipe
  // The output is 40003 bytes, as the glyph between the runs takes three in UTF-8. Nobody reads
  // until present() returns, so a pipe too small for it would block the test.
  screen_->streamText(text + "\x01" + text);
  screen_->present();
  EXPECT_EQ(out(), text + "\u263A" + text);
}

TEST_F(PlainScreenTest, InputBytesAreKeysAndItsEndIsAKey) {
  EXPECT_EQ(screen_->pollKey(), "");  // an open, empty pipe: no key yet
  ASSERT_EQ(write(input_[1], "a\x1b[A", 4), 4);
  screen_->flushKeys();  // a script of keys is not type-ahead
  EXPECT_EQ(screen_->pollKey(), "a");
  // From a pipe each byte is a key of its own: ESC [ A stays three keys and does not become the up
  // arrow.
  EXPECT_EQ(screen_->pollKey(), "\x1b");
  EXPECT_EQ(screen_->pollKey(), "[");
  EXPECT_EQ(screen_->pollKey(), "A");
  EXPECT_EQ(screen_->pollKey(), "");
  close(input_[1]);
  input_[1] = -1;
  // At the end of input every poll gives Enter, so a loop waiting for a key does not wait forever.
  EXPECT_EQ(screen_->pollKey(), "\r");
  EXPECT_EQ(screen_->pollKey(), "\r");
}

TEST_F(PlainScreenTest, AClosedReaderDoesNotKillTheProgram) {
  close(output_[0]);
  output_[0] = -1;
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Reaching
  // the last line is the whole check, and the second round shows that output after a failed write
  // is survived too.
  screen_->streamText("lost");
  screen_->present();
  screen_->streamText("lost too");
  screen_->present();
  SUCCEED();
}

}  // namespace
}  // namespace grpsift::platform
