/*
 * Opens scratch files that vanish once their descriptor is closed, and moves whole byte ranges to
 * and from them by repeating short or interrupted calls.
 */
#include "exchange/nameless_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/failure.h"

namespace rankfreq::exchange {

int openNamelessFile(const std::string& directory, const std::string& output) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Also taken where O_TMPFILE is not defined, as fd is then still -1.
  if (fd < 0) {  // a file system without nameless files
    std::string name = directory + "/.crtool-rows-XXXXXX";
    // Fills in the X's in place, so name holds the real path for the unlink.
    fd = ::mkstemp(name.data());
    if (fd < 0) throw cli::Failure{output, 0, cli::systemReason(errno)};
    ::unlink(name.c_str());
  }
  return fd;
}

void writeWhole(int fd, std::string_view bytes, const std::string& output) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes would repeat forever, so it counts as a full disk.
    if (n <= 0) throw cli::Failure{output, 0, cli::systemReason(n < 0 ? errno : ENOSPC)};
    done += static_cast<size_t>(n);
  }
}

void readWholeAt(int fd, char* into, size_t size, uint64_t offset, const std::string& output) {
  size_t done = 0;
  while (done < size) {
    // Leaves the file position alone, so later writes still continue where they stopped.
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cli::Failure{output, 0, cli::systemReason(errno)};
    if (n == 0) throw cli::Failure{output, 0, "rows lost while writing the table"};
    done += static_cast<size_t>(n);
  }
}

}  // namespace rankfreq::exchange
