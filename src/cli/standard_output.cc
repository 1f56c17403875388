#include "cli/standard_output.h"

#include <cerrno>

#include "cli/failure.h"

namespace rankfreq::cli {

namespace {

// A reader that went away ends the command silently with the closed-pipe
// status, whichever command wrote; any other fault says why.
[[noreturn]] void fail() {
  const int error = errno != 0 ? errno : EIO;
  throw Failure{"standard output", 0, systemReason(error), error == EPIPE ? kExitClosedPipe : kExitFailure};
}

}  // namespace

void StandardOutput::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) fail();
}

void StandardOutput::finish() {
  if (std::fflush(out_) != 0) fail();
}

}  // namespace rankfreq::cli
