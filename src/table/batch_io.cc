#include "table/batch_io.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rankfreq::table {

namespace {

// Requests in flight at once; the completion ring the kernel makes is twice
// as large, so completions can never overflow it.
constexpr unsigned kEntries = 64;

bool gForked = false;  // set in a child after fork: the parent's ring is not ours
bool gBroken = false;  // setting up failed, or the ring failed: plain calls from now on
bool gEnabled = true;

void markForked() { gForked = true; }

template <typename T>
T* at(void* base, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + offset);
}

}  // namespace

void BatchIo::setEnabled(bool enabled) { gEnabled = enabled; }

BatchIo* BatchIo::instance() {
  static std::unique_ptr<BatchIo> ring;
  static bool forkHandler = false;
  if (!gEnabled) return nullptr;
  if (gForked) {
    // The child's copies of the mappings and of the descriptor are its own:
    // dropping them leaves the parent's ring alone.
    ring.reset();
    gForked = false;
    gBroken = false;
  }
  if (gBroken) return nullptr;
  if (ring) return ring.get();
  if (!forkHandler) {
    pthread_atfork(nullptr, nullptr, markForked);
    forkHandler = true;
  }
  std::unique_ptr<BatchIo> fresh(new BatchIo());
  if (fresh->setUp())
    ring = std::move(fresh);
  else
    gBroken = true;
  return ring.get();
}

BatchIo::~BatchIo() {
  if (entriesMap_ != nullptr) munmap(entriesMap_, entriesBytes_);
  if (completionRing_ != nullptr && completionRing_ != submissionRing_) munmap(completionRing_, completionRingBytes_);
  if (submissionRing_ != nullptr) munmap(submissionRing_, submissionRingBytes_);
  if (ringFd_ >= 0) close(ringFd_);
}

bool BatchIo::setUp() {
  io_uring_params params;
  std::memset(&params, 0, sizeof params);
  ringFd_ = int(syscall(__NR_io_uring_setup, kEntries, &params));
  if (ringFd_ < 0) return false;
  entries_ = params.sq_entries;
  submissionRingBytes_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  completionRingBytes_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool oneMapping = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (oneMapping) submissionRingBytes_ = completionRingBytes_ = std::max(submissionRingBytes_, completionRingBytes_);
  auto map = [this](size_t bytes, off_t what) -> void* {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ringFd_, what);
    return p == MAP_FAILED ? nullptr : p;
  };
  submissionRing_ = map(submissionRingBytes_, IORING_OFF_SQ_RING);
  if (submissionRing_ == nullptr) return false;
  completionRing_ = oneMapping ? submissionRing_ : map(completionRingBytes_, IORING_OFF_CQ_RING);
  if (completionRing_ == nullptr) return false;
  entriesBytes_ = params.sq_entries * sizeof(io_uring_sqe);
  entriesMap_ = map(entriesBytes_, IORING_OFF_SQES);
  if (entriesMap_ == nullptr) return false;
  sqTail_ = at<unsigned>(submissionRing_, params.sq_off.tail);
  sqMask_ = at<unsigned>(submissionRing_, params.sq_off.ring_mask);
  sqArray_ = at<unsigned>(submissionRing_, params.sq_off.array);
  cqHead_ = at<unsigned>(completionRing_, params.cq_off.head);
  cqTail_ = at<unsigned>(completionRing_, params.cq_off.tail);
  cqMask_ = at<unsigned>(completionRing_, params.cq_off.ring_mask);
  cqEntries_ = at<void>(completionRing_, params.cq_off.cqes);
  return true;
}

bool BatchIo::run(Request* requests, size_t count, bool writing) {
  auto* slots = static_cast<io_uring_sqe*>(entriesMap_);
  auto* completions = static_cast<io_uring_cqe*>(cqEntries_);
  for (size_t done = 0; done < count;) {
    const unsigned chunk = unsigned(std::min<size_t>(entries_, count - done));
    const unsigned tail = *sqTail_;  // only this process writes the tail
    for (unsigned i = 0; i < chunk; ++i) {
      const unsigned index = (tail + i) & *sqMask_;
      Request& r = requests[done + i];
      io_uring_sqe& e = slots[index];
      std::memset(&e, 0, sizeof e);
      e.opcode = writing ? IORING_OP_WRITE : IORING_OP_READ;
      e.fd = r.fd;
      e.addr = reinterpret_cast<uint64_t>(r.data);
      e.len = r.length;
      e.off = uint64_t(r.offset);
      e.user_data = done + i;
      sqArray_[index] = index;
      r.result = -EIO;
    }
    __atomic_store_n(sqTail_, tail + chunk, __ATOMIC_RELEASE);
    unsigned toSubmit = chunk, reaped = 0;
    while (reaped < chunk) {
      int rc = int(syscall(__NR_io_uring_enter, ringFd_, toSubmit, chunk - reaped, IORING_ENTER_GETEVENTS, nullptr, 0));
      if (rc >= 0) {
        toSubmit -= std::min(unsigned(rc), toSubmit);
      } else if (errno != EINTR && errno != EAGAIN && errno != EBUSY) {
        // Requests may still sit in the ring: it is not used again.
        gBroken = true;
        return false;
      }
      unsigned head = *cqHead_;
      const unsigned ready = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
      for (; head != ready; ++head, ++reaped) {
        const io_uring_cqe& c = completions[head & *cqMask_];
        if (c.user_data < count) requests[c.user_data].result = c.res;
      }
      __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
    }
    done += chunk;
  }
  return true;
}

}  // namespace rankfreq::table
