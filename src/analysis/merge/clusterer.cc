/*
 * Groups the references of a block by pairing those that share a key and joining the pairs that
 * score well. Sorting the hashed keys puts equal ones side by side, and each such run gives
 * candidate pairs. The pairs are scored once, sorted best first and offered to the union-find
 * sets, which already hold the SAME decisions. Joins are greedy and never undone, so that order
 * decides the result.
 */
#include "analysis/merge/clusterer.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "analysis/merge/scores.h"
#include "analysis/merge/union_find.h"

namespace rankfreq::analysis::merge {

namespace {

// A group of 64 gives at most 64 * 63 / 2 = 2016 pairs. Beyond that each reference meets at most
// the 32 after it, so a group of 65 gives 1552 and the count then grows linearly.
constexpr size_t kAllPairsUpTo = 64;
constexpr size_t kNeighbours = 32;

bool incomplete(const ParsedReference& r) { return r.volume.empty() || r.page.empty(); }

// The keys a reference shares with its candidates, as 64-bit hashes (two
// keys that collide only bring one more pair to be judged); the kind of key
// is part of what is hashed. Kind 'S' pairs only where one side lacks its
// volume or page.
struct CandidateKey {
  uint64_t hash;
  uint32_t reference;
  bool needsIncomplete;
  bool operator<(const CandidateKey& o) const { return hash != o.hash ? hash < o.hash : reference < o.reference; }
};

// Year and letter go into each key, so references of different years tied into one block share
// none. An empty volume or page yields no key of its own, or all references lacking it would meet.
void addCandidateKeys(const BlockReference& r, uint32_t index, std::string& scratch, std::vector<CandidateKey>& out) {
  const ParsedReference& p = r.parsed;
  auto add = [&](char kind, std::string_view a, std::string_view b) {
    scratch.assign(1, kind);
    scratch += std::to_string(r.block.year);
    scratch += r.block.letter;
    scratch += a;
    scratch += '|';
    scratch += b;
    out.push_back({std::hash<std::string>{}(scratch), index, kind == 'S'});
  };
  for (const std::string& doi : p.dois) add('D', doi, {});
  if (!p.volume.empty()) add('V', p.lastName, p.volume);
  if (!p.page.empty()) add('P', p.lastName, p.page);
  if (!p.volume.empty() && !p.page.empty()) add('Q', p.volume, p.page);
  const std::string_view source = p.source.empty() ? std::string_view(p.title) : std::string_view(p.source);
  add('S', p.lastName, source.substr(0, 1));
}

// Clusters as sets of references, each with its members at hand for the
// check across two clusters; the larger keeps its root, so a member list is
// copied O(log n) times at most.
class Clusters {
 public:
  explicit Clusters(size_t n) : sets_(n), members_(n) {
    for (uint32_t i = 0; i < n; ++i) members_[i] = {i};
  }
  uint32_t find(uint32_t i) { return sets_.find(i); }
  // Meaningful only for a root: join() empties the list of the set that gives up its root.
  const std::vector<uint32_t>& members(uint32_t root) const { return members_[root]; }
  void join(uint32_t a, uint32_t b) {
    a = find(a), b = find(b);
    if (a == b) return;
    if (members_[a].size() < members_[b].size()) std::swap(a, b);
    // The first argument has to stay the root, because the merged member list is kept under a.
    sets_.join(a, b);
    members_[a].insert(members_[a].end(), members_[b].begin(), members_[b].end());
    members_[b].clear();
    members_[b].shrink_to_fit();
  }

