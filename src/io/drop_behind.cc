#include "io/drop_behind.h"

#include <fcntl.h>

#include <mutex>
#include <system_error>

#include "io/test_settings.h"
#include "io/worker.h"

namespace rankfreq::io {

namespace {
// Dropping works in steps of this much, so a stream makes one pair of calls
// per step, not one per write.
constexpr uint64_t kStepBytes = uint64_t(8) << 20;

uint64_t startBytes() {
  const uint64_t start = testSettings().dropBehindStart;
  return start != 0 ? start : DropBehind::kStartBytes;
}
uint64_t lagFor(DropBehind::Kind kind) {
  if (const uint64_t lag = testSettings().dropBehindLag; lag != 0) return lag;
  return kind == DropBehind::Kind::Reader ? DropBehind::kReaderLag : DropBehind::kWriterLag;
}
// How far ahead of a reader the kernel is asked to read (in tests, as far as
// it keeps behind).
uint64_t readerAhead() {
  const uint64_t lag = testSettings().dropBehindLag;
  return lag != 0 ? lag : DropBehind::kReaderAhead;
}
uint64_t stepBytes() { return testSettings().dropBehindLag != 0 ? 1 : kStepBytes; }
// Where dropping behind `position` ends, once a step's worth more than
// `dropped` lies the lag behind it; 0 while nothing is due.
uint64_t dueUpTo(uint64_t position, uint64_t lag, uint64_t dropped, uint64_t step) {
  return position < lag + dropped + step ? 0 : position - lag;
}
}  // namespace

// A writer's worker: it starts the write-back of every stretch the stream
// reports and, lag bytes behind the stream, waits for the disk and drops.
// The stream only moves `written_` forward and hands the worker a catch-up
// each time; a catch-up takes everything written so far, so one waiting
// behind the running one serves every report made meanwhile. Everything
// else is the worker's.
class DropBehind::WriteBack {
 public:
  // `reportStep`: how far the stream must have come since the last
  // catch-up handed over before it hands over another (0: every report).
  WriteBack(int fd, uint64_t start, uint64_t lag, uint64_t step, uint64_t reportStep)
      : fd_(fd), lag_(lag), step_(step), reportStep_(reportStep), dropped_(start) {}
  // The worker stops after the catch-up it is in: the one waiting, if any,
  // finds the stop and returns at once.
  ~WriteBack() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }

  void wrote(uint64_t end) {
    {
      std::lock_guard lock(mutex_);
      if (end <= written_) return;
      written_ = end;
      if (end < handedOver_ + reportStep_) return;
      handedOver_ = end;
    }
    worker_.post([this] { catchUp(); });
  }

  // Every catch-up handed over has run (or found the failure).
  void settle() { worker_.wait(); }

 private:
  void catchUp() {
    std::unique_lock lock(mutex_);
    if (stopping_ || failed_ || written_ <= started_) return;
    const uint64_t from = started_;
    const uint64_t to = written_;
    lock.unlock();
    const bool ok = writeBackAndDrop(from, to);
    lock.lock();
    started_ = to;
    if (!ok) failed_ = true;
  }

