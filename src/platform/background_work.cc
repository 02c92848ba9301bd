/*
 * Runs jobs on file descriptors on one thread fed by a queue. startWriteBack() and closeIfLast()
 * hand jobs to post(), which starts the thread if none is running; serve() takes them in order and
 * run() closes each job's descriptor. mutex_ guards the queue, and finish() lets it drain before
 * joining the thread.
 */
#include "platform/background_work.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace grpsift::platform {

void BackgroundWork::startWriteBack(int fd, off_t from, off_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (writeBackInLine()) {
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
    return;
  }
  // The job gets a duplicate because run() closes its descriptor, while the caller goes on using
  // its own.
  post({Kind::WriteBack, own(fd), from, length});
#else
  (void)fd, (void)from, (void)length;
#endif
}

bool BackgroundWork::closeIfLast(int fd) {
  // Smaller files free their pages in less time than a job takes to post.
  constexpr off_t kWorthIt = off_t{1} << 20;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_nlink != 0 || status.st_size < kWorthIt) {
    return false;
  }
  post({Kind::Close, fd});
  return true;
}

void BackgroundWork::finish() {
  decided_ = Decided::NotYet;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    finishing_ = true;
  }
  posted_.notify_one();
  thread_.join();
  // Reset for the next thread, whose serve() would otherwise return as soon as its queue was
  // empty. No lock is needed, as the old thread has ended.
  finishing_ = false;
}

bool BackgroundWork::writeBackInLine() {
  if (decided_ == Decided::NotYet) {
    decided_ = Decided::Thread;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A set too small for the machine's processors fails: there are many.
    if (threading_ == Threading::WhereProcessorsAllow &&
        ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
        CPU_COUNT(&allowed) <= 1) {
      decided_ = Decided::InLine;
    }
  }
  return decided_ == Decided::InLine;
}

int BackgroundWork::own(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void BackgroundWork::post(Job job) {
  if (job.fd < 0) return;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      // Every signal blocked while the thread starts, so that it starts
      // with them blocked; then the main thread's mask as it was.
      sigset_t all;
      sigset_t before;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_SETMASK, &all, &before);
      // A failed start leaves thread_ not joinable, so this job falls through to run() below,
      // outside the lock, and the next post() tries again.
      try {
        thread_ = std::thread([this] { serve(); });
      } catch (const std::system_error&) {
      }
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (thread_.joinable()) {
      jobs_.push_back(job);
      posted_.notify_one();
      return;
    }
  }
  run(job);
}

void BackgroundWork::run(const Job& job) {
  switch (job.kind) {
    case Kind::WriteBack:
#ifdef SYNC_FILE_RANGE_WRITE
      ::sync_file_range(job.fd, job.from, job.length, SYNC_FILE_RANGE_WRITE);
#endif
      break;
    case Kind::Close:
      break;
  }
  ::close(job.fd);
}

void BackgroundWork::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
    // An empty queue here means finish() was called; jobs still queued at that point are done
    // first.
    if (jobs_.empty()) return;
    Job job = jobs_.front();
    jobs_.pop_front();
    // Unlocked during the job, so that post() need not wait for the disk.
    lock.unlock();
    run(job);
    lock.lock();
  }
}

}  // namespace grpsift::platform
