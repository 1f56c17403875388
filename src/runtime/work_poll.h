// Keyboard polling during long work.
//
// Engines call pollDuringWork() once per record in long loops. It is a counter
// increment; every fixed amount of work it calls the poller the console
// registered, which reads pending keys into the type-ahead buffer and acts on
// the break keys (a cancel throws ProgramExit through here).
#pragma once

#include <cstdint>
#include <functional>

namespace rankfreq::runtime {

inline constexpr std::uint32_t kWorkPollInterval = 4096;

namespace detail {
extern std::uint32_t workCounter;
void runWorkPoller();
}  // namespace detail

inline void pollDuringWork() {
  if (++detail::workCounter >= kWorkPollInterval) {
    detail::workCounter = 0;
    detail::runWorkPoller();
  }
}

// Installs the poller (an empty function removes it).
void setWorkPoller(std::function<void()> poller);

// Work that the operation running on the main thread handed to other threads
// (index creation sorts and writes on a worker). Before anything is reported
// to the user (an error, a cancel), settleBackgroundWork() runs the settler,
// which waits for that work and reports its failures first: the user meets
// failures in the order one thread would have met them. The settler is
// not re-entered while it runs.
void setBackgroundSettler(std::function<void()> settler);
void settleBackgroundWork();

}  // namespace rankfreq::runtime
