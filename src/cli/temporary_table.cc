#include "cli/temporary_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/failure.h"
#include "cli/progress_line.h"

namespace rankfreq::cli {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// The signal handler removes the files by names kept in static storage: a
// slot is filled before it is marked taken and unmarked before it is
// reused, so the handler never reads a name being written.
constexpr int kSlots = 4;
char gTemporaryNames[kSlots][4096];
volatile sig_atomic_t gSlotTaken[kSlots] = {};

void removeTemporaryAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (gSlotTaken[i]) ::unlink(gTemporaryNames[i]);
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

TemporaryTable::TemporaryTable(const std::string& output, const std::string& suffix) : output_(output) {
  path_ = directoryOf(output) + "/.crtool-XXXXXX" + suffix;
  const int fd = ::mkstemps(path_.data(), int(suffix.size()));
  if (fd < 0) throw Failure{output, 0, systemReason(errno)};
  // mkstemps makes the file private; the table gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  for (int i = 0; i < kSlots && slot_ < 0 && path_.size() < sizeof gTemporaryNames[i]; ++i) {
    if (gSlotTaken[i]) continue;
    std::memcpy(gTemporaryNames[i], path_.c_str(), path_.size() + 1);
    gSlotTaken[i] = 1;
    slot_ = i;
  }
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

TemporaryTable::~TemporaryTable() {
  if (!renamed_) ::unlink(path_.c_str());
  if (slot_ >= 0) gSlotTaken[slot_] = 0;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
}

void TemporaryTable::renameIntoPlace() {
  if (::rename(path_.c_str(), output_.c_str()) != 0) throw Failure{output_, 0, systemReason(errno)};
  renamed_ = true;
  if (slot_ >= 0) gSlotTaken[slot_] = 0;
  slot_ = -1;
}

}  // namespace rankfreq::cli