 private:
  UnionFind sets_;
  std::vector<std::vector<uint32_t>> members_;
};

}  // namespace

std::vector<uint32_t> clusterBlock(const std::vector<BlockReference>& refs, const BlockDecisions& decisions,
                                   double threshold) {
  const size_t n = refs.size();
  Clusters clusters(n);
  for (const auto& [a, b] : decisions.same) clusters.join(a, b);

  // Kept in both directions, so the check below need only walk the members of one cluster to find
  // a decision against the other.
  std::vector<std::vector<uint32_t>> differentFrom(n);
  for (const auto& [a, b] : decisions.different) {
    differentFrom[a].push_back(b);
    differentFrom[b].push_back(a);
  }

  // Candidate pairs from the shared keys.
  std::vector<CandidateKey> keys;
  keys.reserve(n * 4);
  std::string scratch;
  for (uint32_t i = 0; i < n; ++i) addCandidateKeys(refs[i], i, scratch, keys);
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint32_t> members;
  for (size_t start = 0, end = 0; start < keys.size(); start = end) {
    end = start + 1;
    while (end < keys.size() && keys[end].hash == keys[start].hash) ++end;
    if (end - start < 2) continue;
    const bool needsIncomplete = keys[start].needsIncomplete;
    members.clear();
    for (size_t k = start; k < end; ++k) members.push_back(keys[k].reference);
    auto consider = [&](uint32_t a, uint32_t b) {
      if (needsIncomplete && !incomplete(refs[a].parsed) && !incomplete(refs[b].parsed)) return;
      // Smaller index first, so that a pair met under several keys, such as volume and page, comes
      // out equal each time and unique() leaves one to score.
      pairs.emplace_back(std::min(a, b), std::max(a, b));
    };
    if (members.size() <= kAllPairsUpTo) {
      for (size_t i = 0; i < members.size(); ++i)
        for (size_t j = i + 1; j < members.size(); ++j) consider(members[i], members[j]);
    } else {
      std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) { return refs[a].key < refs[b].key; });
      for (size_t i = 0; i < members.size(); ++i)
        for (size_t j = i + 1; j < members.size() && j <= i + kNeighbours; ++j) consider(members[i], members[j]);
    }
  }
  keys.clear();
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  struct Scored {
    double score;
    uint32_t a, b;
  };
  std::vector<Scored> scored;
  for (const auto& [a, b] : pairs) {
    if (differentDois(refs[a].parsed, refs[b].parsed)) continue;
    const double score = pairScore(refs[a].parsed, refs[b].parsed);
    if (score >= threshold) scored.push_back({score, a, b});
  }
  // Equal scores fall back to the indexes, which makes the order total and the greedy joins
  // repeatable.
  std::sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) {
    if (x.score != y.score) return x.score > y.score;
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });

  // With a threshold of 0.75 and scores A-B 0.95, B-C 0.80 and A-C 0.60, A and B join first; B-C
  // is then refused because of A-C, and C stays alone. A refused pair needs no second try:
  // clusters only grow, so whatever barred it remains.
  for (const Scored& s : scored) {
    const uint32_t ra = clusters.find(s.a), rb = clusters.find(s.b);
    if (ra == rb) continue;
    bool allowed = true;
    for (uint32_t m : clusters.members(ra)) {
      // Looked up before the block test below, so DIFFERENT also holds between references of
      // different years.
      for (uint32_t d : differentFrom[m]) allowed = allowed && clusters.find(d) != rb;
      if (!allowed) break;
      for (uint32_t o : clusters.members(rb)) {
        // Pairs across blocks were joined by a decision; the rules judge
        // only pairs of one year and letter.
        if (refs[m].block != refs[o].block) continue;
        if ((m == s.a && o == s.b) || (m == s.b && o == s.a)) continue;
        if (differentDois(refs[m].parsed, refs[o].parsed) || pairScore(refs[m].parsed, refs[o].parsed) < threshold) {
          allowed = false;
          break;
        }
      }
      if (!allowed) break;
    }
    if (allowed) clusters.join(ra, rb);
  }

  std::vector<uint32_t> result(n);
  for (uint32_t i = 0; i < n; ++i) result[i] = clusters.find(i);
  return result;
}

}  // namespace rankfreq::analysis::merge
