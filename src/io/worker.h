// A thread of its own for one owner: the owner hands it work and goes on.
//
// Every thread the engines start is one of these, and each owner has its own
// (no thread is shared between owners, so no owner waits for another's
// work). At most one piece of work runs at a time, and at most one waits
// behind it: an owner whose work catches up with state it shares with the
// worker (as far as a stream has come) loses nothing when a second hand-over
// finds one already waiting. Work must not throw; it touches only what the
// owner leaves alone until the worker is idle again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rankfreq::io {

class Worker {
 public:
  using Work = std::function<void()>;

  // Starts the thread; throws std::system_error when there is none to be had.
  Worker();
  // Runs the work that is waiting, if any, then ends the thread: the owner
  // may have let go of what it handed over already.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Hands `work` to the thread; false (and `work` is left as it was) when
  // work handed over earlier is still waiting to start.
  bool post(Work&& work);
  // Whether work handed over is waiting or running.
  bool busy();
  // Waits until no work is waiting or running.
  void wait();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;  // work arrived, the thread stops, or it went idle
  Work pending_;                  // handed over, not yet taken by the thread
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace rankfreq::io
