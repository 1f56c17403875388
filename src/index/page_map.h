// The page cache's map from a page reference to the buffer holding it.
//
// Open addressing with linear probing over a power-of-two table, kept at
// most half full; a removal shifts the entries behind it back, so a probe
// ends at the first empty slot. A lookup runs for every page a walk touches,
// so it costs one multiplication and, mostly, one slot. Reference 0 never
// names a cached page and marks an empty slot.
#pragma once

#include <cstdint>
#include <vector>

namespace rankfreq::index {

class CachedPage;

class PageMap {
 public:
  CachedPage* find(uint32_t ref) const {
    if (slots_.empty() || ref == 0) return nullptr;
    for (size_t i = home(ref);; i = (i + 1) & mask()) {
      if (slots_[i].ref == ref) return slots_[i].page;
      if (slots_[i].ref == 0) return nullptr;
    }
  }
  bool contains(uint32_t ref) const { return find(ref) != nullptr; }

  // Maps `ref` to `page`, replacing any earlier mapping (0 maps nothing).
  void put(uint32_t ref, CachedPage* page) {
    if (ref == 0) return;
    if ((size_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(ref);
    while (slots_[i].ref != 0 && slots_[i].ref != ref) i = (i + 1) & mask();
    if (slots_[i].ref == 0) ++size_;
    slots_[i] = {ref, page};
  }

  void erase(uint32_t ref) {
    if (slots_.empty() || ref == 0) return;
    size_t i = home(ref);
    while (slots_[i].ref != ref) {
      if (slots_[i].ref == 0) return;
      i = (i + 1) & mask();
    }
    // Entries after the hole that could sit in it move back into it.
    for (size_t j = (i + 1) & mask(); slots_[j].ref != 0; j = (j + 1) & mask()) {
      const size_t h = home(slots_[j].ref);
      const bool reachable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
      if (reachable) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --size_;
  }

  void clear() {
    slots_.assign(slots_.size(), {});
    size_ = 0;
  }

 private:
  struct Slot {
    uint32_t ref = 0;
    CachedPage* page = nullptr;
  };
  size_t mask() const { return slots_.size() - 1; }
  // The high bits of a multiplicative hash: references are often multiples
  // of the page size, whose low bits say nothing.
  size_t home(uint32_t ref) const { return size_t((uint64_t(ref) * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, {});
    shift_ = 64;
    for (size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
    size_ = 0;
    for (const Slot& s : old)
      if (s.ref != 0) put(s.ref, s.page);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  int shift_ = 64;  // 64 - log2(slots)
};

}  // namespace rankfreq::index
