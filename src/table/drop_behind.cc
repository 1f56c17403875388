#include "table/drop_behind.h"

#include <fcntl.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace rankfreq::table {

namespace {
// Dropping works in steps of this much, so a stream makes one pair of calls
// per step, not one per write.
constexpr uint64_t kStepBytes = uint64_t(8) << 20;
uint64_t testStart = 0;
uint64_t testLag = 0;

uint64_t startBytes() { return testStart != 0 ? testStart : DropBehind::kStartBytes; }
uint64_t lagFor(DropBehind::Kind kind) {
  if (testLag != 0) return testLag;
  return kind == DropBehind::Kind::Writer ? DropBehind::kWriterLag : DropBehind::kReaderLag;
}
uint64_t stepBytes() { return testLag != 0 ? 1 : kStepBytes; }
// Where dropping behind `position` ends, once a step's worth more than
// `dropped` lies the lag behind it; 0 while nothing is due.
uint64_t dueUpTo(uint64_t position, uint64_t lag, uint64_t dropped, uint64_t step) {
  return position < lag + dropped + step ? 0 : position - lag;
}
}  // namespace

void setDropBehindForTesting(uint64_t start, uint64_t lag) {
  testStart = start;
  testLag = lag;
}

// A writer's thread: it starts the write-back of every stretch the stream
// reports and, lag bytes behind the stream, waits for the disk and drops.
// The stream only moves `written_` forward; everything else is the thread's.
class DropBehind::WriteBack {
 public:
  WriteBack(int fd, uint64_t start, uint64_t lag, uint64_t step)
      : fd_(fd), lag_(lag), step_(step), dropped_(start), thread_([this] { run(); }) {}
  ~WriteBack() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void wrote(uint64_t end) {
    {
      std::lock_guard lock(mutex_);
      if (end <= written_) return;
      written_ = end;
      if (!idle_) return;
    }
    wake_.notify_one();
  }

  void settle() {
    std::unique_lock lock(mutex_);
    caughtUp_.wait(lock, [this] { return failed_ || (idle_ && started_ == written_); });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      idle_ = true;
      caughtUp_.notify_all();
      wake_.wait(lock, [this] { return stopping_ || written_ > started_; });
      if (stopping_) return;
      idle_ = false;
      const uint64_t from = started_;
      const uint64_t to = written_;
      lock.unlock();
      const bool ok = writeBackAndDrop(from, to);
      lock.lock();
      started_ = to;
      if (!ok) {
        failed_ = true;
        caughtUp_.notify_all();
        return;
      }
    }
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
  uint64_t dropped_;  // the thread's own: everything from the start up to here was dropped

  std::mutex mutex_;
  std::condition_variable wake_;      // the stream wrote more, or stops
  std::condition_variable caughtUp_;  // the thread went idle, or gave up
  uint64_t written_ = 0;              // the stream's end so far
  uint64_t started_ = 0;              // write-back started for everything below
  bool idle_ = false;
  bool failed_ = false;
  bool stopping_ = false;

  std::thread thread_;  // last: starts once everything above is set
};

DropBehind::DropBehind() = default;
DropBehind::DropBehind(int fd, Kind kind) : fd_(fd), kind_(kind) {}
DropBehind::DropBehind(DropBehind&&) noexcept = default;
DropBehind& DropBehind::operator=(DropBehind&&) noexcept = default;
DropBehind::~DropBehind() = default;

void DropBehind::wrote(uint64_t offset, uint64_t bytes) {
  if (fd_ < 0 || offset + bytes < startBytes()) return;
  if (!writeBack_) {
    try {
      writeBack_ = std::make_unique<WriteBack>(fd_, startBytes(), lagFor(kind_), stepBytes());
    } catch (const std::system_error&) {
      fd_ = -1;  // no thread to be had: the stream drops nothing, as a small file
      return;
    }
  }
  writeBack_->wrote(offset + bytes);
}

void DropBehind::reached(uint64_t offset) {
  if (fd_ < 0 || offset < startBytes()) return;
  dropBehind(offset);
}

void DropBehind::settle() {
  if (writeBack_) writeBack_->settle();
}

void DropBehind::dropBehind(uint64_t position) {
  const uint64_t end = dueUpTo(position, lagFor(kind_), dropped_, stepBytes());
  if (end == 0) return;
  posix_fadvise(fd_, off64_t(dropped_), off64_t(end - dropped_), POSIX_FADV_DONTNEED);
  dropped_ = end;
}

}  // namespace rankfreq::table
