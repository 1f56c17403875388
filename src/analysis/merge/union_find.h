// Disjoint sets over the numbers 0 to size() - 1, as the merge needs them
// three times: references joined into clusters, decision texts joined by
// SAME rows, blocks tied together by decisions. Finding halves the path it
// walks, so a chain of joins never makes a later find slow.
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

namespace rankfreq::analysis::merge {

class UnionFind {
 public:
  explicit UnionFind(size_t count = 0) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0u); }

  size_t size() const { return parent_.size(); }

  // A new set of its own; its number is the old size().
  uint32_t add() {
    parent_.push_back(uint32_t(parent_.size()));
    return parent_.back();
  }

  // The number that stands for i's set (the same for all its members).
  uint32_t find(uint32_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }

  // Joins the sets of a and b; a's root stands for the joined set. False
  // when they were one set already.
  bool join(uint32_t a, uint32_t b) {
    a = find(a), b = find(b);
    if (a == b) return false;
    parent_[b] = a;
    return true;
  }

 private:
  std::vector<uint32_t> parent_;
};

}  // namespace rankfreq::analysis::merge
