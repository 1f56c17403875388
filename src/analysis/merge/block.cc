/*
 * Gathers references with their stored year and text bytes, then groups those that belong together
 * into clusters, each with a main reference. The references, their byte positions and their record
 * starts are parallel arrays, so index i means the same reference in all three. Keys must be read
 * before sorting or clustering, and sorting must come before clustering, because clusters hold
 * indices. Dropping the parts ends the use of keys; clearing readies the block for new references.
 */
#include "analysis/merge/block.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "analysis/merge/scores.h"
#include "analysis/reference_text.h"

namespace rankfreq::analysis::merge {

// Orders texts as if the shorter were padded with blanks. The longer text must not end in a blank,
// or the search for its first non-blank finds nothing.
bool paddedLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0;
  // Past the shorter text its padding meets the longer text's first byte
  // that is not a blank (there is one: texts end without blanks).
  if (a.size() == b.size()) return false;
  const std::string_view longer = a.size() < b.size() ? b : a;
  const uint8_t first = uint8_t(longer[longer.find_first_not_of(' ', common)]);
  // A byte below the blank sorts the longer text first: "AB" followed by a tab comes before "AB"
  // alone.
  return a.size() < b.size() ? first > uint8_t(' ') : first < uint8_t(' ');
}

void Block::add(const uint8_t* stored, size_t yearWidth, size_t textWidth, uint32_t first) {
  const std::string_view text = trimTrailingBlanks({reinterpret_cast<const char*>(stored) + yearWidth, textWidth});
  yearWidth_ = yearWidth;
  // The offset is taken before the appends, so it points at the year bytes, with the text
  // yearWidth further on.
  stored_.push_back({bytes_.size(), uint32_t(text.size())});
  bytes_.append(reinterpret_cast<const char*>(stored), yearWidth);
  bytes_.append(text);
  BlockReference ref;
  ref.firstRecord = first;
  references.push_back(std::move(ref));
  firstOfReference.push_back(uint32_t(records.size()));
}

void Block::readKeys() {
  for (uint32_t i = 0; i < references.size(); ++i) references[i].key = referenceKey(text(i));
}

void Block::sortByText() {
  const size_t n = references.size();
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Sorts indices, then moves all three arrays by them; bytes_ stays put because the offsets
  // remain valid.
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return paddedLess(references[a].key, references[b].key); });
  std::vector<BlockReference> sortedReferences(n);
  std::vector<Stored> sortedStored(n);
  std::vector<uint32_t> sortedFirsts(n);
  for (size_t i = 0; i < n; ++i) {
    sortedReferences[i] = std::move(references[order[i]]);
    sortedStored[i] = stored_[order[i]];
    sortedFirsts[i] = firstOfReference[order[i]];
  }
  references.swap(sortedReferences);
  stored_.swap(sortedStored);
  firstOfReference.swap(sortedFirsts);
}

void Block::cluster(const BlockDecisions& decisions, double threshold, bool scores) {
  for (BlockReference& ref : references) {
    ref.parsed = parseReference(ref.key);
    ref.block = blockOf(ref.key);
  }
  const std::vector<uint32_t> roots = clusterBlock(references, decisions, threshold);
  std::unordered_map<uint32_t, std::vector<uint32_t>> members;
  // Indices are pushed ascending, so each list is sorted and its first member is its lowest.
  for (uint32_t i = 0; i < roots.size(); ++i) members[roots[i]].push_back(i);
  // Clusters in a fixed order (their first member), so runs agree.
  for (auto& [root, list] : members) {
    if (list.size() < 2) continue;
    Cluster found;
    found.members = std::move(list);
    clusters.push_back(std::move(found));
  }
  std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.members < b.members; });
  for (Cluster& c : clusters) {
    c.main = c.members[0];
    for (uint32_t m : c.members) {
      const BlockReference& r = references[m];
      c.records += r.records;
      const BlockReference& best = references[c.main];
      // Most records wins, then the earliest first record: counts 5, 7, 7 with first records 2, 9,
      // 4 choose the third.
      if (r.records > best.records || (r.records == best.records && r.firstRecord < best.firstRecord)) c.main = m;
    }
    if (!scores) continue;
    for (uint32_t m : c.members) {
      const double score = m == c.main ? 1.0 : pairScore(references[m].parsed, references[c.main].parsed);
      // Kept in rounded thousandths: 0.8476 becomes 848.
      c.scores.push_back(uint32_t(score * 1000.0 + 0.5));
    }
  }
}

void Block::dropParts() {
  for (BlockReference& ref : references) {
    // Assigning a fresh string lets the memory go, where clear() would typically keep the
    // capacity.
    ref.key = std::string();
    ref.parsed = ParsedReference();
  }
}

void Block::clear() {
  references.clear();
  stored_.clear();
  bytes_.clear();
  firstOfReference.clear();
  records.clear();
  likeFirst.clear();
  clusters.clear();
  failure = nullptr;
}

}  // namespace rankfreq::analysis::merge
