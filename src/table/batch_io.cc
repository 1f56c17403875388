#include "table/batch_io.h"

#include <liburing.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rankfreq::table {

namespace {

// Requests in flight at once; the completion ring is twice as large, so
// completions can never overflow it.
constexpr unsigned kEntries = 64;

bool gForked = false;  // set in a child after fork: the parent's ring is not ours
bool gBroken = false;  // setting up failed, or the ring failed: plain calls from now on
bool gEnabled = true;

void markForked() { gForked = true; }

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
  if (fresh->setUp()) ring = std::move(fresh);
  else gBroken = true;
  return ring.get();
}

BatchIo::~BatchIo() {
  if (ring_) io_uring_queue_exit(ring_.get());
}

bool BatchIo::setUp() {
  auto ring = std::make_unique<io_uring>();
  if (io_uring_queue_init(kEntries, ring.get(), 0) < 0) return false;
  ring_ = std::move(ring);
  return true;
}

bool BatchIo::run(Request* requests, size_t count, bool writing) {
  io_uring* ring = ring_.get();
  for (size_t done = 0; done < count;) {
    const unsigned chunk = unsigned(std::min<size_t>(kEntries, count - done));
    for (unsigned i = 0; i < chunk; ++i) {
      Request& r = requests[done + i];
      // The ring is empty between calls, so a slot is always free.
      io_uring_sqe* e = io_uring_get_sqe(ring);
      if (writing) io_uring_prep_write(e, r.fd, r.data, r.length, uint64_t(r.offset));
      else io_uring_prep_read(e, r.fd, r.data, r.length, uint64_t(r.offset));
      e->user_data = done + i;
      r.result = -EIO;
    }
    unsigned reaped = 0;
    while (reaped < chunk) {
      int rc = io_uring_submit_and_wait(ring, chunk - reaped);
      if (rc < 0 && rc != -EINTR && rc != -EAGAIN && rc != -EBUSY) {
        // Requests may still sit in the ring: it is not used again.
        gBroken = true;
        return false;
      }
      unsigned head, seen = 0;
      io_uring_cqe* c;
      io_uring_for_each_cqe(ring, head, c) {
        if (c->user_data < count) requests[c->user_data].result = c->res;
        ++seen;
      }
      io_uring_cq_advance(ring, seen);
      reaped += seen;
    }
    done += chunk;
  }
  return true;
}

}  // namespace rankfreq::table
