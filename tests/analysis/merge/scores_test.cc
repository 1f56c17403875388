// Which pairs the rules join at the default threshold, and how clusters of a
// block form: chains, decisions, the cost bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/merge/clusterer.h"
#include "analysis/merge/scores.h"
#include "analysis/reference_parser.h"

namespace rankfreq::analysis::merge {
namespace {

struct PairCase {
  const char* a;
  const char* b;
  bool join;
};

class MergePairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(MergePairTest, JoinsVariantsAndKeepsNearMissesApart) {
  const PairCase& c = GetParam();
  const double score = pairScore(parseReference(referenceKey(c.a)), parseReference(referenceKey(c.b)));
  EXPECT_EQ(score >= kDefaultMergeThreshold, c.join) << c.a << " / " << c.b << ": " << score;
  // The judgement does not depend on the order of the pair.
  EXPECT_EQ(score, pairScore(parseReference(referenceKey(c.b)), parseReference(referenceKey(c.a))));
}

constexpr const char* kWork = "SMITH J, 1990, NATURE, V345, P123";

INSTANTIATE_TEST_SUITE_P(
    MustJoin, MergePairTest,
    ::testing::Values(PairCase{kWork, "SMITH JA, 1990, NATURE, V345, P123, DOI 10.1038/345123A0", true},
                      PairCase{kWork, "Smith J., 1990, NATURE, V345, P123", true},
                      PairCase{kWork, "SMITH J, 1990, NATURE LONDON, V345, P123", true},
                      PairCase{kWork, "SMITH J, 1990, NATURE, V345, P124", true},  // a page typo
                      PairCase{kWork, "SMITH J, 1990, NATURE, P123", true},        // volume dropped
                      PairCase{kWork, "SMITH J, 1990, NATURE, V345", true},        // page dropped
                      PairCase{kWork, "Smith, J., Jones, K.L., Growth of cells in soil (1990) Nature, 345 (6), "
                                      "pp. 123-125", true},
                      PairCase{"SMITH J, 1990, J CHEM PHYS, V93, P12",
                               "Smith, J., (1990) Journal of Chemical Physics, 93, pp. 12-19", true},
                      PairCase{"SMITH J, 1990, P NATL ACAD SCI USA, V87, P1",
                               "SMITH J, 1990, PROCEEDINGS OF THE NATIONAL ACADEMY OF SCIENCES, V87, P1", true},
                      PairCase{kWork, "SMITH J, 1990, NATURE, V345, P123, DOI 10.1/Y", true},
                      // Equal DOIs are one work whatever else differs.
                      PairCase{"SMITH J, 1990, NATURE, V345, P123, DOI 10.1/X",
                               "SMYTHE JA, 1990, NATURE, V354, P321, DOI 10.1/x", true}));

INSTANTIATE_TEST_SUITE_P(
    MustStayApart, MergePairTest,
    ::testing::Values(PairCase{kWork, "SMITH J, 1990, NATURE, V346, P123", false},  // another volume
                      PairCase{kWork, "SMITH J, 1990, NATURE, V345, P132", false},  // page: two digits
                      PairCase{kWork, "SMITH J, 1990, NATURE, V345, P1234", false},
                      PairCase{kWork, "SMITH K, 1990, SCIENCE, V345, P123", false},  // namesake elsewhere
                      PairCase{kWork, "SMITH K, 1990, NATURE, V345, P456", false},   // namesake, other page
                      PairCase{"SMITH J, 1990, NATURE, V345, P123, DOI 10.1/X",
                               "SMITH J, 1990, NATURE, V345, P123, DOI 10.1/Y", false},  // two DOIs
                      PairCase{"SMITH J, 1990, NATURE", "SMITH J, 1990", false},  // nothing beyond the name
                      PairCase{"SMITH J, 1990, BOOK OF CELLS", "SMITH J, 1990, ATLAS OF SOILS", false}));

// The weights of each part at work, each score worked out by hand from the
// table in scores.h (name 2, initials 2, source 2, title 3, volume 4, page 4).
TEST(MergeScores, WeightsGiveTheseScores) {
  const struct {
    const char* a;
    const char* b;
    double score;
  } cases[] = {
      {kWork, kWork, 1.0},
      {kWork, "SMITH J, 1990, NATURE, V346, P123", 10.0 / 14},           // another volume
      {kWork, "SMITH J, 1990, NATURE, V345, P124", (10 + 4 * 0.6) / 14},  // a page typo
      {kWork, "SMITH J, 1990, NATURE, V345, P999", 10.0 / 14},           // another page
      {kWork, "SMITH, 1990, NATURE, V345, P123", (12 + 2 * 0.9) / 14},    // initials on one side only
      {"SMITH JA, 1990, NATURE, V345, P123", "SMITH JB, 1990, NATURE, V345, P123", (12 + 2 * 0.5) / 14},
      {kWork, "SMITH J, 1990, NATURE LONDON, V345, P123", (12 + 2 * 0.9) / 14},
      {"Smith, J., Growth of cells (1990) Nature, 345, p. 123", "Smith, J., Growth of cell (1990) Nature, 345, p. 123",
       (14 + 3 * (1 - 1.0 / 15)) / 17},
      // No evidence beyond the name: at most 0.7.
      {"SMITH J, 1990, NATURE", "SMITH J, 1990", 0.7},
      // The source the only evidence: at most the sources' similarity.
      {"SMITH J, 1990, NATURE", "SMITH J, 1990, NATURE LONDON", 0.9},
      {"SMITH J, 1990, NATURE", "SMITH K, 1990, NATURE LONDON", (2 + 0 + 2 * 0.9) / 6},
      // DOIs decide alone.
      {"SMITH J, 1990, NATURE, V345, P123, DOI 10.1/X", "SMYTHE JA, 1991, CELL, V1, P2, DOI 10.1/x", 1.0},
      {"SMITH J, 1990, NATURE, V345, P123, DOI 10.1/X", "SMITH J, 1990, NATURE, V345, P123, DOI 10.1/Y", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(pairScore(parseReference(referenceKey(c.a)), parseReference(referenceKey(c.b))), c.score)
        << c.a << " / " << c.b;
  }
}

std::vector<BlockReference> block(const std::vector<std::string>& texts) {
  std::vector<BlockReference> refs;
  for (size_t i = 0; i < texts.size(); ++i) {
    BlockReference r;
    r.key = referenceKey(texts[i]);
    r.parsed = parseReference(r.key);
    r.block = blockOf(r.key);
    r.records = 1;
    r.firstRecord = uint32_t(i + 1);
    refs.push_back(std::move(r));
  }
  return refs;
}

// Cluster numbers as the smallest member index, for comparison.
std::vector<uint32_t> canonical(const std::vector<uint32_t>& roots) {
  std::vector<uint32_t> out(roots.size());
  for (size_t i = 0; i < roots.size(); ++i)
    out[i] = uint32_t(std::find(roots.begin(), roots.end(), roots[i]) - roots.begin());
  return out;
}

TEST(MergeClusters, AVariantBetweenTwoWorksJoinsOneOfThemNeverBoth) {
  const auto refs = block({"SMITH J, 1990, NATURE, V345, P123", "SMITH J, 1990, NATURE, P123",
                           "SMITH J, 1990, NATURE, V346, P123", "SMITH JA, 1990, NATURE, V346, P123"});
  const auto clusters = canonical(clusterBlock(refs, {}, kDefaultMergeThreshold));
  EXPECT_NE(clusters[0], clusters[2]);
  EXPECT_EQ(clusters[2], clusters[3]);
  EXPECT_TRUE(clusters[1] == clusters[0] || clusters[1] == clusters[2]);
}

TEST(MergeClusters, DecisionsOverruleTheRules) {
  const auto refs = block({"SMITH J, 1990, NATURE, V345, P123", "SMITH J, 1990, NATURE, V345",
                           "SMITH J, 1990, NATURE, V346, P999", "SMITH JA, 1990, NATURE, V345, P123"});
  // Without decisions: 0, 1 and 3 are one work, 2 another.
  EXPECT_EQ(canonical(clusterBlock(refs, {}, kDefaultMergeThreshold)), (std::vector<uint32_t>{0, 0, 2, 0}));
  // DIFFERENT keeps 1 and 3 apart although both join 0: only one of them may.
  BlockDecisions apart;
  apart.different = {{1, 3}};
  const auto split = canonical(clusterBlock(refs, apart, kDefaultMergeThreshold));
  EXPECT_NE(split[1], split[3]);
  EXPECT_TRUE(split[0] == split[1] || split[0] == split[3]);
  // SAME joins what the rules keep apart, and the rest follows only where
  // every pair the rules judge agrees.
  BlockDecisions same;
  same.same = {{2, 1}};
  const auto joined = canonical(clusterBlock(refs, same, kDefaultMergeThreshold));
  EXPECT_EQ(joined[1], joined[2]);
  EXPECT_NE(joined[0], joined[2]);
}

TEST(MergeClusters, ThresholdOneJoinsOnlyFullAgreementAndZeroStillRespectsCandidates) {
  const auto refs = block({"SMITH J, 1990, NATURE, V345, P123", "SMITH JA, 1990, NATURE, V345, P123",
                           "SMITH J, 1990, NATURE, V345, P124", "SMITH K, 1990, CELL, V1, P9"});
  EXPECT_EQ(canonical(clusterBlock(refs, {}, 1.0)), (std::vector<uint32_t>{0, 0, 2, 3}));
  // At 0 every candidate pair joins; the namesake in another source shares
  // no candidate key with the others (no volume, page or DOI in common), so
  // it is never compared and stays alone.
  EXPECT_EQ(canonical(clusterBlock(refs, {}, 0.0)), (std::vector<uint32_t>{0, 0, 0, 3}));
  // Two DOIs that differ keep two references apart at any threshold.
  const auto dois = block({"SMITH J, 1990, NATURE, V345, P123, DOI 10.1/A", "SMITH J, 1990, NATURE, V345, P123, DOI 10.1/B"});
  EXPECT_EQ(canonical(clusterBlock(dois, {}, 0.0)), (std::vector<uint32_t>{0, 1}));
}

TEST(MergeClusters, ALargeBlockOfOneNameIsNotComparedAllPairs) {
  // 100,000 different works of authors starting with W in one year (many of
  // one name, volume and page missing from some): runs in well under the
  // time all pairs would take, and joins only the exact variants.
  std::vector<std::string> texts;
  for (int i = 0; i < 100000; ++i) {
    const std::string name = i % 3 == 0 ? "WANG X" : "W" + std::to_string(i % 997) + "ANG Y";
    texts.push_back(name + ", 2010, J " + std::to_string(i % 50) + ", V" + std::to_string(i) + ", P" +
                    std::to_string(1000 + i));
  }
  texts.push_back("WANG XA, 2010, J 0, V0, P1000");
  const auto refs = block(texts);
  const auto clusters = canonical(clusterBlock(refs, {}, kDefaultMergeThreshold));
  uint32_t joined = 0;
  for (size_t i = 0; i < clusters.size(); ++i) joined += clusters[i] != i;
  EXPECT_EQ(joined, 1u);
  EXPECT_EQ(clusters.back(), 0u);
}

}  // namespace
}  // namespace rankfreq::analysis::merge
