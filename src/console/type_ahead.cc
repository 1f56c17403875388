/*
 * Carries key codes through a ring: put writes at tail_, take reads at head_, and both indexes
 * wrap at the capacity resize chose.
 */
#include "console/type_ahead.h"

#include <algorithm>

#include "console/key_codes.h"

namespace rankfreq::console {

int TypeAheadBuffer::capacityFor(int typeAheadSetting) {
  int n = typeAheadSetting;
  if (n < 0) n = 0;
  if (n >= 1 && n <= 15) n = 16;
  if (n > 4096) n = 4096;
  return std::max(50, n);
}

void TypeAheadBuffer::resize(int typeAheadSetting) {
  slots_.assign(static_cast<std::size_t>(capacityFor(typeAheadSetting)), 0);
  head_ = tail_ = 0;
}

int TypeAheadBuffer::size() const {
  const int n = capacity();
  // Adding n keeps the remainder from going negative after a wrap: capacity 50, head_ 48 and tail_
  // 3 give 5.
  return (tail_ - head_ + n) % n;
}

bool TypeAheadBuffer::put(int code) {
  // lastPut_ survives take and clear, so the empty test admits a new move once the ring has
  // drained.
  if (code == key::MouseMove && lastPut_ == key::MouseMove && !empty()) return false;
  lastPut_ = code;
  const int next = (tail_ + 1) % capacity();
  slots_[static_cast<std::size_t>(tail_)] = code;
  if (next == head_) return false;  // full: the code stays in the free slot, overwritten next
  tail_ = next;
  return true;
}

int TypeAheadBuffer::take() {
  if (empty()) return 0;
  const int code = slots_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % capacity();
  return code;
}

}  // namespace rankfreq::console
