// Process entry of crtool, the companion that brings citation exports in as
// cr.dbf and ranked tables out as CSV. It has no console: every error is one
// line on the standard error.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crtool/commands.h"
#include "cli/failure.h"

namespace {

// Ends the process by SIGPIPE whatever disposition or mask it inherited.
int endByClosedPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  ::raise(SIGPIPE);
  return rankfreq::cli::kExitClosedPipe;  // only if the signal could not end it
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe fails with EPIPE instead of ending the process
  // where it stands, so that the command unwinds first and removes its
  // temporary files; only then does the process end by SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = rankfreq::crtool::runCrtool(args, stdout, stderr);
  if (status == rankfreq::cli::kExitClosedPipe) return endByClosedPipe();
  return status;
}
