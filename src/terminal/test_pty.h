// For tests of whole runs on a terminal or a serial line: a pseudo-terminal
// whose slave stands where the program's console or port is, and whose
// master side a thread reads, answering a prompt with a key.
#ifndef GRPSIFT_TERMINAL_TEST_PTY_H_
#define GRPSIFT_TERMINAL_TEST_PTY_H_

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <string>
#include <thread>

namespace grpsift::terminal {

class TestPty {
 public:
  // An 80x25 terminal at 1200 baud, so that a speed set by the program
  // shows. Without `outputProcessing` the master reads the program's bytes
  // as written; with it, the line adds a CR before each LF (ONLCR) unless the
  // program turns that off, as it must for a serial port.
  explicit TestPty(bool outputProcessing = true) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    assert(master_ >= 0);
    [[maybe_unused]] int ready = ::grantpt(master_) | ::unlockpt(master_);
    assert(ready == 0);
    slaveName_ = ::ptsname(master_);
    // Held open for the whole test, so that the line and its settings stay
    // while the program opens and closes it.
    slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    assert(slave_ >= 0);
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    termios mode;
    ::tcgetattr(slave_, &mode);
    ::cfsetospeed(&mode, B1200);
    ::cfsetispeed(&mode, B1200);
    mode.c_oflag |= OPOST | ONLCR;
    if (!outputProcessing) mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave_, TCSANOW, &mode);
  }
  ~TestPty() {
    stopReading();
    ::close(slave_);
    ::close(master_);
  }
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  int slave() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }

  // Collects everything written to the slave; once `prompt` has arrived,
  // types `key` once (nothing when `prompt` is empty).
  void startReading(const std::string& prompt = {},
                    const std::string& key = {}) {
    stop_ = false;
    reader_ = std::thread([this, prompt, key] {
      bool answered = prompt.empty();
      for (;;) {
        pollfd wanted = {master_, POLLIN, 0};
        int ready = ::poll(&wanted, 1, 50);
        if (ready <= 0) {
          if (stop_) return;
          continue;
        }
        char buffer[4096];
        ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(got));
        if (!answered && output_.find(prompt) != std::string::npos) {
          answered = true;
          [[maybe_unused]] ssize_t sent =
              ::write(master_, key.data(), key.size());
        }
      }
    });
  }

  // Waits until nothing more arrives, then returns all that was written.
  std::string stopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

  // The line's output speed in baud (0 when not one of the common ones).
  int outputBaud() const {
    termios mode;
    if (::tcgetattr(slave_, &mode) != 0) return -1;
    switch (::cfgetospeed(&mode)) {
      case B1200:
        return 1200;
      case B2400:
        return 2400;
      case B9600:
        return 9600;
      case B19200:
        return 19200;
      default:
        return 0;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_TEST_PTY_H_
