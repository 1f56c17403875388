// Runs a piece of a test in a child process under an address-space limit
// and reports the child's peak resident memory: how the tests hold an
// operation to a memory bound, and see an allocation that grows past it
// fail in the child instead of swamping the machine.
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

struct ChildRun {
  int exitCode = -1;      // the child's exit code; -1 when it did not exit normally
  int64_t peakKib = 0;    // its peak resident memory in KiB
};

// Forks, limits the child's address space to `addressSpaceBytes`, runs
// `work` there and exits with what it returns (3 when it throws).
ChildRun runInLimitedChild(uint64_t addressSpaceBytes, const std::function<int()>& work);

}  // namespace testsupport
