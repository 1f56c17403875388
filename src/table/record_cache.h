// Read cache of table records.
//
// A sequential walk (forwards or backwards) reads 64 KiB windows of records,
// so it costs one system call per window instead of one per record; a jump
// to an unrelated record (an index walk) reads just that record: in key order
// the neighbours on disk are rarely wanted next, and copying a larger window
// for every jump costs more than it saves. A handful of windows are kept,
// replaced round-robin. A walk in key order can name the records it will
// want next: prefetch() reads them all in one batch (where the kernel takes
// batches), and they wait in the prefetch set until read or replaced.
//
// Invariant: every cached byte equals the record's current bytes, which
// are the file's bytes or those of a write still batched by the table. Record
// writes go through store(), which updates any copy of the record; changes
// of the file's length (truncation, zap, pack) call invalidate(). Shared
// tables do not cache at all (another program may write).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "table/batch_io.h"
#include "table/file_io.h"

namespace rankfreq::table {

class RecordCache {
 public:
  void configure(uint16_t headerLength, uint16_t recordLength, bool enabled);
  void invalidate();

  // Copies record `recNo` (1-based) into `out`; returns bytes copied
  // (recordLength, or fewer at end of file), -1 on a read error.
  int64_t load(File& file, uint32_t recNo, uint8_t* out);
  // Keeps cached copies equal to a record just written.
  void store(uint32_t recNo, const uint8_t* bytes);
  // Whether load() of `recNo` would be served without reading the file.
  bool holds(uint32_t recNo) const;
  // Reads the records `recNos` (up to prefetchCapacity() of them; records
  // already in a window are skipped) in one batch into the prefetch set,
  // replacing it. Does nothing where batches are not offered.
  void prefetch(File& file, const uint32_t* recNos, size_t count);
  // Most records a prefetch takes: 0 when the cache is off or batches are
  // not offered, where naming records ahead would save nothing.
  size_t prefetchCapacity() const;

 private:
  struct Window {
    uint32_t first = 0;  // first record number; 0 = unused
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  static constexpr int kWindows = 8;
  static constexpr size_t kSequentialBytes = 64 * 1024;

  static constexpr size_t kPrefetchBytes = 64 * 1024;
  static constexpr size_t kPrefetchRecords = 64;

  const Window* find(uint32_t recNo) const;
  Window* find(uint32_t recNo) { return const_cast<Window*>(static_cast<const RecordCache*>(this)->find(recNo)); }
  // Slot of `recNo` in the prefetch set, or -1.
  int prefetched(uint32_t recNo) const;

  std::array<Window, kWindows> windows_{};
  int nextVictim_ = 0;
  std::vector<uint32_t> prefetchedRecords_;  // slot -> record number (0: unusable)
  std::vector<uint8_t> prefetchedBytes_;
  size_t nextPrefetched_ = 0;  // where the walk is expected to read next
  std::vector<BatchIo::Request> requests_;
  uint32_t lastRecord_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  bool enabled_ = false;
};

}  // namespace rankfreq::table
