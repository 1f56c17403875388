/*
 * Keeps one process-wide settler and runs it on request, never nested.
 */
#include "runtime/background_work.h"

namespace rankfreq::runtime {

namespace {
std::function<void()> backgroundSettler;
bool settling = false;
}  // namespace

void setBackgroundSettler(std::function<void()> settler) { backgroundSettler = std::move(settler); }

void settleBackgroundWork() {
  if (!backgroundSettler || settling) return;
  settling = true;
  struct Reset {
    // A destructor clears the flag even when the settler throws.
    ~Reset() { settling = false; }
  } reset;
  backgroundSettler();
}

}  // namespace rankfreq::runtime
