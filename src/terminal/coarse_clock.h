// The clock of the terminal's frames and key waits: the coarse monotonic
// clock, a few nanoseconds to read and no system call.
#ifndef GRPSIFT_TERMINAL_COARSE_CLOCK_H_
#define GRPSIFT_TERMINAL_COARSE_CLOCK_H_

#include <time.h>

#include <cstdint>

namespace grpsift::terminal {

inline std::int64_t nowMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace grpsift::terminal

#endif  // GRPSIFT_TERMINAL_COARSE_CLOCK_H_
