// Many positioned reads or writes handed to the kernel in one system call
// (through the system's io_uring library).
//
// Walks in key order read (and rewrite) records scattered over a table file;
// one system call per record costs more than the copying itself. Where the
// kernel offers a submission ring, a batch of requests goes down in one
// call and all of them complete before the call returns. Where it does not
// (or after fork, until the child builds its own ring), `instance()` is
// nullptr and callers use plain positioned reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct io_uring;

namespace rankfreq::table {

class BatchIo {
 public:
  struct Request {
    int fd = -1;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    int64_t offset = 0;
    int64_t result = 0;  // bytes transferred, or -errno
  };

  // The process's ring, or nullptr where none can be had.
  static BatchIo* instance();
  // Off: instance() is nullptr, so the plain calls serve (tests of that path).
  static void setEnabled(bool enabled);

  // Runs every request (any number) to completion. false when the ring
  // itself failed; the results of requests that did not run are then -EIO.
  bool read(Request* requests, size_t count) { return run(requests, count, false); }
  bool write(Request* requests, size_t count) { return run(requests, count, true); }

  ~BatchIo();
  BatchIo(const BatchIo&) = delete;
  BatchIo& operator=(const BatchIo&) = delete;

 private:
  BatchIo() = default;
  bool setUp();
  bool run(Request* requests, size_t count, bool writing);

  std::unique_ptr<io_uring> ring_;  // set up when this holds a ring
};

}  // namespace rankfreq::table
