// Distinct references counted by fingerprint: the year and a 112-bit hash
// of the upper-cased text stand for the reference. Two different references
// of one year share one with a chance of about n^2 / 2^113 for n distinct
// references (below 1e-16 for a billion), far below that of a memory fault,
// so the counts are exact in practice. referenceFingerprint() gives all 128
// bits; the set keeps 112 of them beside the year.
//
// FingerprintSet grows up to a fixed budget (16 MiB); when it is full at
// that size its owner empties it (drain) into storage of its own and it
// starts afresh, so memory stays bounded whatever the number of distinct
// references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace rankfreq::analysis {

struct Fingerprint {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const Fingerprint&) const = default;
};

// The fingerprint of (year, text with a-z read as A-Z).
Fingerprint referenceFingerprint(int year, std::string_view text);

namespace detail {
// Memory for a set's slots. From 2 MiB on it is aligned to 2 MiB and the
// system is asked to back it with large pages where it can: the slots are
// reached at random, and with small pages nearly every look-up would also
// miss the address cache.
void* allocateSlots(size_t bytes);
void freeSlots(void* memory, size_t bytes);

template <typename T>
struct SlotAllocator {
  using value_type = T;
  SlotAllocator() = default;
  template <typename U>
  SlotAllocator(const SlotAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(allocateSlots(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { freeSlots(p, n * sizeof(T)); }
  bool operator==(const SlotAllocator&) const = default;
};
}  // namespace detail

class FingerprintSet {
 public:
  // A set of at most `largestSlots` slots of 16 bytes (rounded up to a
  // power of two; 0: the default, 16 MiB). The testing override wins.
  explicit FingerprintSet(size_t largestSlots = 0);
  // Adds (year, fingerprint); true when it was not in the set.
  bool insert(int year, const Fingerprint& fingerprint);
  // A hint, nothing else: fetches the slot where insert(year, fingerprint)
  // starts looking into the cache, so that a caller can ask for several
  // slots before it inserts and the misses overlap.
  void prefetch(const Fingerprint& fingerprint) const {
    __builtin_prefetch(slots_.data() + (size_t(fingerprint.low) & mask_));
  }
  // Grows the set now, as far as its largest size allows, so that it takes
  // `entries` entries without growing.
  void reserve(size_t entries);
  // Three quarters of the slots are taken at the largest size: time to
  // empty the set.
  bool full() const { return size_ >= limit_ && slots_.size() >= maxSlots_; }
  size_t size() const { return size_; }
  // The entries the set takes before it is full().
  size_t capacity() const { return maxSlots_ / 4 * 3; }
  // Calls visit(year, fingerprint) on every entry (the fingerprint's top 16
  // bits cleared), then empties the set.
  template <typename Visit>
  void drain(Visit&& visit) {
    for (Slot& slot : slots_) {
      if (slot.high == 0) continue;
      visit(int(slot.high >> 48), Fingerprint{slot.high & kLow48, slot.low});
      slot = Slot{};
    }
    size_ = 0;
  }

 private:
  static constexpr uint64_t kLow48 = (uint64_t(1) << 48) - 1;
  // high: the year in the top 16 bits (never 0 for an entry), then 48 bits
  // of the fingerprint; low: 64 more.
  struct Slot {
    uint64_t high = 0;
    uint64_t low = 0;
  };
  void grow();

  std::vector<Slot, detail::SlotAllocator<Slot>> slots_;
  size_t maxSlots_ = 0;
  size_t mask_ = 0;
  size_t size_ = 0;
  size_t limit_ = 0;
};

}  // namespace rankfreq::analysis
