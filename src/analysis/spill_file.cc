/*
 * Buffers written bytes in memory and moves them to a temporary file only when the next write
 * would overflow the buffer. The first flush creates that file. The same buffer then serves
 * reading, refilled from the file or, when nothing was flushed, already holding the whole spill.
 * Callers finish all writes, call rewind(), then read; the entry boundaries are theirs to know.
 */
#include "analysis/spill_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/failure.h"
#include "io/test_settings.h"

namespace rankfreq::analysis {

namespace {
constexpr size_t kBufferBytes = 1u << 20;

size_t bufferLimit() {
  const uint64_t testBytes = io::testSettings().spillBufferBytes;
  return testBytes != 0 ? size_t(testBytes) : kBufferBytes;
}
}  // namespace

SpillFile::SpillFile(std::string owner) : SpillFile(std::move(owner), kBufferBytes) {}

// The capacity is at least 1, so fill() makes progress even when many files share a small budget.
SpillFile::SpillFile(std::string owner, size_t bytes)
    : owner_(std::move(owner)), capacity_(std::max<size_t>(std::min(bytes, bufferLimit()), 1)) {
  buffer_.reserve(capacity_);
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillFile::fail(int errnoValue) {
  throw cli::Failure{owner_, 0, "temporary file: " + cli::systemReason(errnoValue)};
}

void SpillFile::flush() {
  if (buffer_.empty()) return;
  if (fd_ < 0) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/crtool-XXXXXX";
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) fail(errno);
    ::unlink(name.c_str());  // gone on every way out, a crash included
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, off_t(fileSize_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  fileSize_ += buffer_.size();
  buffer_.clear();
}

void SpillFile::write(const void* bytes, size_t count) {
  // Flushing comes before appending, so a single write larger than the capacity still goes in
  // whole.
  if (buffer_.size() + count > capacity_) flush();
  buffer_.append(static_cast<const char*>(bytes), count);
}

void SpillFile::rewind() {
  if (reading_) {
    // Read again: from the file when there is one, else the buffer still
    // holds everything written.
    if (fd_ >= 0) buffer_.clear();
  } else if (fd_ >= 0) {
    // Once part of the spill is in the file, the rest must follow, because fill() reads only from
    // there.
    flush();
  }
  // Nothing flushed: the whole spill is in the buffer and is read from there.
  reading_ = true;
  readPos_ = 0;
  fileOffset_ = 0;
}

bool SpillFile::fill() {
  if (fd_ < 0 || fileOffset_ >= fileSize_) return false;
  // The unread tail stays in front, so an entry split between two refills is joined: with capacity
  // 20 and 16-byte entries, 4 bytes are kept and up to 20 more follow.
  buffer_.erase(0, readPos_);
  readPos_ = 0;
  const size_t kept = buffer_.size();
  const size_t want = size_t(std::min<uint64_t>(capacity_, fileSize_ - fileOffset_));
  buffer_.resize(kept + want);
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd_, buffer_.data() + kept + done, want - done, off_t(fileOffset_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += size_t(n);
  }
  fileOffset_ += want;
  return true;
}

bool SpillFile::read(void* bytes, size_t count) {
  // On false nothing is consumed, so a caller can ask again for fewer bytes and still get the
  // remainder.
  while (buffer_.size() - readPos_ < count)
    if (!fill()) return false;
  std::memcpy(bytes, buffer_.data() + readPos_, count);
  readPos_ += count;
  return true;
}

}  // namespace rankfreq::analysis
