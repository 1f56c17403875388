/*
 * Buffers record writes in one byte arena and turns them into few file writes. A put either
 * extends a run of appended records or stores the changed bytes of a rewrite as a piece, found
 * again through a hash table over the pieces. Reads lay the held bytes over a record with overlay.
 * The caller asks accepts before a put and full to learn when to flush; flush writes the arena
 * out, copies it into the cache and empties the batch.
 */
#include "table/write_batch.h"

#include <algorithm>
#include <cstring>

namespace rankfreq::table {

// Held bytes are laid out by the old record length, so they are dropped here; flush first if they
// matter.
void WriteBatch::configure(uint16_t headerLength, uint16_t recordLength) {
  drop();
  headerLength_ = headerLength;
  recordLength_ = recordLength;
}

void WriteBatch::drop() {
  arena_ = {};
  count_ = 0;
  appended_ = false;
  pieces_ = {};
  slots_ = {};
  order_ = {};
  span_ = {};
}

size_t WriteBatch::slotFor(uint32_t recNo) const {
  // The mask needs a power-of-two table, which growSlots keeps (1024, 2048, ...). Probing ends
  // because at most half the slots are taken.
  const size_t mask = slots_.size() - 1;
  size_t i = (recNo * 2654435761u) & mask;
  while (slots_[i] != 0 && pieces_[slots_[i] - 1].recNo != recNo) i = (i + 1) & mask;
  return i;
}

int WriteBatch::pieceOf(uint32_t recNo) const {
  if (pieces_.empty()) return -1;  // the table of slots outlives its pieces
  const uint32_t v = slots_[slotFor(recNo)];
  return v == 0 ? -1 : int(v - 1);
}

void WriteBatch::growSlots() {
  slots_.assign(std::max<size_t>(1024, slots_.size() * 2), 0);
  for (size_t i = 0; i < pieces_.size(); ++i) slots_[slotFor(pieces_[i].recNo)] = uint32_t(i + 1);
}

bool WriteBatch::holdsWhole(uint32_t recNo) const {
  if (appended_) return appendedSlot(recNo) >= 0;
  const int p = pieceOf(recNo);
  return p >= 0 && pieces_[size_t(p)].begin == 0 && pieces_[size_t(p)].length == recordLength_;
}

// For a rewrite only the piece's bytes are copied, so `record` must already hold the file's bytes
// unless holdsWhole is true.
bool WriteBatch::overlay(uint32_t recNo, uint8_t* record) const {
  if (appended_) {
    const int slot = appendedSlot(recNo);
    if (slot < 0) return false;
    std::memcpy(record, arena_.data() + size_t(slot) * recordLength_, recordLength_);
    return true;
  }
  const int p = pieceOf(recNo);
  if (p < 0) return false;
  const Piece& piece = pieces_[size_t(p)];
  std::memcpy(record + piece.begin, arena_.data() + piece.at, piece.length);
  return true;
}

bool WriteBatch::accepts(uint32_t recNo, bool appended) const {
  if (empty() || holds(recNo)) return true;
  if (appended != appended_) return false;
  // Appends must stay one unbroken run: with first_ 101 and count_ 3, only record 104 can extend
  // it.
  return !appended || recNo == first_ + count_;
}

void WriteBatch::put(uint32_t recNo, const uint8_t* record, bool appended, uint16_t changedFrom, uint16_t changedTo) {
  if (empty()) {
    appended_ = appended;
    first_ = recNo;
  }
  // The batch's kind decides, not the argument: rewriting a record that is still held as an append
  // updates it in place.
  if (appended_) {
    int slot = appendedSlot(recNo);
    if (slot < 0) {
      slot = int(count_++);
      arena_.resize(size_t(count_) * recordLength_);
    }
    std::memcpy(arena_.data() + size_t(slot) * recordLength_, record, recordLength_);
    return;
  }
  uint16_t from = changedFrom, to = changedTo;
  if (from >= to || to > recordLength_) from = 0, to = recordLength_;  // nothing known: all of it
  if (const int p = pieceOf(recNo); p >= 0) {
    Piece& piece = pieces_[size_t(p)];
    if (from >= piece.begin && to <= piece.begin + piece.length) {
      std::memcpy(arena_.data() + piece.at + (from - piece.begin), record + from, size_t(to - from));
      return;
    }
    // The held bytes grow to cover both changes; the old copy stays unused.
    from = std::min(from, piece.begin);
    // Held [10, 14) and a change of [20, 25) become [10, 25), copied afresh from `record`, which
    // is why it must be the whole current record.
    to = std::max<uint16_t>(to, uint16_t(piece.begin + piece.length));
    piece = {recNo, uint32_t(arena_.size()), from, uint16_t(to - from)};
    arena_.insert(arena_.end(), record + from, record + to);
    return;
  }
  if (arena_.capacity() == 0) arena_.reserve(kRewriteBytes);
  // The 513th piece doubles a table of 1024. Growing comes before the push, since growSlots enters
  // every piece already in pieces_.
  if ((pieces_.size() + 1) * 2 > slots_.size()) growSlots();
  pieces_.push_back({recNo, uint32_t(arena_.size()), from, uint16_t(to - from)});
  arena_.insert(arena_.end(), record + from, record + to);
  slots_[slotFor(recNo)] = uint32_t(pieces_.size());
}

bool WriteBatch::full() const {
  if (appended_) return size_t(count_) * recordLength_ >= kAppendBytes;
  return arena_.size() + pieces_.size() * sizeof(Piece) + slots_.size() * sizeof(uint32_t) >= kRewriteBytes;
}

bool WriteBatch::flush(io::File& file, RecordCache& cache) {
  if (empty()) return true;
  bool ok;
  if (appended_) {
    const size_t bytes = size_t(count_) * recordLength_;
    ok = file.writeAt(arena_.data(), bytes, offsetOf(first_)) == int64_t(bytes);
    // The cache copies from arena_, so this must precede the clear below. The batch is emptied
    // even if the write failed; first_ keeps its value.
    for (uint32_t i = 0; i < count_; ++i) cache.store(first_ + i, arena_.data() + size_t(i) * recordLength_);
    count_ = 0;
  } else {
    ok = flushRewrites(file);
    for (const Piece& p : pieces_) cache.patch(p.recNo, p.begin, arena_.data() + p.at, p.length);
    pieces_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
  }
  arena_.clear();
  return ok;
}

bool WriteBatch::flushRewrites(io::File& file) {
  order_.resize(pieces_.size());
  for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // Sorting indices leaves pieces_ in place, so the positions kept in slots_ stay right.
  std::sort(order_.begin(), order_.end(),
            [this](uint32_t a, uint32_t b) { return pieces_[a].recNo < pieces_[b].recNo; });
  for (size_t from = 0; from < order_.size();) {
    const int64_t start = startOf(pieces_[order_[from]]);
    size_t to = from + 1;
    for (int64_t end = start + pieces_[order_[from]].length; to < order_.size(); ++to) {
      const Piece& next = pieces_[order_[to]];
      const int64_t nextEnd = startOf(next) + next.length;
      // With 100-byte records and the same 4 bytes held in each, a piece in record 82 can follow
      // one in record 1 (gap 8096), but one in record 83 cannot (8196 is over 8192).
      if (startOf(next) - end > int64_t(kGapBytes) || nextEnd - start > int64_t(kSpanBytes)) break;
      end = nextEnd;
    }
    if (!writeSpan(file, from, to)) return false;
    from = to;
  }
  return true;
}

bool WriteBatch::writeSpan(io::File& file, size_t from, size_t to) {
  const Piece& first = pieces_[order_[from]];
  // A single piece goes straight from the arena, which also ends the recursion of the piecewise
  // fallback below.
  if (to - from == 1) return file.writeAt(arena_.data() + first.at, first.length, startOf(first)) == first.length;
  const Piece& last = pieces_[order_[to - 1]];
  const int64_t start = startOf(first);
  const size_t bytes = size_t(startOf(last) + last.length - start);
  span_.resize(bytes);
  // The bytes between the pieces come from the file; a span the file cannot
  // supply whole is written piece by piece instead.
  size_t held = 0;
  for (size_t i = from; i < to; ++i) held += pieces_[order_[i]].length;
  // Pieces never overlap, so held == bytes means there are no gaps and the read is skipped.
  // Otherwise the read must come before the pieces are copied in, or it would overwrite them.
  if (held != bytes && file.readAt(span_.data(), bytes, start) != int64_t(bytes)) {
    for (size_t i = from; i < to; ++i)
      if (!writeSpan(file, i, i + 1)) return false;
    return true;
  }
  for (size_t i = from; i < to; ++i) {
    const Piece& p = pieces_[order_[i]];
    std::memcpy(span_.data() + (startOf(p) - start), arena_.data() + p.at, p.length);
  }
  return file.writeAt(span_.data(), bytes, start) == int64_t(bytes);
}

}  // namespace rankfreq::table
