// The hook through which work on other threads is settled before anything
// is reported to the user.
//
// The operation running on the main thread may hand work to other threads
// (index creation sorts and writes on a worker). Before anything is reported
// to the user (an error, a cancel), settleBackgroundWork() runs the settler,
// which waits for that work and reports its failures first: the user meets
// failures in the order one thread would have met them. The I/O floor's
// jobs register the settler while any of them is alive; the run time knows
// nothing of them. The settler is not re-entered while it runs.
#pragma once

#include <functional>

namespace rankfreq::runtime {

// Installs the settler (an empty function removes it).
void setBackgroundSettler(std::function<void()> settler);
void settleBackgroundWork();

}  // namespace rankfreq::runtime
