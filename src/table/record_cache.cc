#include "table/record_cache.h"

#include <algorithm>
#include <cstring>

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
}

RecordCache::Window* RecordCache::find(uint32_t recNo) {
  for (Window& w : windows_)
    if (w.first != 0 && recNo >= w.first && recNo - w.first < w.count) return &w;
  return nullptr;
}

int64_t RecordCache::load(File& file, uint32_t recNo, uint8_t* out) {
  const int64_t offset = headerLength_ + static_cast<int64_t>(recNo - 1) * recordLength_;
  if (!enabled_) return file.readAt(out, recordLength_, offset);

  Window* w = find(recNo);
  if (w == nullptr) {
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
    int64_t got = file.readAt(w->bytes.data(), w->bytes.size(),
                              headerLength_ + static_cast<int64_t>(first - 1) * recordLength_);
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
}

}  // namespace rankfreq::table
