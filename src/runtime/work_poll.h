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

}  // namespace rankfreq::runtime
