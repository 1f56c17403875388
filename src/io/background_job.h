// Work that one operation on the main thread hands to its own Worker, one
// job at a time, so index creation can sort and write while the main thread
// reads on; and the reporting of that work's failures on the main thread.
//
// A job touches only memory and file descriptors that the main thread leaves
// alone until the job is settled; it never raises anything. Its failure (with
// an OS error code) is reported on the main thread by the job's report function,
// either when the main thread settles the job (before it starts the next
// one, or at the end) or when anything else is about to be reported: every
// live BackgroundJob serves runtime::settleBackgroundWork(). A failure
// reported that way ends the interrupted operation with BackgroundFailure
// when the job's report says the work cannot go on, as the failure would
// have ended it had one thread done everything.
//
// With background work switched off (TestSettings::backgroundWork) a job
// runs at once in start() and is settled there: the single-thread order,
// which the threaded order must match.
//
// The work is made, kept and let go of on the main thread; the worker is
// handed only a call to it that needs no memory of its own. So a worker
// whose work allocates nothing never calls the allocator at all, and never
// takes a malloc arena of its own, whose pages would stay resident beside
// those of the workers that do allocate.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "io/worker.h"

namespace rankfreq::io {

// Thrown through the operation a job's failure ended (see above).
struct BackgroundFailure {};

class BackgroundJob {
 public:
  // Runs on the worker: nothing when it succeeded, else the OS error code
  // of what failed (0 when there is none, as for a short write).
  using Work = std::function<std::optional<int>()>;
  // Runs on the main thread with the failure's code: raises the error and
  // says whether the work can go on after it.
  using Report = std::function<bool(int code)>;

  BackgroundJob();
  // Waits for the job in flight (nothing is reported) and ends the worker.
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Settles the previous job, then hands `work` to the worker (or runs and
  // settles it at once with background work off). false when a failure was
  // reported after which the work cannot go on.
  bool start(Work work, Report report);
  // Waits for the job in flight and reports its failure; false as above.
  bool settle();
  // Whether a job started is still running (never with background work off):
  // the main thread may go on filling other buffers meanwhile.
  bool busy();
  // For an owner that is being abandoned: waits for the job in flight and
  // drops its failure unreported; false when it failed.
  bool abandon();

 private:
  std::unique_ptr<Worker> worker_;  // none with background work off
  bool inFlight_ = false;           // started and not yet settled
  // The job in flight; set and cleared on the main thread only, while the
  // worker is idle.
  Work work_;
  // Of the last finished job: written by the worker, read once it is idle.
  std::optional<int> failure_;
  Report report_;
};

}  // namespace rankfreq::io
