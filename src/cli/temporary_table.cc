#include "cli/temporary_table.h"

#include <fcntl.h>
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

// The permissions a new file gets.
void givePermissionsOfANewFile(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

}  // namespace

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

TemporaryTable::TemporaryTable(const std::string& output, const std::string& suffix, std::string place, bool unnamed)
    : output_(output), place_(place.empty() ? output : std::move(place)), suffix_(suffix) {
#ifdef O_TMPFILE
  if (unnamed) fd_ = ::open(directoryOf(place_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  if (fd_ >= 0) {
    // O_TMPFILE applies the umask already; the path reopens the file.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    return;
  }
  // No unnamed files here (or an error the named form reports better).
  path_ = directoryOf(place_) + "/.crtool-XXXXXX" + suffix;
  const int fd = ::mkstemps(path_.data(), int(suffix.size()));
  if (fd < 0) {
    const int error = errno;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    throw Failure{output, 0, systemReason(error)};
  }
  // mkstemps makes the file private; the table gets the usual permissions.
  givePermissionsOfANewFile(fd);
  ::close(fd);
  claimSlot();
}

TemporaryTable::~TemporaryTable() {
  if (fd_ >= 0) ::close(fd_);
  if (!renamed_ && fd_ < 0) ::unlink(path_.c_str());
  releaseSlot();
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
}

void TemporaryTable::claimSlot() {
  for (int i = 0; i < kSlots && slot_ < 0 && path_.size() < sizeof gTemporaryNames[i]; ++i) {
    if (gSlotTaken[i]) continue;
    std::memcpy(gTemporaryNames[i], path_.c_str(), path_.size() + 1);
    gSlotTaken[i] = 1;
    slot_ = i;
  }
}

void TemporaryTable::releaseSlot() {
  if (slot_ >= 0) gSlotTaken[slot_] = 0;
  slot_ = -1;
}

void TemporaryTable::renameIntoPlace() {
  if (fd_ >= 0) {
    // A name for the finished file: a fresh hidden one, known to the signal
    // handler before it exists, then renamed over the output.
    const std::string unnamedPath = path_;
    for (int attempt = 0;; ++attempt) {
      std::string name = directoryOf(place_) + "/.crtool-XXXXXX" + suffix_;
      // mkstemps only finds a free name: the file it makes is removed again
      // and the name taken by the link.
      const int probe = ::mkstemps(name.data(), int(suffix_.size()));
      if (probe < 0) throw Failure{output_, 0, systemReason(errno)};
      ::close(probe);
      ::unlink(name.c_str());
      path_ = name;
      claimSlot();
      if (::linkat(AT_FDCWD, unnamedPath.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      const int error = errno;
      releaseSlot();
      path_ = unnamedPath;
      if (error != EEXIST || attempt >= 8) throw Failure{output_, 0, systemReason(error)};
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (::rename(path_.c_str(), place_.c_str()) != 0) throw Failure{output_, 0, systemReason(errno)};
  renamed_ = true;
  releaseSlot();
}

}  // namespace rankfreq::cli
