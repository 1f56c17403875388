// Read cache of table records.
//
// A sequential walk (forwards or backwards) reads 64 KiB windows of records,
// so it costs one system call per window instead of one per record; a jump
// to an unrelated record (an index walk) reads just that record: in key order
// the neighbours on disk are rarely wanted next, and copying a larger window
// for every jump costs more than it saves. A handful of windows are kept,
// replaced round-robin.
//
// Invariant: every cached byte equals the file's byte. Record writes go
// through store(), which updates any window holding the record; changes of
// the file's length (truncation, zap, pack) call invalidate(). Shared tables
// do not cache at all (another program may write).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "table/file_io.h"

namespace rankfreq::table {

class RecordCache {
 public:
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

  Window* find(uint32_t recNo);

  std::array<Window, kWindows> windows_{};
  int nextVictim_ = 0;
  uint32_t lastRecord_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  bool enabled_ = false;
};

}  // namespace rankfreq::table
