#include "table/record_cache.h"

#include <algorithm>
#include <cstring>

#include "io/batch_io.h"
#include "io/test_settings.h"

namespace rankfreq::table {

void RecordCache::configure(uint16_t headerLength, uint16_t recordLength, bool enabled) {
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  enabled_ = enabled && recordLength > 0;
  invalidate();
}

void RecordCache::invalidate() {
  for (Batch& b : ahead_) {
    settle(b);
    b.records.clear();
  }
  for (Window& w : windows_) {
    w.first = 0;
    w.count = 0;
  }
  lastRecord_ = 0;
  current_.records.clear();
  nextPrefetched_ = 0;
}

const RecordCache::Window* RecordCache::find(uint32_t recNo) const {
  for (const Window& w : windows_)
    if (w.first != 0 && recNo >= w.first && recNo - w.first < w.count) return &w;
  return nullptr;
}

int RecordCache::prefetched(uint32_t recNo) const {
  const std::vector<uint32_t>& records = current_.records;
  const size_t n = records.size();
  if (nextPrefetched_ < n && records[nextPrefetched_] == recNo) return int(nextPrefetched_);
  // The record the walk took last: the one a write right after it changes.
  if (nextPrefetched_ > 0 && nextPrefetched_ <= n && records[nextPrefetched_ - 1] == recNo)
    return int(nextPrefetched_ - 1);
  if (!current_.mayHold(recNo)) return -1;
  for (size_t i = 0; i < n; ++i)
    if (records[i] == recNo) return int(i);
  return -1;
}

bool RecordCache::holds(uint32_t recNo) const { return enabled_ && (find(recNo) != nullptr || prefetched(recNo) >= 0); }

size_t RecordCache::prefetchCapacity() const {
  if (!enabled_ || io::BatchIo::instance() == nullptr) return 0;
  return (1 + kBatchesAhead) * std::max<size_t>(1, std::min(kPrefetchRecords, kPrefetchBytes / recordLength_));
}

size_t RecordCache::pick(const uint32_t* recNos, size_t from, size_t count, size_t limit,
                         std::vector<uint32_t>& out) const {
  size_t i = from;
  for (; i < count && out.size() < limit; ++i)
    if (recNos[i] != 0 && find(recNos[i]) == nullptr) out.push_back(recNos[i]);
  return i;
}

bool RecordCache::prepare(io::File& file, Batch& batch) {
  const size_t records = batch.records.size();
  batch.bytes.resize(records * recordLength_);
  batch.requests.resize(records);
  batch.named.fill(0);
  for (size_t slot = 0; slot < records; ++slot) {
    batch.name(batch.records[slot]);
    io::BatchIo::Request& r = batch.requests[slot];
    r.fd = file.descriptor();
    r.data = batch.bytes.data() + slot * recordLength_;
    r.length = recordLength_;
    r.offset = headerLength_ + static_cast<int64_t>(batch.records[slot] - 1) * recordLength_;
  }
  return records > 0;
}

void RecordCache::settle(Batch& batch) {
  if (!batch.underWay) return;
  batch.underWay = false;
  io::BatchIo* batches = io::BatchIo::instance();
  if (batches == nullptr || !batches->await(batch.requests.data(), batch.records.size())) batch.records.clear();
}

void RecordCache::dropUnread(Batch& batch) {
  // A record not read whole (past the end, an error) is read the usual way,
  // which reports what went wrong.
  for (size_t slot = 0; slot < batch.records.size(); ++slot)
    if (batch.requests[slot].result != batch.requests[slot].length) batch.records[slot] = 0;
}

void RecordCache::prefetch(io::File& file, const uint32_t* recNos, size_t count) {
  const size_t perBatch = prefetchBatch();
  if (perBatch == 0) return;
  adaptOwnShare(perBatch);
  settle(ahead_[0]);
  wanted_.clear();
  size_t next = pick(recNos, 0, count, perBatch, wanted_);
  nextPrefetched_ = 0;
  if (!wanted_.empty() && ahead_[0].records == wanted_) {
    // The first batch ahead becomes the prefetch set; the others move up,
    // and the old set's buffers go last, to be named anew.
    std::swap(current_, ahead_[0]);
    std::rotate(ahead_.begin(), ahead_.begin() + 1, ahead_.end());
  } else {
    current_.records = wanted_;
    if (prepare(file, current_) && !io::BatchIo::instance()->read(current_.requests.data(), current_.records.size()))
      current_.records.clear();
  }
  dropUnread(current_);
  // A batch ahead that names the records that follow goes on; any other is
  // named anew (once no read into it is under way) and handed over.
  for (Batch& b : ahead_) {
    wanted_.clear();
    next = pick(recNos, next, count, perBatch, wanted_);
    if (!wanted_.empty() && b.records == wanted_) continue;
    settle(b);
    b.records = wanted_;
    if (prepare(file, b)) start(b);
  }
}

void RecordCache::adaptOwnShare(size_t perBatch) {
  if (const int fixedShare = io::testSettings().recordCacheOwnShare; fixedShare >= 0) {
    ownShare_ = std::min(size_t(fixedShare), perBatch);
    return;
  }
  io::BatchIo* batches = io::BatchIo::instance();
  Batch& next = ahead_[0];
  Batch& last = ahead_.back();
  if (!next.underWay || batches == nullptr || !batches->hasOwnThread()) return;
  // The walk would wait for the batch it is about to take: it reads more
  // itself. The kernel's thread has read even the last batch ahead: it
  // would idle, so the walk reads less. In between both are busy.
  if (!batches->completed(next.requests.data(), next.records.size()))
    ownShare_ = std::min(perBatch, ownShare_ + kOwnShareStep);
  else if (!last.underWay || batches->completed(last.requests.data(), last.records.size()))
    ownShare_ -= std::min(ownShare_, kOwnShareStep);
}

void RecordCache::start(Batch& batch) {
  io::BatchIo* batches = io::BatchIo::instance();
  const size_t count = batch.records.size();
  const size_t own = std::min(ownShare_, count);  // none unless the kernel's thread fell behind
  if (batches == nullptr || !batches->startReads(batch.requests.data(), count - own)) {
    batch.records.clear();
    return;
  }
  // Under way even if reading the share here failed: the kernel's thread
  // may still be writing into the batch. Records not read whole are dropped
  // when the batch is taken (dropUnread).
  batch.underWay = true;
  batches->readOnThisThread(batch.requests.data() + (count - own), own);
}

int64_t RecordCache::load(io::File& file, uint32_t recNo, uint8_t* out) {
  const int64_t offset = headerLength_ + static_cast<int64_t>(recNo - 1) * recordLength_;
  if (!enabled_) return file.readAt(out, recordLength_, offset);

  Window* w = find(recNo);
  if (w == nullptr) {
    if (int slot = prefetched(recNo); slot >= 0) {
      nextPrefetched_ = size_t(slot) + 1;
      lastRecord_ = recNo;
      std::memcpy(out, current_.bytes.data() + size_t(slot) * recordLength_, recordLength_);
      return recordLength_;
    }
    // Window shape by access pattern: forwards from here, backwards ending
    // here, or the unrelated record alone.
    uint32_t perSequential = std::max<uint32_t>(1, kSequentialBytes / recordLength_);
    uint32_t first = recNo;
    uint32_t count = 1;
    if (lastRecord_ != 0 && recNo == lastRecord_ + 1) {
      first = recNo;
      count = perSequential;
    } else if (lastRecord_ != 0 && recNo + 1 == lastRecord_) {
      count = std::min(perSequential, recNo);
      first = recNo - count + 1;
    }
    w = &windows_[nextVictim_];
    nextVictim_ = (nextVictim_ + 1) % kWindows;
    w->first = 0;
    w->bytes.resize(static_cast<size_t>(count) * recordLength_);
    int64_t got =
        file.readAt(w->bytes.data(), w->bytes.size(), headerLength_ + static_cast<int64_t>(first - 1) * recordLength_);
    if (got < 0) return -1;
    w->count = static_cast<uint32_t>(got / recordLength_);
    if (w->count == 0 || recNo - first >= w->count) {
      // The record is not (completely) in the file: report what is there.
      return file.readAt(out, recordLength_, offset);
    }
    w->first = first;
  }
  lastRecord_ = recNo;
  std::memcpy(out, w->bytes.data() + static_cast<size_t>(recNo - w->first) * recordLength_, recordLength_);
  return recordLength_;
}

void RecordCache::patch(uint32_t recNo, uint16_t offset, const uint8_t* bytes, uint16_t length) {
  if (!enabled_) return;
  if (Window* w = find(recNo))
    std::memcpy(w->bytes.data() + static_cast<size_t>(recNo - w->first) * recordLength_ + offset, bytes, length);
  if (int slot = prefetched(recNo); slot >= 0)
    std::memcpy(current_.bytes.data() + size_t(slot) * recordLength_ + offset, bytes, length);
  for (Batch& b : ahead_) {
    if (!b.mayHold(recNo)) continue;
    const size_t slot = size_t(std::find(b.records.begin(), b.records.end(), recNo) - b.records.begin());
    if (slot == b.records.size()) continue;
    settle(b);  // the kernel may still be writing the slot
    if (slot < b.records.size()) std::memcpy(b.bytes.data() + slot * recordLength_ + offset, bytes, length);
  }
}

}  // namespace rankfreq::table
