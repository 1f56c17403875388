// Record writes held back so that they reach the file together.
//
// In exclusive use a table collects the writes of a run of consecutive
// records here (appends, or a forward walk rewriting records) and hands them
// to the file as one write of up to 64 KiB. Appended and rewritten records
// never share a batch, so a failed batch of appends tells where the table
// now ends. Records scattered over the file are not held: the kernel's
// batched writes cost more than one plain write each on a journalling file
// system's page cache.
//
// Invariant: the bytes held for a record are its current bytes, newer than
// the file's. The table looks here before it reads the file, and a flush
// stores every written record into the read cache again, so no cached copy
// read from the file while the batch waited outlives it.
#pragma once

#include <cstdint>
#include <vector>

#include "table/file_io.h"
#include "table/record_cache.h"

namespace rankfreq::table {

class WriteBatch {
 public:
  void configure(uint16_t headerLength, uint16_t recordLength);
  // Forgets everything held, unwritten (the table is being released).
  void drop();

  bool empty() const { return count_ == 0; }
  bool appended() const { return appended_; }
  uint32_t firstRecord() const { return first_; }

  // The held bytes of `recNo`, or nullptr.
  uint8_t* find(uint32_t recNo) {
    return holds(recNo) ? bytes_.data() + size_t(recNo - first_) * recordLength_ : nullptr;
  }
  bool holds(uint32_t recNo) const { return count_ > 0 && recNo >= first_ && recNo - first_ < count_; }
  // Whether the batch may wait while the pointer moves to `recNo`: only a
  // walk of rewrites moving on to the record right after the run.
  bool waitsForMoveTo(uint32_t recNo) const { return count_ == 0 || (!appended_ && recNo == first_ + count_); }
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
  static constexpr size_t kRunBytes = 64 * 1024;

  std::vector<uint8_t> bytes_;  // record first_ + i at i * recordLength
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  bool appended_ = false;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
};

}  // namespace rankfreq::table
