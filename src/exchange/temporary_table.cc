#include "exchange/temporary_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exchange/failure.h"
#include "exchange/progress_line.h"

namespace rankfreq::exchange {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// The signal handler removes the file by a name kept in static storage.
char gTemporaryName[4096];
volatile sig_atomic_t gHaveTemporary = 0;

void removeTemporaryAndDie(int signal) {
  if (gHaveTemporary) ::unlink(gTemporaryName);
  // The shell's prompt then starts on a line of its own.
  if (progressLineVisible()) (void)!::write(STDERR_FILENO, "\n", 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

TemporaryTable::TemporaryTable(const std::string& output) : output_(output) {
  path_ = directoryOf(output) + "/.crtool-XXXXXX.dbf";
  const int fd = ::mkstemps(path_.data(), 4);
  if (fd < 0) throw Failure{output, 0, systemReason(errno)};
  // mkstemps makes the file private; the table gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  if (path_.size() < sizeof gTemporaryName) {
    std::memcpy(gTemporaryName, path_.c_str(), path_.size() + 1);
    gHaveTemporary = 1;
  }
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

TemporaryTable::~TemporaryTable() {
  if (!renamed_) ::unlink(path_.c_str());
  gHaveTemporary = 0;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
}

void TemporaryTable::renameIntoPlace() {
  if (::rename(path_.c_str(), output_.c_str()) != 0) throw Failure{output_, 0, systemReason(errno)};
  renamed_ = true;
  gHaveTemporary = 0;
}

}  // namespace rankfreq::exchange
