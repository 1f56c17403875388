/*
 * Runs handed-over work on one thread through a single pending slot. The mutex guards the slot and
 * both flags, and one condition variable serves the thread and its waiting callers. Hence
 * notify_all: a single wake-up could reach the wrong one.
 */
#include "io/worker.h"

namespace rankfreq::io {

Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
    // Work handed over before the stop still runs (see the destructor).
    if (pending_ == nullptr) return;
    Work work = std::move(pending_);
    // A moved-from std::function has an unspecified value, and every idle test compares this slot
    // with nullptr.
    pending_ = nullptr;
    running_ = true;
    lock.unlock();
    work();
    lock.lock();
    running_ = false;
    wake_.notify_all();
  }
}

bool Worker::post(Work&& work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ != nullptr) return false;
    pending_ = std::move(work);
  }
  wake_.notify_all();
  return true;
}

bool Worker::busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_ != nullptr || running_;
}

void Worker::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return pending_ == nullptr && !running_; });
}

}  // namespace rankfreq::io
