#include "runtime/error_output.h"

#include <unistd.h>

#include <cerrno>

namespace rankfreq::runtime {

namespace {
int errorHandle = 2;
ErrorOutputWriter errorWriter;
std::function<void()> consoleRelease;
// A plain pointer, read and written whole: the crash handler may read it at
// any moment.
volatile CrashConsoleReleaser crashConsoleRelease = nullptr;
}  // namespace

int errorOutputHandle() { return errorHandle; }
void setErrorOutputHandle(int fd) { errorHandle = fd; }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void writeErrorOutput(std::string_view bytes) {
  if (errorWriter) errorWriter(bytes);
  else writeAll(errorHandle, bytes);
}

void setErrorOutputWriter(ErrorOutputWriter writer) { errorWriter = std::move(writer); }

void setConsoleReleaser(std::function<void()> release) { consoleRelease = std::move(release); }

void setCrashConsoleReleaser(CrashConsoleReleaser release) { crashConsoleRelease = release; }

void releaseConsoleAfterCrash() {
  const CrashConsoleReleaser release = crashConsoleRelease;
  crashConsoleRelease = nullptr;
  if (release != nullptr) release();
}

void releaseConsole() {
  // Taken out first: a failure while releasing must not release twice, and
  // the console's error writer must not be used after the console is gone.
  std::function<void()> release = std::move(consoleRelease);
  consoleRelease = nullptr;
  errorWriter = nullptr;
  if (release) release();
}

}  // namespace rankfreq::runtime
