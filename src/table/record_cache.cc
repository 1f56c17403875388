#include "table/record_cache.h"

#include <algorithm>
#include <cstring>

#include "table/batch_io.h"

namespace rankfreq::table {

void RecordCache::configure(uint16_t headerLength, uint16_t recordLength, bool enabled) {
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  enabled_ = enabled && recordLength > 0;
  invalidate();
}

void RecordCache::invalidate() {
  for (Window& w : windows_) {
    w.first = 0;
    w.count = 0;
  }
  lastRecord_ = 0;
  prefetchedRecords_.clear();
  nextPrefetched_ = 0;
}

const RecordCache::Window* RecordCache::find(uint32_t recNo) const {
  for (const Window& w : windows_)
    if (w.first != 0 && recNo >= w.first && recNo - w.first < w.count) return &w;
  return nullptr;
}

int RecordCache::prefetched(uint32_t recNo) const {
  const size_t n = prefetchedRecords_.size();
  if (nextPrefetched_ < n && prefetchedRecords_[nextPrefetched_] == recNo) return int(nextPrefetched_);
  for (size_t i = 0; i < n; ++i)
    if (prefetchedRecords_[i] == recNo) return int(i);
  return -1;
}

bool RecordCache::holds(uint32_t recNo) const { return enabled_ && (find(recNo) != nullptr || prefetched(recNo) >= 0); }

size_t RecordCache::prefetchCapacity() const {
  if (!enabled_ || BatchIo::instance() == nullptr) return 0;
  return std::max<size_t>(1, std::min(kPrefetchRecords, kPrefetchBytes / recordLength_));
}

void RecordCache::prefetch(File& file, const uint32_t* recNos, size_t count) {
  const size_t capacity = prefetchCapacity();
  if (capacity == 0) return;
  prefetchedRecords_.clear();
  nextPrefetched_ = 0;
  for (size_t i = 0; i < count && prefetchedRecords_.size() < capacity; ++i)
    if (recNos[i] != 0 && find(recNos[i]) == nullptr) prefetchedRecords_.push_back(recNos[i]);
  const size_t records = prefetchedRecords_.size();
  prefetchedBytes_.resize(records * recordLength_);
  requests_.resize(records);
  for (size_t slot = 0; slot < records; ++slot) {
    BatchIo::Request& r = requests_[slot];
    r.fd = file.descriptor();
    r.data = prefetchedBytes_.data() + slot * recordLength_;
    r.length = recordLength_;
    r.offset = headerLength_ + static_cast<int64_t>(prefetchedRecords_[slot] - 1) * recordLength_;
  }
  if (!BatchIo::instance()->read(requests_.data(), records)) {
    prefetchedRecords_.clear();
    return;
  }
  // A record not read whole (past the end, an error) is read the usual way,
  // which reports what went wrong.
  for (size_t slot = 0; slot < records; ++slot)
    if (requests_[slot].result != recordLength_) prefetchedRecords_[slot] = 0;
}

int64_t RecordCache::load(File& file, uint32_t recNo, uint8_t* out) {
  const int64_t offset = headerLength_ + static_cast<int64_t>(recNo - 1) * recordLength_;
  if (!enabled_) return file.readAt(out, recordLength_, offset);

  Window* w = find(recNo);
  if (w == nullptr) {
    if (int slot = prefetched(recNo); slot >= 0) {
      nextPrefetched_ = size_t(slot) + 1;
      lastRecord_ = recNo;
      std::memcpy(out, prefetchedBytes_.data() + size_t(slot) * recordLength_, recordLength_);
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

void RecordCache::store(uint32_t recNo, const uint8_t* bytes) {
  if (!enabled_) return;
  if (Window* w = find(recNo))
    std::memcpy(w->bytes.data() + static_cast<size_t>(recNo - w->first) * recordLength_, bytes, recordLength_);
  if (int slot = prefetched(recNo); slot >= 0)
    std::memcpy(prefetchedBytes_.data() + size_t(slot) * recordLength_, bytes, recordLength_);
}

}  // namespace rankfreq::table
