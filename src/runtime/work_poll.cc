/*
 * Holds the one installed poller and runs it when the inline counter asks; without one, polling
 * does nothing.
 */
#include "runtime/work_poll.h"

namespace rankfreq::runtime {

namespace {
std::function<void()> workPoller;
}  // namespace

namespace detail {
std::uint32_t workCounter = 0;
void runWorkPoller() {
  if (workPoller) workPoller();
}
}  // namespace detail

void setWorkPoller(std::function<void()> poller) { workPoller = std::move(poller); }

}  // namespace rankfreq::runtime
