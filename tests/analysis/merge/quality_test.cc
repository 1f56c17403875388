// Pairwise precision and recall of the merge rules on the labelled set
// (tests/data/merge_quality.csv, written by tools/merge_quality_set.py),
// beside the classic rules of desktop cited-reference tools on the same
// set: blocks of one year and first letter, a weighted Levenshtein
// similarity of name (2), source (1) and title (5) on lower-cased text,
// pairs from 0.75 joined into clusters through any chain, no volume or
// page check. The figures are printed as the table docs/merge.md shows, and
// must be the ones it shows, so the page cannot drift from the rules; the
// merge rules must reach precision 0.99 and recall 0.95 at their default
// threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/merge/clusterer.h"
#include "analysis/merge/scores.h"
#include "analysis/reference_parser.h"

namespace rankfreq::analysis::merge {
namespace {

struct Labelled {
  std::string work;
  std::string text;
};

std::string sourcePath(const std::string& relative) {
  const char* source = std::getenv("RANKFREQ_SOURCE");
  return std::string(source != nullptr ? source : "..") + "/" + relative;
}

std::vector<Labelled> readSet() {
  std::ifstream in(sourcePath("tests/data/merge_quality.csv"));
  std::vector<Labelled> set;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    std::string text = line.substr(comma + 1);
    if (!text.empty() && text.front() == '"') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < text.size(); ++i) {
        unquoted += text[i];
        if (text[i] == '"') ++i;
      }
      text = unquoted;
    }
    set.push_back({line.substr(0, comma), text});
  }
  return set;
}

struct Quality {
  double precision, recall;
  long truePairs, joinedPairs, correctPairs;
};

// Pairs of texts in one predicted cluster against pairs of one work.
Quality measure(const std::vector<Labelled>& set, const std::vector<uint32_t>& cluster) {
  Quality q{0, 0, 0, 0, 0};
  for (size_t i = 0; i < set.size(); ++i) {
    for (size_t j = i + 1; j < set.size(); ++j) {
      const bool same = set[i].work == set[j].work, joined = cluster[i] == cluster[j];
      q.truePairs += same;
      q.joinedPairs += joined;
      q.correctPairs += same && joined;
    }
  }
  q.precision = q.joinedPairs == 0 ? 1.0 : double(q.correctPairs) / double(q.joinedPairs);
  q.recall = q.truePairs == 0 ? 1.0 : double(q.correctPairs) / double(q.truePairs);
  return q;
}

std::map<BlockKey, std::vector<uint32_t>> blocks(const std::vector<Labelled>& set) {
  std::map<BlockKey, std::vector<uint32_t>> out;
  for (uint32_t i = 0; i < set.size(); ++i) out[blockOf(set[i].text)].push_back(i);
  return out;
}

std::vector<uint32_t> mergeRules(const std::vector<Labelled>& set, double threshold) {
  std::vector<ParsedReference> parsed;
  for (const Labelled& l : set) parsed.push_back(parseReference(referenceKey(l.text)));
  std::vector<uint32_t> cluster(set.size());
  for (const auto& [key, members] : blocks(set)) {
    std::vector<BlockReference> refs;
    for (uint32_t m : members) refs.push_back({referenceKey(set[m].text), parsed[m], key, 1, m + 1});
    const std::vector<uint32_t> roots = clusterBlock(refs, {}, threshold);
    for (size_t i = 0; i < members.size(); ++i) cluster[members[i]] = members[roots[i]];
  }
  return cluster;
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The classic rules: weights over the attributes both references have.
std::vector<uint32_t> classicRules(const std::vector<Labelled>& set) {
  std::vector<ParsedReference> parsed;
  for (const Labelled& l : set) parsed.push_back(parseReference(l.text));
  std::vector<uint32_t> parent(set.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const auto& [key, members] : blocks(set)) {
    for (size_t x = 0; x < members.size(); ++x) {
      for (size_t y = x + 1; y < members.size(); ++y) {
        const ParsedReference &a = parsed[members[x]], &b = parsed[members[y]];
        double sum = 2 * levenshteinSimilarity(lowered(a.lastName + " " + a.initials),
                                               lowered(b.lastName + " " + b.initials));
        double weights = 2;
        if (!a.source.empty() && !b.source.empty()) {
          sum += levenshteinSimilarity(lowered(a.source), lowered(b.source));
          weights += 1;
        }
        if (!a.title.empty() && !b.title.empty()) {
          sum += 5 * levenshteinSimilarity(a.title, b.title);
          weights += 5;
        }
        if (sum / weights >= 0.75) parent[find(members[x])] = find(members[y]);
      }
    }
  }
  std::vector<uint32_t> cluster(set.size());
  for (uint32_t i = 0; i < set.size(); ++i) cluster[i] = find(i);
  return cluster;
}

constexpr const char* kTableHead = "| rules | precision | recall | joined pairs | correct pairs |";

// The table of docs/merge.md: from its head row to the first line that is no
// table row.
std::vector<std::string> documentedTable() {
  std::ifstream in(sourcePath("docs/merge.md"));
  std::vector<std::string> table;
  std::string line;
  while (std::getline(in, line)) {
    if (table.empty() && line != kTableHead) continue;
    if (line.empty() || line.front() != '|') break;
    table.push_back(line);
  }
  return table;
}

TEST(MergeQuality, RulesReachTheirTargetsOnTheLabelledSet) {
  const std::vector<Labelled> set = readSet();
  ASSERT_GT(set.size(), 1000u);
  std::vector<std::string> table = {kTableHead, "|---|---|---|---|---|"};
  auto row = [&table](const std::string& name, const Quality& q) {
    char cells[128];
    std::snprintf(cells, sizeof cells, " | %.4f | %.4f | %ld | %ld |", q.precision, q.recall, q.joinedPairs,
                  q.correctPairs);
    table.push_back("| " + name + cells);
  };
  std::vector<double> thresholds = {0.7, 0.75, 0.85, 0.9, kDefaultMergeThreshold};
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  Quality ours{};
  for (double t : thresholds) {
    const Quality q = measure(set, mergeRules(set, t));
    char name[64];
    std::snprintf(name, sizeof name, "`crtool merge`, threshold %g%s", t,
                  t == kDefaultMergeThreshold ? " (default)" : "");
    row(name, q);
    if (t == kDefaultMergeThreshold) ours = q;
  }
  row("weighted Levenshtein of name 2, source 1, title 5, threshold 0.75, no volume or page check",
      measure(set, classicRules(set)));
  for (const std::string& line : table) std::printf("%s\n", line.c_str());

  EXPECT_GE(ours.precision, 0.99);
  EXPECT_GE(ours.recall, 0.95);
  EXPECT_EQ(documentedTable(), table) << "docs/merge.md must show the table printed above";
}

}  // namespace
}  // namespace rankfreq::analysis::merge
