#include "table/drop_behind.h"

#include <fcntl.h>

namespace rankfreq::table {

namespace {
// Dropping works in steps of this much, so a stream makes one pair of calls
// per step, not one per write.
constexpr uint64_t kStepBytes = uint64_t(8) << 20;
uint64_t testStart = 0;
uint64_t testLag = 0;

uint64_t startBytes() { return testStart != 0 ? testStart : DropBehind::kStartBytes; }
}  // namespace

void setDropBehindForTesting(uint64_t start, uint64_t lag) {
  testStart = start;
  testLag = lag;
}

void DropBehind::wrote(uint64_t offset, uint64_t bytes) {
  if (fd_ < 0 || offset + bytes < startBytes()) return;
  // Writing back starts at once, so that the range is on disk, or nearly,
  // by the time the stream is lag bytes past it.
  sync_file_range(fd_, off64_t(offset), off64_t(bytes), SYNC_FILE_RANGE_WRITE);
  dropBehind(offset);
}

void DropBehind::reached(uint64_t offset) {
  if (fd_ < 0 || offset < startBytes()) return;
  dropBehind(offset);
}

void DropBehind::dropBehind(uint64_t position) {
  const uint64_t lag = testLag != 0 ? testLag : kind_ == Kind::Writer ? kWriterLag : kReaderLag;
  const uint64_t step = testLag != 0 ? 1 : kStepBytes;
  if (position < lag + dropped_ + step) return;
  const uint64_t end = position - lag;
  const auto from = off64_t(dropped_);
  const auto length = off64_t(end - dropped_);
  if (kind_ == Kind::Writer &&
      sync_file_range(fd_, from, length,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    fd_ = -1;
    return;
  }
  posix_fadvise(fd_, from, length, POSIX_FADV_DONTNEED);
  dropped_ = end;
}

}  // namespace rankfreq::table
