// Reads a single-order NTX file straight from disk and checks the B-tree's
// invariants: keys in order, every leaf at the same depth, every page but
// the root at least half full, each page used once, and the free list made
// of exactly the pages the tree does not use. References are byte offsets,
// or page numbers when the header carries the large-file kind bit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index/ntx_format.h"

namespace rankfreq::index::testing {

struct TreeEntry {
  std::string key;
  uint32_t record;
  bool operator==(const TreeEntry& o) const { return key == o.key && record == o.record; }
};

inline std::ostream& operator<<(std::ostream& os, const TreeEntry& e) { return os << e.key << "#" << e.record; }

struct TreeReport {
  NtxHeader header;
  std::vector<TreeEntry> entries;  // in key order
  int depth = 0;
  size_t pages = 0;
  size_t freePages = 0;
  std::vector<int> leafCounts;  // keys per leaf, left to right
};

class TreeChecker {
 public:
  explicit TreeChecker(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }

  // Fails the current test (non-fatally) on a broken invariant.
  TreeReport check() {
    TreeReport r;
    if (bytes_.size() < kPageSize || bytes_.size() % kPageSize != 0) {
      ADD_FAILURE() << "file size " << bytes_.size();
      return r;
    }
    if (!decodeHeader(bytes_.data(), r.header)) {
      ADD_FAILURE() << "invalid header";
      return r;
    }
    geo_ = PageGeometry::forStored(r.header.keyWidth, r.header.pageCapacity);
    pageUnit_ = (r.header.kindFlags & kind::kLargeFile) != 0 ? kPageSize : 1;
    int leafDepth = -1;
    walk(r.header.rootPage, 0, true, leafDepth, r);
    r.depth = leafDepth + 1;
    for (size_t i = 1; i < r.entries.size(); ++i)
      EXPECT_LE(r.entries[i - 1].key, r.entries[i].key) << "order broken at " << i;
    for (uint32_t ref = r.header.freePage; ref != 0;) {
      EXPECT_TRUE(seen_.insert(ref).second) << "free page " << ref << " also used";
      if (offsetOf(ref) >= bytes_.size()) break;
      PageView p(bytes_.data() + offsetOf(ref), geo_);
      EXPECT_EQ(p.count(), 0);
      ++r.freePages;
      ref = p.child(0);
    }
    r.pages = seen_.size() - r.freePages;
    EXPECT_EQ(seen_.size(), bytes_.size() / kPageSize - 1) << "pages neither in the tree nor free";
    return r;
  }

 private:
  uint64_t offsetOf(uint32_t ref) const { return uint64_t(ref) * pageUnit_; }

  void walk(uint32_t ref, int depth, bool root, int& leafDepth, TreeReport& r) {
    ASSERT_EQ(offsetOf(ref) % kPageSize, 0u);
    ASSERT_LT(offsetOf(ref), bytes_.size());
    ASSERT_NE(ref, 0u);
    ASSERT_TRUE(seen_.insert(ref).second) << "page " << ref << " reached twice";
    PageView p(bytes_.data() + offsetOf(ref), geo_);
    int n = p.count();
    ASSERT_LE(n, geo_.capacity);
    if (!root) {
      EXPECT_GE(n, geo_.half) << "page " << ref << " under half full";
    }
    std::set<uint16_t> offsets;
    for (int i = 0; i <= geo_.capacity; ++i) EXPECT_TRUE(offsets.insert(p.offsetOf(i)).second) << "page " << ref;
    bool leaf = p.child(0) == 0;
    if (leaf) {
      if (leafDepth < 0) leafDepth = depth;
      EXPECT_EQ(depth, leafDepth) << "leaf " << ref << " at another depth";
      r.leafCounts.push_back(n);
    }
    for (int i = 0; i <= n; ++i) {
      EXPECT_EQ(p.child(i) == 0, leaf) << "page " << ref << " slot " << i;
      if (!leaf) walk(p.child(i), depth + 1, false, leafDepth, r);
      if (i < n) {
        r.entries.push_back({std::string(reinterpret_cast<const char*>(p.key(i)), size_t(geo_.keyWidth)), p.record(i)});
      }
    }
  }

  std::vector<uint8_t> bytes_;
  PageGeometry geo_;
  uint64_t pageUnit_ = 1;  // bytes per reference unit
  std::set<uint32_t> seen_;
};

}  // namespace rankfreq::index::testing
