// Knobs that let tests drive the engines' I/O paths with small files: the
// submission ring and the worker threads switched off, drop-behind starting
// after a few pages, runs, batches, buffers and sets small enough that a
// small table spills. They are the one set of test switches of every layer.
//
// Outside tests the defaults below are in force and nothing sets them. A
// test puts its own in force with a ScopedTestSettings, which restores the
// ones before it when it goes out of scope, whatever way the test ends.
// They change only while no worker runs (a test sets them up before the
// operation it drives and restores them after), so workers may read them.
#pragma once

#include <cstdint>

namespace rankfreq::io {

struct TestSettings {
  // Off: BatchIo::instance() is nullptr, so the plain calls serve.
  bool batchIo = true;
  // Off: a BackgroundJob runs its work at once on the calling thread, in the
  // order one thread would (the order the threaded one must match).
  bool backgroundWork = true;
  // Drop-behind starts this far into a stream and keeps `dropBehindLag`
  // bytes behind it cached, in steps of one byte; 0 keeps the defaults.
  uint64_t dropBehindStart = 0;
  uint64_t dropBehindLag = 0;
  // The share of each record batch ahead a walk reads itself; negative:
  // the adaptive share.
  int recordCacheOwnShare = -1;
  // Bytes of a key sort's run; 0 keeps the default.
  uint64_t sortRunBytes = 0;
  // Pages of one tree-writing batch; 0 keeps the default.
  int treeBatchPages = 0;
  // Bytes of a spill file's buffer, so that small spills reach the file; 0
  // keeps the default.
  uint64_t spillBufferBytes = 0;
  // Slots of a fingerprint set, so that a small table fills it; 0 keeps the
  // default.
  uint64_t fingerprintSlots = 0;
  // Spill files that a full fingerprint set is split into (a power of two
  // from 2); 0 keeps the choice by table size.
  uint64_t fingerprintSpillFiles = 0;
};

namespace detail {
extern TestSettings activeTestSettings;
}  // namespace detail

// The settings in force.
inline const TestSettings& testSettings() { return detail::activeTestSettings; }

// Puts `settings` in force for its lifetime.
class ScopedTestSettings {
 public:
  explicit ScopedTestSettings(const TestSettings& settings);
  ~ScopedTestSettings();
  ScopedTestSettings(const ScopedTestSettings&) = delete;
  ScopedTestSettings& operator=(const ScopedTestSettings&) = delete;

 private:
  TestSettings previous_;
};

}  // namespace rankfreq::io
