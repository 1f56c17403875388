// The judgement of whether two cited references name the same work.
//
// A pair gets a score from 0 to 1: equal DOIs give 1 and two different DOIs
// 0 whatever else agrees; otherwise the score is the weighted mean of the
// parts both references carry, each part's weight in kPartWeights and
// nowhere else:
//   last name    2  Levenshtein similarity
//   initials     2  1 when one extends the other, 0.9 when one side has
//                   none, 0.5 when only the first agrees
//   source       2  1 for an abbreviation of the other, 0.9 when one has
//                   words after the other's (NATURE / NATURE LONDON), else
//                   Levenshtein
//   title        3  Levenshtein
//   volume       4  equal or not
//   first page   4  equal 1, one digit changed 0.6, else 0
// Name and initials are always compared; the other parts are evidence,
// compared when both references carry them. A volume or page that disagrees
// thus costs more than any spelling difference of name or source: a
// different volume alone brings the score down to 10/14 (about 0.71). A
// pair with no evidence scores at most kNameOnlyCeiling (0.7); one whose
// only evidence is the source scores at most the sources' similarity. Two
// references join when their score reaches the threshold (default 0.8).
//
// The scores are pinned by MergeScores.WeightsGiveTheseScores and
// MergePairTest (tests/analysis/merge/scores_test.cc), and their effect on
// a labelled set by MergeQuality (tests/analysis/merge/quality_test.cc).
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "analysis/reference_parser.h"
#include "analysis/reference_text.h"

namespace rankfreq::analysis::merge {

inline constexpr double kDefaultMergeThreshold = 0.8;

// The parts of a reference that the score weighs.
enum class Part { LastName, Initials, Source, Title, Volume, Page };

struct PartWeight {
  Part part;
  double weight;
  bool evidence;  // compared only when both references carry it
};

inline constexpr PartWeight kPartWeights[] = {
    {Part::LastName, 2, false}, {Part::Initials, 2, false}, {Part::Source, 2, true},
    {Part::Title, 3, true},     {Part::Volume, 4, true},    {Part::Page, 4, true},
};

// The table lists the parts in their order, so a part finds its row by number.
constexpr bool partsInOrder() {
  for (size_t i = 0; i < std::size(kPartWeights); ++i)
    if (size_t(kPartWeights[i].part) != i) return false;
  return true;
}
static_assert(partsInOrder());

constexpr const PartWeight& partWeight(Part part) { return kPartWeights[size_t(part)]; }

// The most a pair with no evidence scores: the name alone never joins at
// the default threshold.
inline constexpr double kNameOnlyCeiling = 0.7;

// 1 - edit distance / length of the longer (1 for two empty texts).
double levenshteinSimilarity(std::string_view a, std::string_view b);

// Similarity of two normalised sources (upper-case words).
double sourceSimilarity(std::string_view a, std::string_view b);

// Whether two first pages differ in exactly one digit (a typo).
bool onePageDigitChanged(std::string_view a, std::string_view b);

double pairScore(const ParsedReference& a, const ParsedReference& b);

// Two references that both carry DOIs and share none: different works
// whatever the threshold.
bool differentDois(const ParsedReference& a, const ParsedReference& b);

}  // namespace rankfreq::analysis::merge
