// The judgement of whether two cited references name the same work.
//
// A pair gets a score from 0 to 1: equal DOIs give 1 and two different DOIs
// 0 whatever else agrees; otherwise the score is the weighted mean of the
// parts both references carry:
//   last name 2 (Levenshtein similarity), initials 2 (1 when one extends the
//   other, 0.9 when one side has none, 0.5 when only the first agrees),
//   source 2 (1 for an abbreviation of the other, 0.9 when one has words
//   after the other's, as in NATURE / NATURE LONDON, else Levenshtein),
//   title 3 (Levenshtein), volume 4 (equal or not), first page 4 (equal 1,
//   one digit changed 0.6, else 0).
// A volume or page that disagrees thus costs more than any spelling
// difference of name or source: a different volume alone brings the score
// down to 10/14 (about 0.71). A pair that has nothing to compare beyond the
// name scores at most 0.7; one that has only the sources besides scores at
// most their similarity. Two references join when their score reaches the
// threshold (default 0.8).
#pragma once

#include <string>
#include <string_view>

#include "analysis/reference_parser.h"
#include "analysis/reference_text.h"

namespace rankfreq::analysis {

inline constexpr double kDefaultMergeThreshold = 0.8;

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

}  // namespace rankfreq::analysis
