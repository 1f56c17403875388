#include "io/batch_io.h"

#include <liburing.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "io/test_settings.h"

namespace rankfreq::io {

namespace {

// Requests in flight at once (a walk's record batch ahead and its next
// index window fit twice over); the completion ring is twice as large, so
// completions can never overflow it.
constexpr unsigned kEntries = 512;
// How long the kernel's submission thread, where there is one, looks for
// new requests before it sleeps (milliseconds).
constexpr unsigned kIdleMs = 10;
// The result of a request in flight.
constexpr int64_t kInFlight = INT64_MIN;

bool gForked = false;  // set in a child after fork: the parent's ring is not ours
bool gBroken = false;  // setting up failed, or the ring failed: plain calls from now on

void markForked() { gForked = true; }

// Whether a call's result means the ring itself failed (an interrupted or
// busy call is simply made again).
bool ringFailed(int rc) { return rc < 0 && rc != -EINTR && rc != -EAGAIN && rc != -EBUSY; }

// Points `e` at request `r`, which is in flight from now on.
void prepare(io_uring_sqe* e, BatchIo::Request& r, bool writing) {
  if (writing) io_uring_prep_write(e, r.fd, r.data, r.length, uint64_t(r.offset));
  else io_uring_prep_read(e, r.fd, r.data, r.length, uint64_t(r.offset));
  io_uring_sqe_set_data(e, &r);
  r.result = kInFlight;
}

// Stores the result of every completion there is on `ring` into its
// request; returns how many there were.
unsigned storeCompletions(io_uring* ring) {
  unsigned head, seen = 0;
  io_uring_cqe* c;
  io_uring_for_each_cqe(ring, head, c) {
    static_cast<BatchIo::Request*>(io_uring_cqe_get_data(c))->result = c->res;
    ++seen;
  }
  io_uring_cq_advance(ring, seen);
  return seen;
}

}  // namespace

BatchIo* BatchIo::instance() {
  static std::unique_ptr<BatchIo> ring;
  static bool forkHandler = false;
  if (!testSettings().batchIo) return nullptr;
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
  if (fresh->setUp()) ring = std::move(fresh);
  else gBroken = true;
  return ring.get();
}

BatchIo::~BatchIo() {
  if (ring_) io_uring_queue_exit(ring_.get());
  if (thisRing_) io_uring_queue_exit(thisRing_.get());
}

bool BatchIo::setUp() {
  auto ring = std::make_unique<io_uring>();
  io_uring_params withThread{};
  withThread.flags = IORING_SETUP_SQPOLL;
  withThread.sq_thread_idle = kIdleMs;
  if (io_uring_queue_init_params(kEntries, ring.get(), &withThread) >= 0) ownThread_ = true;
  else if (io_uring_queue_init(kEntries, ring.get(), 0) < 0) return false;
  ring_ = std::move(ring);
  return true;
}

bool BatchIo::submit(Request* requests, size_t count, bool writing) {
  io_uring* ring = ring_.get();
  for (size_t i = 0; i < count; ++i) {
    // At most kEntries in flight: wait for one to complete first.
    while (inFlight_ >= kEntries) {
      const int rc = io_uring_submit_and_wait(ring, 1);
      if (ringFailed(rc)) return fail(requests, count);
      reap();
    }
    io_uring_sqe* e = io_uring_get_sqe(ring);
    while (e == nullptr) {  // the kernel has not taken the earlier ones yet
      io_uring_submit(ring);
      io_uring_sqring_wait(ring);
      e = io_uring_get_sqe(ring);
    }
    prepare(e, requests[i], writing);
    ++inFlight_;
  }
  const int rc = io_uring_submit(ring);
  if (ringFailed(rc)) return fail(requests, count);
  return true;
}

void BatchIo::reap() { inFlight_ -= storeCompletions(ring_.get()); }

bool BatchIo::await(Request* requests, size_t count) {
  for (size_t i = 0; i < count;) {
    if (requests[i].result != kInFlight) {
      ++i;
      continue;
    }
    reap();
    if (requests[i].result != kInFlight) continue;
    const int rc = io_uring_submit_and_wait(ring_.get(), 1);
    if (ringFailed(rc)) return fail(requests, count);
  }
  return true;
}

bool BatchIo::completed(Request* requests, size_t count) {
  reap();
  return std::none_of(requests, requests + count, [](const Request& r) { return r.result == kInFlight; });
}

bool BatchIo::readOnThisThread(Request* requests, size_t count) {
  if (count == 0) return true;  // the usual share: no call, and no ring set up for nothing
  if (!ownThread_ || thisRingBroken_) return read(requests, count);
  if (!thisRing_) {
    auto ring = std::make_unique<io_uring>();
    if (io_uring_queue_init(kEntries, ring.get(), 0) < 0) {
      thisRingBroken_ = true;
      return read(requests, count);
    }
    thisRing_ = std::move(ring);
  }
  io_uring* ring = thisRing_.get();
  // A ring full at a time, each awaited whole: nothing stays in flight here.
  for (size_t first = 0; first < count; first += kEntries) {
    const size_t n = std::min<size_t>(count - first, kEntries);
    for (size_t i = first; i < first + n; ++i) prepare(io_uring_get_sqe(ring), requests[i], false);
    for (size_t done = 0; done < n;) {
      const int rc = io_uring_submit_and_wait(ring, unsigned(n - done));
      if (ringFailed(rc)) {
        // Requests may still sit in this ring: it is not used again.
        thisRingBroken_ = true;
        for (size_t i = first; i < count; ++i)
          if (i >= first + n || requests[i].result == kInFlight) requests[i].result = -EIO;
        return false;
      }
      done += storeCompletions(ring);
    }
  }
  return true;
}

bool BatchIo::fail(Request* requests, size_t count) {
  // Requests may still sit in the ring: it is not used again.
  gBroken = true;
  for (size_t i = 0; i < count; ++i)
    if (requests[i].result == kInFlight) requests[i].result = -EIO;
  return false;
}

}  // namespace rankfreq::io
