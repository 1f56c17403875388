#include "analysis/fingerprint.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>

#include "analysis/reference_text.h"
#include "io/test_settings.h"
#include "runtime/coding.h"

namespace rankfreq::analysis {

namespace {

// At most 2^20 slots of 16 bytes: 16 MiB, room for 786,432 references at a
// time.
constexpr size_t kSlots = size_t(1) << 20;

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

}  // namespace

namespace detail {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void* allocateSlots(size_t bytes) {
  void* memory = nullptr;
  if (bytes >= kLargePage) {
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    memory = std::aligned_alloc(kLargePage, rounded);
#ifdef MADV_HUGEPAGE
    if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: failing is fine
#endif
  } else {
    memory = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void freeSlots(void* memory, size_t) { std::free(memory); }

}  // namespace detail

namespace {

// One step of a 128-bit multiply-rotate hash: the two words of 16 bytes,
// one into each lane, and each lane adds in the other, so that every byte
// reaches both halves.
inline void hashStep(uint64_t& h1, uint64_t& h2, uint64_t word1, uint64_t word2) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  uint64_t k1 = word1 * c1;
  k1 = rotate(k1, 31) * c2;
  h1 ^= k1;
  h1 = rotate(h1, 27) + h2;
  h1 = h1 * 5 + 0x52dce729;
  uint64_t k2 = word2 * c2;
  k2 = rotate(k2, 33) * c1;
  h2 ^= k2;
  h2 = rotate(h2, 31) + h1;
  h2 = h2 * 5 + 0x38495ab5;
}

}  // namespace

Fingerprint referenceFingerprint(int year, std::string_view text) {
  // Two pairs of lanes, each pair a 128-bit hash with its own start: of
  // every 32 bytes of the upper-cased text the first 16 go to pair a, the
  // other 16 to pair b. The pairs do not wait for each other, so the
  // processor runs them side by side. A change within one pair's bytes
  // leaves the other pair as it was, and the two are joined so that such a
  // change always shows (each pair's state is kept whole, the other's folded
  // in by xor with a bijection of it): the result is as strong as one pair
  // over all bytes. Words are read little-endian, so the fingerprint is the
  // same on every host.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  const uint64_t y = uint64_t(year);
  uint64_t a1 = 0x9e3779b97f4a7c15ull ^ (y << 32) ^ size;
  uint64_t a2 = 0xc2b2ae3d27d4eb4full ^ (y << 16) ^ (uint64_t(size) << 40);
  uint64_t b1 = 0x165667b19e3779f9ull ^ (y << 24) ^ (uint64_t(size) << 8);
  uint64_t b2 = 0x27d4eb2f165667c5ull ^ (y << 40) ^ (uint64_t(size) << 20);
  size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    uint64_t w1, w2, w3, w4;
    referenceUpper16(bytes + at, w1, w2);
    referenceUpper16(bytes + at + 16, w3, w4);
    hashStep(a1, a2, w1, w2);
    hashStep(b1, b2, w3, w4);
  }
  if (at < size) {
    // The last 1 to 31 bytes, padded with zero bytes; the length, mixed in
    // at both ends, keeps "A" and "A\0" apart. No word is read past the
    // text.
    const size_t left = size - at;
    uint64_t words[4] = {};
    for (size_t i = 0; at < size; ++i, at += 8) {
      const size_t n = size - at;
      if (n >= 8) words[i] = runtime::readLe64(bytes + at);
      // The last n bytes as the top of the word that ends the text.
      else if (size >= 8) words[i] = runtime::readLe64(bytes + size - 8) >> (8 * (8 - n));
      else words[i] = runtime::readLe(bytes + at, int(n));
    }
    hashStep(a1, a2, referenceUpperWord(words[0]), referenceUpperWord(words[1]));
    if (left > 16) hashStep(b1, b2, referenceUpperWord(words[2]), referenceUpperWord(words[3]));
  }
  uint64_t h1 = a1 ^ rotate(b1, 23);
  uint64_t h2 = a2 ^ b2;
  h1 ^= size;
  h2 ^= size;
  h1 += h2;
  h2 += h1;
  h1 = mix(h1);
  h2 = mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

FingerprintSet::FingerprintSet(size_t largestSlots) {
  const size_t testSlots = size_t(io::testSettings().fingerprintSlots);
  const size_t wanted = testSlots != 0 ? testSlots : largestSlots != 0 ? largestSlots : kSlots;
  maxSlots_ = 16;
  while (maxSlots_ < wanted) maxSlots_ <<= 1;
  slots_.assign(std::min<size_t>(maxSlots_, size_t(1) << 12), Slot{});
  mask_ = slots_.size() - 1;
  limit_ = slots_.size() / 4 * 3;
}

void FingerprintSet::grow() {
  decltype(slots_) old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  limit_ = slots_.size() / 4 * 3;
  for (const Slot& slot : old) {
    if (slot.high == 0) continue;
    size_t at = size_t(slot.low) & mask_;
    while (slots_[at].high != 0) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

void FingerprintSet::reserve(size_t entries) {
  while (entries >= limit_ && slots_.size() < maxSlots_) grow();
}

bool FingerprintSet::insert(int year, const Fingerprint& fingerprint) {
  const uint64_t high = uint64_t(year) << 48 | (fingerprint.high & kLow48);
  size_t at = size_t(fingerprint.low) & mask_;
  while (true) {
    Slot& slot = slots_[at];
    if (slot.high == 0) {
      slot = Slot{high, fingerprint.low};
      if (++size_ >= limit_ && slots_.size() < maxSlots_) grow();
      return true;
    }
    if (slot.high == high && slot.low == fingerprint.low) return false;
    at = (at + 1) & mask_;
  }
}

}  // namespace rankfreq::analysis
