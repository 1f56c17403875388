/*
 * Runs one piece of work at a time on a worker thread and reports its failure on the thread that
 * settles the job. start() hands the work over in pending_, loop() runs it and leaves a code in
 * failure_, and settle() waits for that and calls the report. Jobs alive are kept in one list,
 * which settleAllJobs() walks on behalf of runtime.
 */
#include "index/background_job.h"

#include <algorithm>

#include "runtime/work_poll.h"

namespace rankfreq::index {

namespace {
bool enabled = true;
// Jobs alive on the main thread, oldest first; they settle in that order.
std::vector<BackgroundJob*>& liveJobs() {
  static std::vector<BackgroundJob*> jobs;
  return jobs;
}
}  // namespace

void setBackgroundWorkEnabled(bool on) { enabled = on; }
bool backgroundWorkEnabled() { return enabled; }

void settleAllJobs() {
  // A settle may report, and the report may end jobs: walk a copy.
  const std::vector<BackgroundJob*> jobs = liveJobs();
  for (BackgroundJob* job : jobs) {
    const auto& live = liveJobs();
    // The lookup compares addresses only, so a job ended by an earlier report is skipped without
    // being touched.
    if (std::find(live.begin(), live.end(), job) == live.end()) continue;
    if (!job->settle()) throw BackgroundFailure{};
  }
}

BackgroundJob::BackgroundJob() : threaded_(enabled) {
  liveJobs().push_back(this);
  runtime::setBackgroundSettler(settleAllJobs);
  if (threaded_) worker_ = std::thread([this] { loop(); });
}

BackgroundJob::~BackgroundJob() {
  if (threaded_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  auto& live = liveJobs();
  live.erase(std::find(live.begin(), live.end(), this));
  if (live.empty()) runtime::setBackgroundSettler(nullptr);
}

void BackgroundJob::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
    // A job handed over before the stop still runs: the main thread may
    // have let go of its buffers already.
    if (pending_ == nullptr) return;
    Work work = std::move(pending_);
    // The waits test pending_, and a move need not leave it empty. running_ is set before the
    // unlock so that the job does not look finished in between.
    pending_ = nullptr;
    running_ = true;
    lock.unlock();
    std::optional<int> failure = work();
    lock.lock();
    failure_ = failure;
    running_ = false;
    wake_.notify_all();
  }
}

bool BackgroundJob::start(Work work, Report report) {
  // The earlier job is settled first; if its report returns false, the new work is not run.
  if (!settle()) return false;
  report_ = std::move(report);
  inFlight_ = true;
  if (!threaded_) {
    failure_ = work();
    return settle();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(work);
  }
  wake_.notify_all();
  return true;
}

bool BackgroundJob::busy() {
  if (!inFlight_ || !threaded_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_ != nullptr || running_;
}

void BackgroundJob::waitForWorker() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return pending_ == nullptr && !running_; });
}

// Waits like settle() but drops the failure unreported; false tells that there was one.
bool BackgroundJob::abandon() {
  if (!inFlight_) return true;
  waitForWorker();
  inFlight_ = false;
  const bool failed = failure_.has_value();
  failure_.reset();
  return !failed;
}

bool BackgroundJob::settle() {
  if (!inFlight_) return true;
  waitForWorker();
  // Cleared before the report, so that a settle reached from inside it returns at once.
  inFlight_ = false;
  if (!failure_) return true;
  int code = *failure_;
  failure_.reset();
  return report_(code);
}

}  // namespace rankfreq::index
