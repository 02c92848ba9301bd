#include "platform/termination_signals.h"

#include <unistd.h>

#include <atomic>
#include <cassert>
#include <csignal>

#include "platform/terminal.h"

namespace grpsift::platform {

namespace {

// Written only by the signal handler; read by every operation.
volatile std::sig_atomic_t gSignal = 0;
// Set by allowOperations: operations run again although a signal came.
volatile std::sig_atomic_t gAllowedAfterSignal = 0;
// The terminal that a second signal restores before ending the process.
std::atomic<Terminal*> gTerminal{nullptr};
static_assert(std::atomic<Terminal*>::is_always_lock_free,
              "the signal handler reads this pointer");
// Whether a TerminationSignals holds the handlers.
std::atomic<bool> gCatching{false};

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTerminationSignalCount = 3;

void onTerminationSignal(int signal) {
  if (gSignal != 0) {
    // The run did not unwind after the first signal (or the user insists):
    // only async-signal-safe calls from here.
    if (Terminal* terminal = gTerminal.load()) {
      terminal->restoreTerminal();
    }
    ::_exit(128 + signal);
  }
  gSignal = signal;
}

}  // namespace

bool interrupted() { return gSignal != 0 && gAllowedAfterSignal == 0; }

struct TerminationSignals::Saved {
  struct sigaction termination[kTerminationSignalCount];
  bool caught[kTerminationSignalCount] = {};
  struct sigaction pipe;
};

TerminationSignals::TerminationSignals(Terminal* terminal)
    : saved_(std::make_unique<Saved>()) {
  const bool previous = gCatching.exchange(true);
  assert(!previous && "one PosixPlatform at a time");
  (void)previous;
  gTerminal.store(terminal);
  // No signal taken yet: what an earlier platform (in the same test
  // process) received or allowed is not this one's business.
  gSignal = 0;
  gAllowedAfterSignal = 0;

  struct sigaction handler = {};
  handler.sa_handler = onTerminationSignal;
  sigemptyset(&handler.sa_mask);
  for (int signal : kTerminationSignals) sigaddset(&handler.sa_mask, signal);
  handler.sa_flags = 0;  // no SA_RESTART: a blocked call must return
  for (int i = 0; i < kTerminationSignalCount; ++i) {
    struct sigaction& saved = saved_->termination[i];
    ::sigaction(kTerminationSignals[i], nullptr, &saved);
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (saved.sa_handler == SIG_IGN) continue;
    ::sigaction(kTerminationSignals[i], &handler, nullptr);
    saved_->caught[i] = true;
  }
  ::sigaction(SIGPIPE, nullptr, &saved_->pipe);
  ignorePipe();
}

TerminationSignals::~TerminationSignals() {
  for (int i = 0; i < kTerminationSignalCount; ++i) {
    if (saved_->caught[i]) {
      ::sigaction(kTerminationSignals[i], &saved_->termination[i], nullptr);
    }
  }
  restorePipe();
  gTerminal.store(nullptr);
  gCatching.store(false);
}

int TerminationSignals::received() const { return gSignal; }

void TerminationSignals::allowOperations() { gAllowedAfterSignal = 1; }

void TerminationSignals::restorePipe() {
  ::sigaction(SIGPIPE, &saved_->pipe, nullptr);
}

void TerminationSignals::ignorePipe() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace grpsift::platform
