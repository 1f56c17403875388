// Many positioned reads or writes handed to the kernel in one system call
// (through the system's io_uring library).
//
// Walks in key order read (and rewrite) records scattered over a table file;
// one system call per record costs more than the copying itself. Where the
// kernel offers a submission ring, a batch of requests goes down in one
// call. read() and write() return when all of them have completed;
// startReads() returns at once, so a walk can have the kernel read the
// records of its next entries while it works on the current ones, and
// awaits them when it gets there. Where the kernel lets a thread of its own
// take the requests off the ring, it does (the reads then run on another
// processor without any call); else each batch costs one call. When that
// thread falls behind, readOnThisThread() lets the caller take a share of
// the reads itself, on a second ring that runs them within the call. Where
// there is no ring at all (or after fork, until the child builds its own
// ring), `instance()` is nullptr and callers use plain positioned reads and
// writes.
//
// A request is identified by its address until it completes: requests in
// flight must stay in place, and their buffers alive, until awaited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct io_uring;

namespace rankfreq::io {

class BatchIo {
 public:
  struct Request {
    int fd = -1;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    int64_t offset = 0;
    int64_t result = 0;  // bytes transferred, or -errno
  };

  // The process's ring, or nullptr where none can be had (or where the
  // test settings switch it off, so the plain calls serve).
  static BatchIo* instance();

  // Runs every request (any number) to completion. false when the ring
  // itself failed; the results of requests that did not run are then -EIO.
  bool read(Request* requests, size_t count) { return submit(requests, count, false) && await(requests, count); }
  bool write(Request* requests, size_t count) { return submit(requests, count, true) && await(requests, count); }
  // Hands reads to the kernel without waiting for them (see above).
  bool startReads(Request* requests, size_t count) { return submit(requests, count, false); }
  // Waits until each of `requests`, handed over before, has completed.
  bool await(Request* requests, size_t count);
  // Whether each of `requests`, handed over before, has completed; never waits.
  bool completed(Request* requests, size_t count);
  // Whether requests handed over run on the kernel's own thread (else they
  // run within the call that hands them over).
  bool hasOwnThread() const { return ownThread_; }
  // Runs `requests` to completion on the calling thread, in one call per
  // ring full, while the kernel's thread goes on with those handed to it.
  // false when that failed; the results of requests that did not run are
  // then -EIO. Without a thread of the kernel's own, the same as read().
  bool readOnThisThread(Request* requests, size_t count);

  ~BatchIo();
  BatchIo(const BatchIo&) = delete;
  BatchIo& operator=(const BatchIo&) = delete;

 private:
  BatchIo() = default;
  bool setUp();
  bool submit(Request* requests, size_t count, bool writing);
  // Stores the result of every completion there is into its request.
  void reap();
  // Marks the ring unusable; requests not completed get -EIO.
  bool fail(Request* requests, size_t count);

  std::unique_ptr<io_uring> ring_;      // set up when this holds a ring
  std::unique_ptr<io_uring> thisRing_;  // readOnThisThread()'s, set up when first used
  unsigned inFlight_ = 0;               // on ring_: submitted, completion not yet reaped
  bool ownThread_ = false;              // ring_'s requests run on the kernel's thread
  bool thisRingBroken_ = false;         // readOnThisThread() falls back to read()
};

}  // namespace rankfreq::io
