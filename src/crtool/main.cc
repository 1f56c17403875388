// Process entry of crtool, the companion that brings citation exports in as
// cr.dbf and ranked tables out as CSV. It has no console: every error is one
// line on the standard error.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crtool/command_line.h"

int main(int argc, char** argv) {
  // A closed pipe on the standard output is a write error (exit 1), not a
  // silent death.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return rankfreq::crtool::runCrtool(args, stdout, stderr);
}
