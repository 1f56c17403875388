// The type-ahead buffer: a ring of key codes between the key reader and
// INKEY.  One slot always stays free, so a ring of capacity n holds n - 1
// codes; a code put into a full ring is lost.  A mouse-move code is not put
// again while the previous put was also a mouse move and the ring is not empty.
#pragma once

#include <vector>

namespace rankfreq::console {

class TypeAheadBuffer {
 public:
  // Capacity for a TYPEAHEAD setting value: max(50, n), where 1..15 count as
  // 16 and values above 4096 as 4096.
  static int capacityFor(int typeAheadSetting);

  explicit TypeAheadBuffer(int typeAheadSetting = 50) { resize(typeAheadSetting); }
  // Empties the ring and sizes it for a new setting value.
  void resize(int typeAheadSetting);
  void clear() { head_ = tail_ = 0; }

  // Returns whether the code was stored.
  bool put(int code);
  bool empty() const { return head_ == tail_; }
  int size() const;
  int capacity() const { return static_cast<int>(slots_.size()); }
  // The code at the head without taking it, 0 when empty.
  int peek() const { return empty() ? 0 : slots_[head_]; }
  // Takes the code at the head, 0 when empty.
  int take();
  int lastPut() const { return lastPut_; }

 private:
  std::vector<int> slots_;
  int head_ = 0, tail_ = 0;
  int lastPut_ = 0;
};

}  // namespace rankfreq::console
