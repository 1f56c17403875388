// Read cache of table records.
//
// A sequential walk (forwards or backwards) reads 64 KiB windows of records,
// so it costs one system call per window instead of one per record; a jump
// to an unrelated record (an index walk) reads just that record: in key order
// the neighbours on disk are rarely wanted next, and copying a larger window
// for every jump costs more than it saves. A handful of windows are kept,
// replaced round-robin. A walk in key order can name the records it will
// want next: prefetch() reads the first ones in one batch (where the kernel
// takes batches) and has the kernel read the ones after them, in batches of
// the same size up to two ahead, meanwhile, so
// that by the time the walk reaches them they are usually there already.
// Prefetched records wait in the prefetch set until read or replaced.
//
// On a large table the kernel's thread reads a record more slowly than the
// walk uses one, and the walk would wait for every batch. So the walk reads
// a share of each batch ahead itself, at once, while the kernel's thread
// reads the rest: the share grows by a step each time the walk finds the
// batch it is about to take unfinished, and shrinks by a step each time it
// finds even the last batch ahead done (the kernel's thread would idle), so
// it settles where both are busy (little or none where the kernel's thread
// keeps up).
//
// Invariant: every cached byte equals the record's current bytes, which
// are the file's bytes or those of a write still batched by the table. Record
// writes go through store(), which updates any copy of the record (waiting
// for the read of a record still under way); changes of the file's length
// (truncation, zap, pack) and closing the file call invalidate() first,
// which waits for every read under way. Shared tables do not cache at all
// (another program may write).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "io/batch_io.h"
#include "io/file_io.h"

namespace rankfreq::table {

class RecordCache {
 public:
  ~RecordCache() { invalidate(); }
  void configure(uint16_t headerLength, uint16_t recordLength, bool enabled);
  // Forgets every cached record; returns when no read is under way.
  void invalidate();

  // Copies record `recNo` (1-based) into `out`; returns bytes copied
  // (recordLength, or fewer at end of file), -1 on a read error.
  int64_t load(io::File& file, uint32_t recNo, uint8_t* out);
  // Keeps cached copies equal to a record just written.
  void store(uint32_t recNo, const uint8_t* bytes) { patch(recNo, 0, bytes, recordLength_); }
  // Keeps cached copies equal to a record whose bytes [offset, offset +
  // length) were just written.
  void patch(uint32_t recNo, uint16_t offset, const uint8_t* bytes, uint16_t length);
  // Whether load() of `recNo` would be served without reading the file.
  bool holds(uint32_t recNo) const;
  // Makes the first records of `recNos` (up to a third of prefetchCapacity();
  // records already in a window are skipped) the prefetch set, replacing
  // it: read in one batch, or taken from the reads started by the previous
  // call when it named the same records. The reads of the records after
  // them start here and complete while the caller works on. Does nothing
  // where batches are not offered.
  void prefetch(io::File& file, const uint32_t* recNos, size_t count);
  // Most records a prefetch takes: 0 when the cache is off or batches are
  // not offered, where naming records ahead would save nothing.
  size_t prefetchCapacity() const;
  // Records a prefetch takes into the prefetch set: each batch's size.
  size_t prefetchBatch() const { return prefetchCapacity() / (1 + kBatchesAhead); }

 private:
  struct Window {
    uint32_t first = 0;  // first record number; 0 = unused
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  // Records read (or being read) in one batch.
  struct Batch {
    std::vector<uint32_t> records;  // slot -> record number (0: unusable)
    std::vector<uint8_t> bytes;
    std::vector<io::BatchIo::Request> requests;
    bool underWay = false;  // handed to the kernel, not yet awaited
    // One bit per hash of the record numbers named when the batch was
    // prepared: a clear bit says the batch does not hold a record, so the
    // write of every record of a walk costs no search of the batches.
    // Set bits may be stale (a slot dropped, the batch emptied): a search
    // then finds nothing.
    std::array<uint64_t, 64> named{};
    static size_t bitOf(uint32_t recNo) { return size_t((recNo * 0x9E3779B1u) >> 20); }
    void name(uint32_t recNo) { named[bitOf(recNo) / 64] |= uint64_t(1) << (bitOf(recNo) % 64); }
    bool mayHold(uint32_t recNo) const { return (named[bitOf(recNo) / 64] >> (bitOf(recNo) % 64) & 1) != 0; }
  };
  static constexpr int kWindows = 8;
  static constexpr size_t kSequentialBytes = 64 * 1024;

  // Records named per batch. On a table of gigabytes each record read costs
  // the kernel more (its lookups miss the processor's caches); fewer, larger
  // batches cost it less per record than batches of 64 did.
  static constexpr size_t kPrefetchBytes = 256 * 1024;
  static constexpr size_t kPrefetchRecords = 256;
  // Batches being read ahead of the prefetch set. With one, the kernel's
  // thread sits idle once it has read it until the walk gets there, while
  // the walk reads a share itself whenever it is behind; with two it always
  // has the next one to read.
  static constexpr size_t kBatchesAhead = 2;
  // How far the share the walk reads itself moves at a time. It may grow to
  // a whole batch: the kernel's thread still has the other batch ahead to
  // read, so the share settles wherever both finish together, also where
  // the walk waits on more than records (index pages from disk on tables
  // of gigabytes) or the kernel's thread gets less of a processor.
  static constexpr size_t kOwnShareStep = 16;

  const Window* find(uint32_t recNo) const;
  Window* find(uint32_t recNo) { return const_cast<Window*>(static_cast<const RecordCache*>(this)->find(recNo)); }
  // Slot of `recNo` in the prefetch set, or -1.
  int prefetched(uint32_t recNo) const;
  // The records of `recNos` from `from` on worth reading (not in a window),
  // at most `limit` of them, into `out`; returns the index after the last taken.
  size_t pick(const uint32_t* recNos, size_t from, size_t count, size_t limit, std::vector<uint32_t>& out) const;
  // Points the requests of `batch` at its records; false when no batch can be read.
  bool prepare(io::File& file, Batch& batch);
  // Moves ownShare_ by whether the batch ahead is already read.
  void adaptOwnShare(size_t perBatch);
  // Hands the reads of a batch ahead over, reading ownShare_ of them here.
  void start(Batch& batch);
  // Waits for the reads of a batch ahead, if under way; drops its records
  // when the reads failed.
  void settle(Batch& batch);
  static void dropUnread(Batch& batch);

  std::array<Window, kWindows> windows_{};
  int nextVictim_ = 0;
  Batch current_;                            // the prefetch set
  std::array<Batch, kBatchesAhead> ahead_;  // the records named after it, read meanwhile
  std::vector<uint32_t> wanted_;  // scratch of prefetch()
  size_t nextPrefetched_ = 0;     // where the walk is expected to read next
  size_t ownShare_ = 0;           // records of each batch ahead the walk reads itself
  uint32_t lastRecord_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  bool enabled_ = false;
};

}  // namespace rankfreq::table
