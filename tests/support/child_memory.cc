/*
 * Forks, caps the child's address space and runs the callback there. The parent collects that one
 * child with wait4, which yields both its exit status and its resource usage.
 */
#include "support/child_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

ChildRun runInLimitedChild(uint64_t addressSpaceBytes, const std::function<int()>& work) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit limit{addressSpaceBytes, addressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &limit);
    int code = 3;
    try {
      code = work();
    } catch (...) {
    }
    // _exit skips the stdio flush, so the child's output is flushed by hand.
    std::fflush(nullptr);
    ::_exit(code);
  }
  ChildRun run;
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.peakKib = usage.ru_maxrss;
  return run;
}

}  // namespace testsupport
