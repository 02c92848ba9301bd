// Work of the kernel's that nothing needs to wait for, done on a thread of
// its own while the passes go on: starting the writeback of what was written
// (the file system allocates its blocks then), and closing a file whose last
// name is gone (that close frees its pages and blocks: some ten milliseconds
// for a hundred megabytes of mail, the old "mail.dlu" after each replace).
// Done in line, the two cost an eighth of a run.
//
// Neither can fail in a way that matters: a writeback started early is a
// hint (the flush before a replace reports every failure), and the close of
// a read-only descriptor reports nothing. So every job owns its descriptor
// (a duplicate, or one handed over) and nothing reports back.
//
// The thread starts with the first job, with every signal blocked, so that
// the termination signals, Ctrl-Z and SIGCONT reach the main thread.
// finish() waits for every job posted; the platform calls it before the
// program is replaced and at its end. Where no thread can be started, jobs
// are done in line.
//
// Where the process may run on one processor only (taskset, a container's
// share), a thread could not run beside the passes but only take turns with
// them, so the writeback is started in line, at once: on a thread there it
// was slower (1.16 times the run on all processors, against 1.10), and one
// started only by the flush before a replace (less of the work) a third
// slower still, the disk no longer writing while the passes go on. The
// close of a file whose last name is gone still goes to the thread there:
// much of that close waits for the disk (a file system mounted with
// "discard" trims the freed blocks in it, 6 to 10 ms per 100 MB), and done
// in line it also held the recovery record's flush at the start of the
// sorting pass behind that trim (9 ms). On the thread both waits pass while the
// sorting pass goes on: the run on one processor took 1.15 times the run on
// all of them for 100 MB of mail and 1.17 for 1 GB in line, 1.10 for both
// with the close on the thread.
#ifndef GRPSIFT_PLATFORM_BACKGROUND_WORK_H_
#define GRPSIFT_PLATFORM_BACKGROUND_WORK_H_

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace grpsift::platform {

class BackgroundWork {
 public:
  enum class Threading {
    // Writebacks on the thread when the process may run on more than one
    // processor, in line otherwise, decided at the first writeback after
    // each finish(); closes always on the thread.
    WhereProcessorsAllow,
    Always,
  };
  explicit BackgroundWork(Threading threading = Threading::WhereProcessorsAllow)
      : threading_(threading) {}
  ~BackgroundWork() { finish(); }
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts the writeback of `length` bytes of `fd` from `from`; `fd` stays
  // the caller's.
  void startWriteBack(int fd, off_t from, off_t length);
  // Takes a read-only descriptor whose close would free the file, a regular
  // file of a megabyte or more whose last name is gone, and closes it; false
  // for any other, which stays the caller's to close.
  bool closeIfLast(int fd);

  // Returns once every job posted so far is done; the thread has ended.
  void finish();

 private:
  enum class Kind { WriteBack, Close };
  struct Job {
    Kind kind;
    int fd;
    off_t from = 0;
    off_t length = 0;
  };

  // Whether writebacks are started in line until the next finish().
  bool writeBackInLine();
  // `job.fd` is the job's own.
  void post(Job job);
  // A duplicate of the caller's `fd` for a job, or -1.
  static int own(int fd);
  static void run(const Job& job);
  void serve();

  const Threading threading_;
  enum class Decided { NotYet, InLine, Thread };
  Decided decided_ = Decided::NotYet;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> jobs_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_BACKGROUND_WORK_H_