  // Starts writing [from, to) back and drops what lies the lag behind `to`
  // once it is on disk; false once a write-back failed.
  bool writeBackAndDrop(uint64_t from, uint64_t to) {
    sync_file_range(fd_, off64_t(from), off64_t(to - from), SYNC_FILE_RANGE_WRITE);
    const uint64_t end = dueUpTo(to, lag_, dropped_, step_);
    if (end == 0) return true;
    const auto start = off64_t(dropped_);
    const auto length = off64_t(end - dropped_);
    if (sync_file_range(fd_, start, length,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return false;
    posix_fadvise(fd_, start, length, POSIX_FADV_DONTNEED);
    dropped_ = end;
    return true;
  }

  const int fd_;
  const uint64_t lag_;
  const uint64_t step_;
  const uint64_t reportStep_;
  uint64_t dropped_;  // the worker's own: everything from the start up to here was dropped

  std::mutex mutex_;
  uint64_t written_ = 0;  // the stream's end so far
  uint64_t started_ = 0;  // write-back started for everything below
  uint64_t handedOver_ = 0;  // the stream's end when it last handed over a catch-up
  bool failed_ = false;   // a write-back failed: nothing more is dropped
  bool stopping_ = false;

  Worker worker_;  // last: stops (and runs what waits) before the members above go
};

// A reader's worker: asks the kernel to read the stretch ahead of the reader
// in from disk. The reader only moves `wanted_` forward; a catch-up takes
// everything wanted so far.
class DropBehind::ReadAhead {
 public:
  ReadAhead(int fd, uint64_t start, uint64_t step) : fd_(fd), step_(step), advised_(start), wanted_(start) {}
  ~ReadAhead() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }

  // Every catch-up handed over has run.
  void settle() { worker_.wait(); }

  void reached(uint64_t position) {
    {
      std::lock_guard lock(mutex_);
      const uint64_t wanted = position + readerAhead();
      if (wanted < advised_ + step_ || wanted <= wanted_) return;
      wanted_ = wanted;
    }
    worker_.post([this] { catchUp(); });
  }

 private:
  void catchUp() {
    std::unique_lock lock(mutex_);
    if (stopping_ || wanted_ <= advised_) return;
    const uint64_t from = advised_;
    const uint64_t to = wanted_;
    lock.unlock();
    posix_fadvise(fd_, off64_t(from), off64_t(to - from), POSIX_FADV_WILLNEED);
    lock.lock();
    advised_ = to;
  }

  const int fd_;
  const uint64_t step_;
  std::mutex mutex_;
  uint64_t advised_;  // the kernel was asked for everything below
  uint64_t wanted_;   // the reader's position plus how far ahead, as last reported
  bool stopping_ = false;

  Worker worker_;  // last: stops (and runs what waits) before the members above go
};

DropBehind::DropBehind() = default;
DropBehind::DropBehind(int fd, Kind kind) : fd_(fd), kind_(kind) {}
DropBehind::DropBehind(DropBehind&&) noexcept = default;
DropBehind& DropBehind::operator=(DropBehind&&) noexcept = default;
DropBehind::~DropBehind() = default;

void DropBehind::wrote(uint64_t offset, uint64_t bytes) {
  const bool committing = kind_ == Kind::CommittingWriter;
  if (fd_ < 0 || (!committing && offset + bytes < startBytes())) return;
  if (!writeBack_) {
    try {
      writeBack_ = std::make_unique<WriteBack>(fd_, startBytes(), lagFor(kind_), stepBytes(),
                                               committing ? stepBytes() : 0);
    } catch (const std::system_error&) {
      fd_ = -1;  // no thread to be had: the stream drops nothing, as a small file
      return;
    }
  }
  writeBack_->wrote(offset + bytes);
}

void DropBehind::reached(uint64_t offset) {
  if (fd_ < 0 || kind_ != Kind::Reader || offset < startBytes()) return;
  if (!readAhead_) {
    try {
      readAhead_ = std::make_unique<ReadAhead>(fd_, offset, stepBytes());
    } catch (const std::system_error&) {
      fd_ = -1;  // no thread to be had: the stream drops nothing, as a small file
      return;
    }
  }
  readAhead_->reached(offset);
  dropBehind(offset);
}

void DropBehind::settle() {
  if (writeBack_) writeBack_->settle();
  if (readAhead_) readAhead_->settle();
}

void DropBehind::dropBehind(uint64_t position) {
  const uint64_t end = dueUpTo(position, lagFor(kind_), dropped_, stepBytes());
  if (end == 0) return;
  posix_fadvise(fd_, off64_t(dropped_), off64_t(end - dropped_), POSIX_FADV_DONTNEED);
  dropped_ = end;
}

}  // namespace rankfreq::io
