#include "table/write_batch.h"

#include <cstring>

namespace rankfreq::table {

void WriteBatch::configure(uint16_t headerLength, uint16_t recordLength) {
  drop();
  headerLength_ = headerLength;
  recordLength_ = recordLength;
}

void WriteBatch::drop() {
  count_ = 0;
  bytes_.clear();
  bytes_.shrink_to_fit();
  appended_ = false;
}

bool WriteBatch::accepts(uint32_t recNo, bool appended) const {
  return count_ == 0 || holds(recNo) || (appended == appended_ && recNo == first_ + count_);
}

void WriteBatch::put(uint32_t recNo, const uint8_t* bytes, bool appended) {
  if (uint8_t* held = find(recNo)) {
    std::memcpy(held, bytes, recordLength_);
    return;
  }
  if (count_ == 0) {
    first_ = recNo;
    appended_ = appended;
  }
  ++count_;
  bytes_.resize(size_t(count_) * recordLength_);
  std::memcpy(bytes_.data() + size_t(count_ - 1) * recordLength_, bytes, recordLength_);
}

bool WriteBatch::full() const { return size_t(count_) * recordLength_ >= kRunBytes; }

bool WriteBatch::flush(File& file, RecordCache& cache) {
  if (count_ == 0) return true;
  const size_t bytes = size_t(count_) * recordLength_;
  const bool ok =
      file.writeAt(bytes_.data(), bytes, headerLength_ + int64_t(first_ - 1) * recordLength_) == int64_t(bytes);
  for (uint32_t i = 0; i < count_; ++i) cache.store(first_ + i, bytes_.data() + size_t(i) * recordLength_);
  count_ = 0;
  return ok;
}

}  // namespace rankfreq::table
