#include "table/write_batch.h"

#include <algorithm>
#include <cstring>

namespace rankfreq::table {

void WriteBatch::configure(uint16_t headerLength, uint16_t recordLength) {
  drop();
  headerLength_ = headerLength;
  recordLength_ = recordLength;
}

void WriteBatch::drop() {
  records_.clear();
  slots_.clear();
  bytes_.clear();
  bytes_.shrink_to_fit();
  span_.clear();
  span_.shrink_to_fit();
  appended_ = false;
}

int WriteBatch::slotOf(uint32_t recNo) const {
  if (records_.empty()) return -1;
  if (appended_) return recNo >= first_ && recNo - first_ < records_.size() ? int(recNo - first_) : -1;
  const auto it = slots_.find(recNo);
  return it == slots_.end() ? -1 : int(it->second);
}

bool WriteBatch::accepts(uint32_t recNo, bool appended) const {
  if (records_.empty() || holds(recNo)) return true;
  if (appended != appended_) return false;
  return !appended || recNo == first_ + records_.size();
}

void WriteBatch::put(uint32_t recNo, const uint8_t* bytes, bool appended) {
  if (uint8_t* held = find(recNo)) {
    std::memcpy(held, bytes, recordLength_);
    return;
  }
  if (records_.empty()) {
    first_ = recNo;
    appended_ = appended;
  }
  const uint32_t slot = uint32_t(records_.size());
  records_.push_back(recNo);
  if (!appended_) {
    slots_.emplace(recNo, slot);
    first_ = std::min(first_, recNo);
  }
  bytes_.resize(size_t(slot + 1) * recordLength_);
  std::memcpy(bytes_.data() + size_t(slot) * recordLength_, bytes, recordLength_);
}

bool WriteBatch::full() const { return records_.size() * recordLength_ >= (appended_ ? kAppendBytes : kRewriteBytes); }

bool WriteBatch::flush(File& file, RecordCache& cache) {
  if (records_.empty()) return true;
  bool ok;
  if (appended_) {
    const size_t bytes = records_.size() * recordLength_;
    ok = file.writeAt(bytes_.data(), bytes, offsetOf(first_)) == int64_t(bytes);
  } else {
    ok = flushRewrites(file);
  }
  for (size_t i = 0; i < records_.size(); ++i) cache.store(records_[i], bytes_.data() + i * recordLength_);
  records_.clear();
  slots_.clear();
  return ok;
}

bool WriteBatch::flushRewrites(File& file) {
  order_.resize(records_.size());
  for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return records_[a] < records_[b]; });
  const uint32_t maxGap = uint32_t(kGapBytes / recordLength_);
  const uint32_t maxSpan = std::max<uint32_t>(1, uint32_t(kSpanBytes / recordLength_));
  for (size_t from = 0; from < order_.size();) {
    const uint32_t first = records_[order_[from]];
    size_t to = from + 1;
    while (to < order_.size()) {
      const uint32_t next = records_[order_[to]];
      if (next - records_[order_[to - 1]] - 1 > maxGap || next - first >= maxSpan) break;
      ++to;
    }
    if (!writeSpan(file, from, to)) return false;
    from = to;
  }
  return true;
}

bool WriteBatch::writeSpan(File& file, size_t from, size_t to) {
  const uint32_t first = records_[order_[from]];
  const uint32_t last = records_[order_[to - 1]];
  const size_t bytes = size_t(last - first + 1) * recordLength_;
  const uint8_t* held = bytes_.data() + size_t(order_[from]) * recordLength_;
  if (to - from == 1) return file.writeAt(held, recordLength_, offsetOf(first)) == int64_t(recordLength_);
  span_.resize(bytes);
  // With gaps, the records between come from the file; a span the file
  // cannot supply whole is written record by record instead.
  if (last - first + 1 != to - from && file.readAt(span_.data(), bytes, offsetOf(first)) != int64_t(bytes)) {
    for (size_t i = from; i < to; ++i)
      if (!writeSpan(file, i, i + 1)) return false;
    return true;
  }
  for (size_t i = from; i < to; ++i)
    std::memcpy(span_.data() + size_t(records_[order_[i]] - first) * recordLength_,
                bytes_.data() + size_t(order_[i]) * recordLength_, recordLength_);
  return file.writeAt(span_.data(), bytes, offsetOf(first)) == int64_t(bytes);
}

}  // namespace rankfreq::table
