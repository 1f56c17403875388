// Record writes held back so that they reach the file together.
//
// In exclusive use a table collects its record writes here and hands them to
// the file in few large writes. A batch holds either appended records (a run
// at the end of the table, up to 64 KiB, written as one write) or rewritten
// records (any records, in any order, up to 8 MiB). Appended and rewritten
// records never share a batch, so a failed batch of appends tells where the
// table now ends.
//
// Rewrites are written in record order. Held records close together on disk
// go out as one span: the file's bytes between them are read and written
// back unchanged along with them, which costs less than a write per record
// as long as the gap is small (kGapBytes); a walk in another order than the
// records' (an index on a field that is being filled in) thus costs a few
// large writes instead of one per record.
//
// Invariant: the bytes held for a record are its current bytes, newer than
// the file's. The table looks here before it reads the file, and a flush
// stores every written record into the read cache again, so no cached copy
// read from the file while the batch waited outlives it. The file's bytes
// between held records are the current bytes of those records, because in
// exclusive use every write of the table passes through here.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "table/file_io.h"
#include "table/record_cache.h"

namespace rankfreq::table {

class WriteBatch {
 public:
  void configure(uint16_t headerLength, uint16_t recordLength);
  // Forgets everything held, unwritten (the table is being released).
  void drop();

  bool empty() const { return records_.empty(); }
  bool appended() const { return appended_; }
  // The lowest record held (for appends: the first of the run).
  uint32_t firstRecord() const { return first_; }

  // The held bytes of `recNo`, or nullptr.
  uint8_t* find(uint32_t recNo) {
    const int slot = slotOf(recNo);
    return slot < 0 ? nullptr : bytes_.data() + size_t(slot) * recordLength_;
  }
  bool holds(uint32_t recNo) const { return slotOf(recNo) >= 0; }
  // Whether the batch may wait while the pointer moves to `recNo`: rewrites
  // wait for any move; appended records reach the file at the move.
  bool waitsForMoveTo(uint32_t) const { return empty() || !appended_; }
  // Whether a write of `recNo` may join the batch without writing it first.
  bool accepts(uint32_t recNo, bool appended) const;
  // Adds a record the batch accepts (or the first one), or updates it.
  void put(uint32_t recNo, const uint8_t* bytes, bool appended);
  // Whether the batch should be written now.
  bool full() const;

  // Writes everything held and empties the batch; false when a write
  // failed (the file error is recorded, as for any write).
  bool flush(File& file, RecordCache& cache);

 private:
  static constexpr size_t kAppendBytes = 64 * 1024;
  static constexpr size_t kRewriteBytes = 8 * 1024 * 1024;
  // Largest gap between two held records that one span writes over, and
  // the largest span.
  static constexpr size_t kGapBytes = 8 * 1024;
  static constexpr size_t kSpanBytes = 1024 * 1024;

  // Slot of `recNo`, or -1.
  int slotOf(uint32_t recNo) const;
  int64_t offsetOf(uint32_t recNo) const { return headerLength_ + int64_t(recNo - 1) * recordLength_; }
  bool flushRewrites(File& file);
  // Writes the held slots order_[from, to), records first..last of the file.
  bool writeSpan(File& file, size_t from, size_t to);

  std::vector<uint8_t> bytes_;                    // slot i at i * recordLength
  std::vector<uint32_t> records_;                 // slot -> record number
  std::unordered_map<uint32_t, uint32_t> slots_;  // record -> slot (rewrites only)
  std::vector<uint32_t> order_;                   // slots by record number (scratch of a flush)
  std::vector<uint8_t> span_;                     // a span's bytes (scratch of a flush)
  uint32_t first_ = 0;
  bool appended_ = false;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
};

}  // namespace rankfreq::table
