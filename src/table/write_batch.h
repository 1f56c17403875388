// Record writes held back so that they reach the file together.
//
// In exclusive use a table collects its record writes here and hands them to
// the file in few large writes. A batch holds either appended records (a run
// of whole records at the end of the table, up to 64 KiB, written as one
// write) or rewrites of existing records (any records, in any order, up to
// 16 MiB with their bookkeeping). Appended records and rewrites never share
// a batch, so a failed batch of appends tells where the table now ends.
//
// A rewrite holds only the bytes that changed: the span from the first to
// the last changed byte of the record (a field assignment changes one field),
// so a walk that fills in one field of every record holds many records per
// batch. Rewrites are written in record order. Held bytes close together on
// disk go out as one span: the file's bytes between them are read and
// written back unchanged along with them, which costs less than a write for
// each as long as the gap is small (kGapBytes); a walk in another order than
// the records' (an index on a field that is being filled in) thus costs a
// few large writes instead of one per record. Such a walk spreads every batch
// over the whole table, so each flush rewrites about all of it: the batch is
// large (about 600,000 one-field rewrites) to keep those flushes few on large
// tables, at a bounded cost in memory.
//
// Invariant: the bytes held for a record are its current bytes, newer than
// the file's; the record's other bytes are current in the file. The table
// looks here before it reads the file, and a flush lays every written piece
// over the read cache's copies again, so no cached copy read from the file
// while the batch waited outlives it. The file's bytes between held pieces
// are current, because in exclusive use every write of the table passes
// through here.
#pragma once

#include <cstdint>
#include <vector>

#include "io/file_io.h"
#include "table/record_cache.h"

namespace rankfreq::table {

class WriteBatch {
 public:
  void configure(uint16_t headerLength, uint16_t recordLength);
  // Forgets everything held, unwritten (the table is being released).
  void drop();

  bool empty() const { return appended_ ? count_ == 0 : pieces_.empty(); }
  bool appended() const { return appended_; }
  // The first record of a batch of appends.
  uint32_t firstRecord() const { return first_; }
  // Where in the file a batch of appends goes: its offset and byte count
  // (none for rewrites).
  struct Span {
    int64_t offset = 0;
    uint64_t bytes = 0;
  };
  Span appendedSpan() const {
    return appended_ ? Span{offsetOf(first_), uint64_t(count_) * recordLength_} : Span{};
  }

  bool holds(uint32_t recNo) const { return appended_ ? appendedSlot(recNo) >= 0 : pieceOf(recNo) >= 0; }
  // Whether the batch holds every byte of `recNo` (else the file holds the rest).
  bool holdsWhole(uint32_t recNo) const;
  // Lays the held bytes of `recNo` over `record`; false when none are held.
  bool overlay(uint32_t recNo, uint8_t* record) const;
  // Whether the batch may wait while the pointer moves: rewrites wait for
  // any move; appended records reach the file at the move.
  bool waitsForMove() const { return empty() || !appended_; }
  // Whether a write of `recNo` may join the batch without writing it first.
  bool accepts(uint32_t recNo, bool appended) const;
  // Adds the write of `record` (the whole current record), of which bytes
  // [changedFrom, changedTo) changed since the file last had it (appended
  // records are held whole), or updates what is held for it.
  void put(uint32_t recNo, const uint8_t* record, bool appended, uint16_t changedFrom, uint16_t changedTo);
  // Whether the batch should be written now.
  bool full() const;

  // Writes everything held and empties the batch; false when a write
  // failed (the file error is recorded, as for any write).
  bool flush(io::File& file, RecordCache& cache);

 private:
  // The held bytes of one rewritten record: [begin, begin + length) of it,
  // at `at` in arena_.
  struct Piece {
    uint32_t recNo;
    uint32_t at;
    uint16_t begin;
    uint16_t length;
  };
  static constexpr size_t kAppendBytes = 64 * 1024;
  static constexpr size_t kRewriteBytes = 16 * 1024 * 1024;
  // Largest gap between two held pieces that one span writes over, and
  // the largest span.
  static constexpr size_t kGapBytes = 8 * 1024;
  static constexpr size_t kSpanBytes = 1024 * 1024;

  int appendedSlot(uint32_t recNo) const {
    return recNo >= first_ && recNo - first_ < count_ ? int(recNo - first_) : -1;
  }
  // Index of the piece of `recNo` in pieces_, or -1 (open addressing in slots_).
  int pieceOf(uint32_t recNo) const;
  size_t slotFor(uint32_t recNo) const;
  void growSlots();
  int64_t offsetOf(uint32_t recNo) const { return headerLength_ + int64_t(recNo - 1) * recordLength_; }
  int64_t startOf(const Piece& p) const { return offsetOf(p.recNo) + p.begin; }
  bool flushRewrites(io::File& file);
  // Writes the pieces order_[from, to) as one span of the file.
  bool writeSpan(io::File& file, size_t from, size_t to);

  // Appends: whole records first_ .. first_ + count_ - 1, one after another.
  // Rewrites: the pieces' bytes.
  std::vector<uint8_t> arena_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  bool appended_ = false;
  std::vector<Piece> pieces_;
  std::vector<uint32_t> slots_;  // piece index + 1, by hash of the record; 0 = free
  std::vector<uint32_t> order_;  // pieces by record number (scratch of a flush)
  std::vector<uint8_t> span_;    // a span's bytes (scratch of a flush)
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
};

}  // namespace rankfreq::table
