#include "io/background_job.h"

#include <algorithm>
#include <vector>

#include "io/test_settings.h"
#include "runtime/background_work.h"

namespace rankfreq::io {

namespace {
// Jobs alive on the main thread, oldest first; they settle in that order.
std::vector<BackgroundJob*>& liveJobs() {
  static std::vector<BackgroundJob*> jobs;
  return jobs;
}

void settleAllJobs() {
  // A settle may report, and the report may end jobs: walk a copy.
  const std::vector<BackgroundJob*> jobs = liveJobs();
  for (BackgroundJob* job : jobs) {
    const auto& live = liveJobs();
    if (std::find(live.begin(), live.end(), job) == live.end()) continue;
    if (!job->settle()) throw BackgroundFailure{};
  }
}
}  // namespace

BackgroundJob::BackgroundJob() {
  if (testSettings().backgroundWork) worker_ = std::make_unique<Worker>();
  liveJobs().push_back(this);
  runtime::setBackgroundSettler(settleAllJobs);
}

BackgroundJob::~BackgroundJob() {
  worker_.reset();
  auto& live = liveJobs();
  live.erase(std::find(live.begin(), live.end(), this));
  if (live.empty()) runtime::setBackgroundSettler(nullptr);
}

bool BackgroundJob::start(Work work, Report report) {
  if (!settle()) return false;
  report_ = std::move(report);
  inFlight_ = true;
  if (!worker_) {
    failure_ = work();
    return settle();
  }
  work_ = std::move(work);
  // Small enough for the function object's own storage: posting it
  // allocates nothing, and the worker frees nothing when it is done.
  worker_->post([this] { failure_ = work_(); });
  return true;
}

bool BackgroundJob::busy() { return inFlight_ && worker_ && worker_->busy(); }

bool BackgroundJob::abandon() {
  if (!inFlight_) return true;
  if (worker_) worker_->wait();
  inFlight_ = false;
  work_ = nullptr;
  const bool failed = failure_.has_value();
  failure_.reset();
  return !failed;
}

bool BackgroundJob::settle() {
  if (!inFlight_) return true;
  if (worker_) worker_->wait();
  inFlight_ = false;
  work_ = nullptr;
  if (!failure_) return true;
  int code = *failure_;
  failure_.reset();
  return report_(code);
}

}  // namespace rankfreq::io
