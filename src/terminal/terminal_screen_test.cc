#include "terminal/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace grpsift::terminal {
namespace {

using platform::Placement;
using platform::ScreenModel;

// Everything readable on `fd` until it stays quiet for a moment.
std::string drain(int fd, int firstWaitMilliseconds = 100) {
  std::string bytes;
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
  return std::string{'\0', static_cast<char>(code)};
}

// A TerminalScreen on the slave side of a pseudo terminal; the test plays
// the terminal on the master side.
class PtyScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    // Exact bytes on the master side: no newline translation.
    termios t{};
    tcgetattr(slave_, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(slave_, &original_);
    resize(25, 80);
  }
  void TearDown() override {
    screen_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  TerminalScreen& open(const TerminalTraits& traits = {}) {
    screen_ = std::make_unique<TerminalScreen>(slave_, slave_, traits);
    return *screen_;
  }
  // As a terminal usually is: "\n" goes out as CR LF.
  void addCarriageReturns() {
    termios t{};
    tcgetattr(slave_, &t);
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(slave_, &original_);
  }
  ScreenModel& model() { return screen_->screen(); }
  std::string sent() { return drain(master_); }
  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
  // The next key, allowing the pseudo terminal a moment to deliver it.
  std::string nextKey() {
    for (int i = 0; i < 100; ++i) {
      std::string key = screen_->pollKey();
      if (!key.empty()) return key;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
  // FIRST typed, REST a millisecond later from another thread, and the key
  // read meanwhile, which must be WANT. Only when REST came too late for the
  // 30 ms wait (the thread kept from running on a busy machine) may it be
  // otherwise: its keys are dropped then and it is sent again, a few times.
  void expectKeyInPieces(std::string_view first, std::string_view rest,
                         const std::string& want) {
    using Clock = std::chrono::steady_clock;
    std::string key;
    for (int attempt = 0; attempt < 10; ++attempt) {
      const Clock::time_point typed = Clock::now();
      type(first);
      Clock::time_point restTyped;
      std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        type(rest);
        restTyped = Clock::now();
      });
      key = nextKey();
      later.join();
      if (key == want || restTyped - typed < std::chrono::milliseconds(15)) {
        break;
      }
      // What came of REST goes, once the terminal has delivered all of it.
      pollfd pending{slave_, POLLIN, 0};
      do {
        screen_->flushKeys();
      } while (poll(&pending, 1, 50) > 0);
    }
    EXPECT_EQ(key, want);
  }
  // Prints into the model and streams it, as the console layer does.
  void print(std::string_view text) {
    model().print(text);
    screen_->streamText(text);
  }
  void lineEnd() {
    model().lineEnd();
    screen_->streamLineEnd();
  }
  void locate(int row, int column) {
    model().locate(row, column);
    screen_->streamLocate(row, column, Placement::Text);
  }
  void clear() {
    model().clear();
    screen_->streamClear();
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
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_oflag, original_.c_oflag);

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
  model().locate(2, 7);
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[2;4H\x1b[91m\u252C\x1b[2;6H\x1b[93mi\x1b[?25h");

  screen_->present();
  EXPECT_EQ(sent(), "");

  model().locate(25, 80);
  screen_->present();
  EXPECT_EQ(sent(), "\x1b[25;80H");
}

TEST_F(PtyScreenTest, TheSixteenColoursAndTheControlGlyphs) {
  open();
  for (int colour = 0; colour < 16; ++colour) {
    model().setColour(colour);
    model().print("\x01");
  }
  model().setColour(7);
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

// The form the run draws asks for its screen. On a terminal that shows it,
// the model takes the terminal's size up to 25x80, so that text wraps and
// scrolls where the user sees it; nothing is sent for that.
TEST_F(PtyScreenTest, AFormThatFitsGetsAScreenOfTheTerminalsSize) {
  const struct {
    int rows, columns, neededColumns, modelRows, modelColumns;
  } cases[] = {
      {25, 80, 80, 25, 80},  {24, 80, 80, 24, 80}, {23, 80, 80, 23, 80},
      {50, 132, 80, 25, 80}, {25, 40, 40, 25, 40}, {30, 60, 40, 25, 60},
  };
  for (const auto& c : cases) {
    resize(c.rows, c.columns);
    open();
    screen_->fitScreen(23, c.neededColumns);
    EXPECT_TRUE(screen_->showsScreen()) << c.columns << "x" << c.rows;
    EXPECT_EQ(model().rows(), c.modelRows) << c.columns << "x" << c.rows;
    EXPECT_EQ(model().columns(), c.modelColumns) << c.columns << "x" << c.rows;
    screen_.reset();
    EXPECT_EQ(sent(), "");
  }
}

// A terminal smaller than the form: plain lines from the start, after one
// line that names both sizes; the model stays the 80x25 of plain lines.
TEST_F(PtyScreenTest, ATerminalSmallerThanTheFormGetsPlainLines) {
  const struct {
    int rows, columns, neededColumns;
    const char* note;
  } cases[] = {
      {20, 60, 80, "Terminal 60x20 too small for the panel's 80x23"},
      {25, 79, 80, "Terminal 79x25 too small for the panel's 80x23"},
      {22, 80, 80, "Terminal 80x22 too small for the panel's 80x23"},
      {25, 39, 40, "Terminal 39x25 too small for the panel's 40x23"},
  };
  for (const auto& c : cases) {
    resize(c.rows, c.columns);
    open();
    screen_->fitScreen(23, c.neededColumns);
    EXPECT_FALSE(screen_->showsScreen()) << c.note;
    EXPECT_EQ(model().columns(), 80);
    clear();
    locate(7, 16);
    print("Input file size:");
    lineEnd();
    screen_->present();
    EXPECT_EQ(sent(),
              std::string(c.note) + ": plain lines\r\nInput file size:\r\n");
    screen_.reset();
    EXPECT_EQ(sent(), "");
  }
}

// A resize that leaves the form too small: the terminal's content is then
// anybody's guess, so it is cleared and the screen's text written anew as
// plain lines after the line that says why; plain lines from there on.
TEST_F(PtyScreenTest, AResizeBelowTheFormGoesOnInPlainLines) {
  open();
  screen_->fitScreen(23, 80);
  model().locate(2, 5);
  model().print("Panel");
  model().locate(22, 1);
  model().print("Code  53 File not found");
  model().lineEnd();
  screen_->present();
  sent();
  resize(20, 60);
  screen_->present();
  EXPECT_FALSE(screen_->showsScreen());
  EXPECT_EQ(sent(),
            "\x1b[0m\x1b[H\x1b[2J"
            "Terminal 60x20 too small for the panel's 80x23: plain lines\r\n"
            "    Panel\r\nCode  53 File not found\r\n");
  print("next");
  lineEnd();
  screen_.reset();
  EXPECT_EQ(sent(), "next\r\n");
}

// The form still fits, but the screen holds text where the smaller terminal
// cannot show it: plain lines too, once that text is there.
TEST_F(PtyScreenTest, AResizeThatHidesTextOfTheScreenGoesOnInPlainLines) {
  open();
  screen_->fitScreen(23, 80);
  model().locate(3, 1);
  model().print("a");
  screen_->present();
  sent();
  resize(24, 80);
  model().print("b");
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[3;1H\x1b[37mab\x1b[?25h");
  model().locate(25, 1);
  model().print("c");
  screen_->present();
  EXPECT_FALSE(screen_->showsScreen());
  EXPECT_EQ(sent(),
            "\x1b[0m\x1b[H\x1b[2J"
            "Terminal 80x24 too small for the screen's 80x25: plain lines\r\n"
            "ab\r\nc\r\n");
}

// SIGWINCH: the next frame, and the key wait, repaint at the new size.
TEST_F(PtyScreenTest, AResizeSignalRepaintsAtTheKeyWait) {
  open();
  model().print("a");
  screen_->present();
  sent();
  resize(30, 100);
  raise(SIGWINCH);
  EXPECT_TRUE(screen_->frameDue());
  EXPECT_EQ(screen_->pollKey(), "");
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[37ma\x1b[?25h");
}

// NO_COLOR, or a terminal without colours: the same frames without a
// single colour code.
TEST_F(PtyScreenTest, WithoutColoursFramesSetNone) {
  TerminalTraits traits;
  traits.colours = false;
  open(traits);
  model().locate(2, 3);
  model().setColour(12);
  model().print("\xDA\xC4");
  model().setColour(5);
  model().print("Hi");
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
            "\x1b[2;3H\u250C\u2500Hi\x1b[?25h");
  model().locate(2, 6);
  model().setColour(14);
  model().print("i");
  screen_.reset();
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[2;6Hi\x1b[?25h\x1b[0m\x1b[3;1H\x1b[?25h");
}

// A teletype for a screen reader: text and line ends as they come, a clear
// as a clear, and nothing else - no placement, no colour, no repaint.
TEST_F(PtyScreenTest, StreamingIsTextLineEndsAndClearsOnly) {
  open();
  screen_->setStreaming(true);
  clear();
  clear();  // nothing was written since the last: not sent again
  print("G R P \xDA");
  lineEnd();
  EXPECT_EQ(sent(), "\x1b[2J\x1b[HG R P \u250C\r\n");
  model().setColour(14);
  screen_->streamColour(14);
  locate(3, 1);  // at the start of a line already: nothing to do
  print("y");
  locate(3, 4);  // placed text starts a line of its own
  print("z");
  screen_->present();
  EXPECT_FALSE(screen_->frameDue());
  EXPECT_EQ(sent(), "y\r\nz");
  lineEnd();
  clear();
  EXPECT_EQ(sent(), "\r\n\x1b[2J\x1b[H");

  // The model wraps at column 80 whatever the terminal's width.
  resize(25, 100);
  print(std::string(81, 'w'));
  screen_->present();
  EXPECT_EQ(sent(), std::string(80, 'w') + "\r\nw");

  // Back to frames: the terminal holds what the frames do not know of, so
  // the next frame draws the whole screen.
  screen_->setStreaming(false);
  screen_->present();
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[93m" +
                        std::string(80, 'w') + "\x1b[2;1Hw\x1b[?25h");
}

// A streamed line leaves with its line end, in one write: a screen reader
// that looks between the two takes the line for typed text and the line
// end for a move to an empty line, and says neither. A prompt without a
// line end is out before its key is read.
TEST_F(PtyScreenTest, AStreamedLineLeavesWithItsLineEnd) {
  open();
  screen_->setStreaming(true);
  print("Regular mail");
  EXPECT_EQ(sent(), "");
  lineEnd();
  EXPECT_EQ(sent(), "Regular mail\r\n");
  print("press any key for post lark");
  EXPECT_EQ(sent(), "");
  screen_->pollKey();
  EXPECT_EQ(sent(), "press any key for post lark");
}

// The stream starts where the terminal's cursor stands, so the help text is
// printed below the shell's lines and they stay; at the end the cursor is
// already below the last line, and nothing else is sent.
TEST_F(PtyScreenTest, AStreamFromTheStartLeavesTheTerminalAlone) {
  open();
  screen_->setStreaming(true);
  print("GRPSIFT command line options:");
  lineEnd();
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "GRPSIFT command line options:\r\n");
}

TEST_F(PtyScreenTest, AStreamAfterFramesGoesOnFromTheModelsCursor) {
  open();
  model().locate(4, 7);
  model().print("ab");
  screen_->present();
  sent();
  screen_->setStreaming(true);
  EXPECT_EQ(sent(), "\x1b[4;9H");
  print("c");
  lineEnd();
  EXPECT_EQ(sent(), "c\r\n");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "");
}

TEST_F(PtyScreenTest, OneCrLfALineWhereTheTerminalAddsTheCr) {
  addCarriageReturns();
  open();
  screen_->setStreaming(true);
  print("a");
  lineEnd();
  print("b");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "a\r\nb\r\n");
}

TEST_F(PtyScreenTest, FrameDueAfterThirtyMilliseconds) {
  open();
  model().print("a");
  screen_->present();
  EXPECT_FALSE(screen_->frameDue());
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  EXPECT_TRUE(screen_->frameDue());
}

// As after a full-screen program that keeps its output: the last changes
// shown, the colours reset, the cursor visible in column 1 of the row below
// the lowest text, wherever the model's cursor was.
TEST_F(PtyScreenTest, RestoreLeavesTheCursorBelowTheLowestText) {
  open();
  model().locate(5, 78);
  model().print("abc");  // the cursor waits in "column 81" of row 5
  screen_->present();
  sent();
  model().locate(7, 1);
  model().print("Z");
  model().print(std::string(1, '\0'));  // shows as a blank
  model().locate(9, 1);
  model().print("   ");
  model().locate(2, 3);
  screen_->restoreTerminal();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[7;1HZ\x1b[2;3H\x1b[?25h"
            "\x1b[0m\x1b[8;1H\x1b[?25h");
  screen_->restoreTerminal();
  model().print("more");
  screen_->present();
  screen_.reset();
  EXPECT_EQ(sent(), "");
}

TEST_F(PtyScreenTest, TextOnTheBottomRowScrollsOnceAtTheEnd) {
  open();
  model().locate(25, 80);
  model().print("q");
  model().locate(3, 1);
  screen_.reset();  // the destructor restores
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[25;80H\x1b[37mq\x1b[3;1H"
            "\x1b[?25h\x1b[0m\x1b[25;1H\r\n\x1b[?25h");
}

// What arrives on `fd` until it holds `text` (or 5 s have passed).
std::string drainUntil(int fd, std::string_view text) {
  std::string bytes;
  for (int i = 0; i < 100 && bytes.find(text) == std::string::npos; ++i) {
    bytes += drain(fd, 50);
  }
  return bytes;
}

// The child's state once waitpid reports it (or 5 s have passed): whether
// it stopped, or its exit status.
int awaitChild(pid_t child, bool* stopped) {
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) {
      *stopped = WIFSTOPPED(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *stopped = false;
  return -2;
}

// Ctrl-Z at the key wait: while the job is stopped the terminal is as it was
// found, with the cursor below the screen; once continued it is raw again
// and the whole screen is drawn anew, over whatever the shell wrote. The
// screen runs in a job of its own, stopped and continued as a shell does.
TEST_F(PtyScreenTest, AStoppedJobGivesTheTerminalBackAndTakesItAgain) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    signal(SIGTSTP, SIG_DFL);
    {
      TerminalScreen screen(slave_, slave_);
      screen.screen().locate(3, 1);
      screen.screen().print("Panel");
      screen.present();
      while (screen.pollKey() != "q") usleep(5000);
    }
    _exit(0);
  }
  EXPECT_NE(drainUntil(master_, "Panel").find("Panel"), std::string::npos);
  termios mode{};
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag & ICANON, 0u);

  kill(child, SIGTSTP);
  bool stopped = false;
  awaitChild(child, &stopped);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(sent(), "\x1b[0m\x1b[4;1H\x1b[?25h");
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag, original_.c_lflag);
  EXPECT_EQ(mode.c_iflag, original_.c_iflag);

  kill(child, SIGCONT);
  EXPECT_EQ(drainUntil(master_, "Panel"),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[3;1H\x1b[37mPanel\x1b[?25h");
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);

  type("q");
  EXPECT_EQ(awaitChild(child, &stopped), 0);
  EXPECT_EQ(sent(), "\x1b[0m\x1b[4;1H\x1b[?25h");
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag, original_.c_lflag);
}

// A replacement of the process that failed: the program goes on with the
// terminal it had, below what stands there.
TEST_F(PtyScreenTest, TheTerminalTakenAgainAfterARestoreGoesOn) {
  open();
  model().print("a");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[37ma\x1b[?25h"
            "\x1b[0m\x1b[2;1H\x1b[?25h");
  screen_->reclaimTerminal();
  termios mode{};
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
  model().locate(3, 1);
  model().print("b");
  screen_->present();
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[3;1H\x1b[37mb\x1b[?25h");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "\x1b[0m\x1b[4;1H\x1b[?25h");
  tcgetattr(slave_, &mode);
  EXPECT_EQ(mode.c_lflag, original_.c_lflag);
}

// TERM=dumb: the screen goes out as plain lines, without a single escape
// sequence; the keyboard is still the terminal's.
TEST_F(PtyScreenTest, ATerminalThatCannotPlaceTheCursorGetsPlainLines) {
  TerminalTraits traits;
  traits.addressable = false;
  open(traits);
  EXPECT_FALSE(screen_->showsScreen());
  EXPECT_TRUE(screen_->interactive());
  clear();
  model().setColour(12);
  screen_->streamColour(12);
  locate(2, 5);
  print("\xDA\xC4 x");
  lineEnd();
  screen_->present();
  EXPECT_EQ(sent(), "\u250C\u2500 x\r\n");
  type("k");
  EXPECT_EQ(nextKey(), "k");
  print("Press");
  screen_->restoreTerminal();
  EXPECT_EQ(sent(), "Press\r\n");
}

// LANG=C: the box lines in ASCII, one column each, in frames and streams.
TEST_F(PtyScreenTest, ALocaleWithoutTheBoxCharactersGetsStandIns) {
  TerminalTraits traits;
  traits.codeset = "ANSI_X3.4-1968";
  open(traits);
  model().setColour(12);
  model().print("\xDA\xC4\xBF\x82");
  model().locate(2, 1);
  model().print("\xB3");
  screen_->present();
  EXPECT_EQ(sent(),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[91m+-+e\x1b[2;1H|\x1b[?25h");
  screen_->setStreaming(true);
  sent();
  print("\xC0\xD9");
  lineEnd();
  EXPECT_EQ(sent(), "++\r\n");
}

// The wait joins the bytes of a key that arrive apart (well within the 30 ms
// it waits for them) and decides a lone ESC once nothing more comes; what
// the bytes mean is the decoder's.
TEST_F(PtyScreenTest, TheKeyWaitJoinsAKeySentInPieces) {
  open();
  expectKeyInPieces("\x1b", "[A", extendedKey(72));
  EXPECT_EQ(screen_->pollKey(), "");

  expectKeyInPieces("\xc3", "\xa9", "\x82");

  type("\x1b");
  EXPECT_EQ(nextKey(), "\x1b");
  EXPECT_EQ(screen_->pollKey(), "");
}

TEST_F(PtyScreenTest, KeysTypedTogetherComeOneByOne) {
  open();
  type("x\x1b[Ay\x1bz\x1b[99~q");
  EXPECT_EQ(nextKey(), "x");
  EXPECT_EQ(nextKey(), extendedKey(72));
  EXPECT_EQ(nextKey(), "y");
  EXPECT_EQ(nextKey(), "\x1b");  // ESC before an ordinary key is ESC alone
  EXPECT_EQ(nextKey(), "z");
  EXPECT_EQ(nextKey(), "q");  // an unknown sequence is dropped
  EXPECT_EQ(screen_->pollKey(), "");

  type("abc");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  screen_->flushKeys();
  EXPECT_EQ(screen_->pollKey(), "");
}

TEST_F(PtyScreenTest, PlainInputOnATerminalScreen) {
  // Keys from a pipe, the screen on the terminal: not interactive.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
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
  for (bool streaming : {false, true}) {
    screen_->setStreaming(streaming);
    ScreenModel& model = screen_->screen();
    model.clear();
    screen_->streamClear();
    screen_->streamColour(12);
    screen_->streamLocate(2, 5, Placement::Text);
    model.print("\xDA\xC4 G R P");
    screen_->streamText("\xDA\xC4 G R P");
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
  screen_->pollKey();
  EXPECT_EQ(out(), "Press any key");
  EXPECT_FALSE(screen_->frameDue());  // nothing held back
  screen_->streamText("x");
  screen_->restoreTerminal();
  EXPECT_EQ(out(), "x");
}

// Values written in place again and again keep their latest value each time
// the output is sent; every other line goes out, in order.
TEST_F(PlainScreenTest, OnlyValuesWrittenInPlaceAreCoalesced) {
  auto line = [&](int row, int column, Placement placement,
                  std::string_view text) {
    screen_->streamLocate(row, column, placement);
    screen_->streamText(text);
    screen_->streamLineEnd();
  };
  line(3, 10, Placement::Value, "128 ");
  line(3, 10, Placement::Value, "256 ");
  // Two reports on one row: both stay, after the value before them.
  line(22, 1, Placement::Text, "Code  53 File not found grpsift.cfg read");
  line(22, 1, Placement::Text, "Code  52 Bad file name or number");
  line(3, 10, Placement::Value, "384 ");
  line(5, 1, Placement::Value, "9 ");
  line(3, 10, Placement::Value, "512 ");  // the latest last
  screen_->streamLocate(3, 10, Placement::Value);
  screen_->streamText("7");  // not ended by a line end: plain text
  screen_->streamLocate(1, 1, Placement::Text);
  screen_->streamText("x");
  screen_->streamLineEnd();
  screen_->present();
  EXPECT_EQ(out(),
            "256 \nCode  53 File not found grpsift.cfg read\n"
            "Code  52 Bad file name or number\n9 \n512 \n7\nx\n");

  // What went out with a frame, before a key poll or at the end stays.
  line(3, 10, Placement::Value, "1 ");
  screen_->present();
  line(3, 10, Placement::Value, "2 ");
  screen_->pollKey();
  line(3, 10, Placement::Value, "3 ");
  screen_->restoreTerminal();
  EXPECT_EQ(out(), "1 \n2 \n3 \n");
}

TEST_F(PlainScreenTest, TextLongerThanTheOutputBufferGoesOutWhole) {
  const std::string text(20000, 'a');  // the two fit in a pipe
  screen_->streamText(text + "\x01" + text);
  screen_->present();
  EXPECT_EQ(out(), text + "\u263A" + text);
}

TEST_F(PlainScreenTest, InputBytesAreKeysAndItsEndIsAKey) {
  EXPECT_EQ(screen_->pollKey(), "");  // an open, empty pipe: no key yet
  ASSERT_EQ(write(input_[1], "a\x1b[A", 4), 4);
  screen_->flushKeys();  // a script of keys is not type-ahead
  EXPECT_EQ(screen_->pollKey(), "a");
  EXPECT_EQ(screen_->pollKey(), "\x1b");
  EXPECT_EQ(screen_->pollKey(), "[");
  EXPECT_EQ(screen_->pollKey(), "A");
  EXPECT_EQ(screen_->pollKey(), "");
  close(input_[1]);
  input_[1] = -1;
  EXPECT_EQ(screen_->pollKey(), "\r");
  EXPECT_EQ(screen_->pollKey(), "\r");
}

TEST_F(PlainScreenTest, AClosedReaderDoesNotKillTheProgram) {
  close(output_[0]);
  output_[0] = -1;
  screen_->streamText("lost");
  screen_->present();
  screen_->streamText("lost too");
  screen_->present();
  SUCCEED();
}

}  // namespace
}  // namespace grpsift::terminal
