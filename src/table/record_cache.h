// Read cache of table records.
//
// Records that lie in the file when it is first read are served from a
// read-only shared mapping of it, so an index walk that jumps from record to
// record costs no system call at all. Records beyond that (appended since)
// come through windows: a sequential walk (forwards or backwards) reads 64 KiB
// windows, so it costs one system call per window instead of one per record; a
// jump to an unrelated record reads a small aligned window. A handful of
// windows are kept, replaced round-robin.
//
// Invariant: every cached byte equals the file's byte. The mapping shares the
// system's page cache with our own positioned writes, so it never goes stale;
// record writes go through store(), which updates any window holding the
// record; changes of the file's length (truncation, zap, pack) call
// invalidate(), which also drops the mapping. Shared tables do not cache at all
// (another program may write or shrink the file).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "table/file_io.h"

namespace rankfreq::table {

class RecordCache {
 public:
  RecordCache() = default;
  ~RecordCache();
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  void configure(uint16_t headerLength, uint16_t recordLength, bool enabled);
  void invalidate();

  // Copies record `recNo` (1-based) into `out`; returns bytes copied
  // (recordLength, or fewer at end of file), -1 on a read error.
  int64_t load(File& file, uint32_t recNo, uint8_t* out);
  // Keeps cached copies equal to a record just written to the file.
  void store(uint32_t recNo, const uint8_t* bytes);

 private:
  struct Window {
    uint32_t first = 0;  // first record number; 0 = unused
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  static constexpr int kWindows = 8;
  static constexpr size_t kSequentialBytes = 64 * 1024;
  static constexpr size_t kRandomBytes = 4 * 1024;

  Window* find(uint32_t recNo);
  // The mapped bytes of the record at `offset`, or null when it is not mapped.
  const uint8_t* mapped(File& file, int64_t offset);
  void unmap();

  std::array<Window, kWindows> windows_{};
  int nextVictim_ = 0;
  uint32_t lastRecord_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  bool enabled_ = false;
  const uint8_t* map_ = nullptr;
  int64_t mapSize_ = 0;
  bool mapTried_ = false;  // one attempt per configuration: a file that cannot be mapped is read
};

}  // namespace rankfreq::table
