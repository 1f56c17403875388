#include "runtime/work_poll.h"

namespace rankfreq::runtime {

namespace {
std::function<void()> workPoller;
std::function<void()> backgroundSettler;
bool settling = false;
}  // namespace

void setBackgroundSettler(std::function<void()> settler) { backgroundSettler = std::move(settler); }

void settleBackgroundWork() {
  if (!backgroundSettler || settling) return;
  settling = true;
  struct Reset {
    ~Reset() { settling = false; }
  } reset;
  backgroundSettler();
}

namespace detail {
std::uint32_t workCounter = 0;
void runWorkPoller() {
  if (workPoller) workPoller();
}
}  // namespace detail

void setWorkPoller(std::function<void()> poller) { workPoller = std::move(poller); }

}  // namespace rankfreq::runtime
