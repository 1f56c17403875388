/*
 * Compares two parsed references part by part and folds the results into one score from 0 to 1.
 * DOIs settle a pair when both sides have them; otherwise weighted similarities are averaged, then
 * capped if little was compared. The comparisons do not depend on argument order, and the one
 * buffer kept between calls is per thread.
 */
#include "analysis/merge/scores.h"

#include <algorithm>
#include <vector>


namespace rankfreq::analysis::merge {

namespace {

// The words are views into `s`, whose text must outlive them. Repeated blanks yield empty words,
// which are skipped, so callers may read each word's first letter.
std::vector<std::string_view> sourceWords(std::string_view s) {
  // Words that abbreviations drop.
  static constexpr std::string_view kDropped[] = {"OF", "THE", "AND", "IN", "FOR", "ON", "A", "AN", "TO"};
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view word = s.substr(start, end - start);
    if (!word.empty() && std::find(std::begin(kDropped), std::end(kDropped), word) == std::end(kDropped))
      out.push_back(word);
    start = end + 1;
  }
  return out;
}

// "NATL" abbreviates "NATIONAL": same first letter, its letters in order.
bool abbreviates(std::string_view shortWord, std::string_view longWord) {
  if (shortWord.size() > longWord.size()) std::swap(shortWord, longWord);
  if (shortWord.empty() || shortWord[0] != longWord[0]) return false;
  size_t at = 0;
  for (char c : shortWord) {
    at = longWord.find(c, at);
    if (at == std::string_view::npos) return false;
    // Steps past the matched letter so that it cannot serve twice; otherwise NATT would match the
    // single T of NATIONAL.
    ++at;
  }
  return true;
}

}  // namespace

// NATURE against NATURES is one edit over seven letters: 1 - 1/7, about 0.86.
double levenshteinSimilarity(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  // The longer text is empty only if both are; returning here also avoids dividing by zero.
  if (a.empty()) return 1.0;
  // One row of the distance table, over the shorter text.
  thread_local std::vector<uint32_t> row;
  row.resize(b.size() + 1);
  // Resizing keeps the previous call's values, so the whole row is set again: reaching j letters
  // from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = uint32_t(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the in-place update has already overwritten.
    uint32_t diagonal = row[0];
    row[0] = uint32_t(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const uint32_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      diagonal = above;
    }
  }
  return 1.0 - double(row[b.size()]) / double(a.size());
}

double sourceSimilarity(std::string_view a, std::string_view b) {
  if (a == b) return 1.0;
  std::vector<std::string_view> wa = sourceWords(a), wb = sourceWords(b);
  // With the shorter list first, wb[i] exists for every word of wa.
  if (wa.size() > wb.size()) std::swap(wa, wb);
  double best = levenshteinSimilarity(a, b);
  // An empty list, as from a source of dropped words only, would pass the word test without
  // comparing anything.
  if (!wa.empty()) {
    bool all = true;
    for (size_t i = 0; i < wa.size() && all; ++i) all = abbreviates(wa[i], wb[i]);
    // NATURE against NATURE LONDON gets 0.9 here, where edit distance alone gives 1 - 7/13, about
    // 0.46.
    if (all) best = std::max(best, wa.size() == wb.size() ? 1.0 : 0.9);
    // "PNAS" for the initials of the long form.
    if (!all && wa.size() == 1 && wa[0].size() == wb.size() && wb.size() >= 2) {
      bool initials = true;
      for (size_t i = 0; i < wb.size() && initials; ++i) initials = wa[0][i] == wb[i][0];
      if (initials) best = std::max(best, 0.9);
    }
  }
  return best;
}

// 123 and 128 qualify, as do L123 and L128; equal pages, a changed letter or a different length do
// not.
bool onePageDigitChanged(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  int differences = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] < '0' || a[i] > '9' || b[i] < '0' || b[i] > '9') return false;
    ++differences;
  }
  return differences == 1;
}

bool differentDois(const ParsedReference& a, const ParsedReference& b) {
  if (a.dois.empty() || b.dois.empty()) return false;
  for (const std::string& doi : a.dois)
    if (std::find(b.dois.begin(), b.dois.end(), doi) != b.dois.end()) return false;
  return true;
}

// Name and initials are added unconditionally, so the weights sum to at least 4 and the division
// is defined.
double pairScore(const ParsedReference& a, const ParsedReference& b) {
  if (!a.dois.empty() && !b.dois.empty()) {
    for (const std::string& doi : a.dois)
      if (std::find(b.dois.begin(), b.dois.end(), doi) != b.dois.end()) return 1.0;
    return 0.0;
  }
  double sum = 0, weights = 0;
  // A bit records that a part was compared, even if it disagreed.
  unsigned evidence = 0;  // a bit per evidence part compared
  auto add = [&](Part part, double similarity) {
    const PartWeight& w = partWeight(part);
    sum += w.weight * similarity;
    weights += w.weight;
    if (w.evidence) evidence |= 1u << unsigned(part);
  };
  add(Part::LastName, a.lastName == b.lastName ? 1.0 : levenshteinSimilarity(a.lastName, b.lastName));
  // Empty initials are handled first because every text starts with an empty one, and the last
  // case reads the first letter.
  if (a.initials.empty() && b.initials.empty()) add(Part::Initials, 1.0);
  else if (a.initials.empty() || b.initials.empty()) add(Part::Initials, 0.9);
  else if (a.initials.starts_with(b.initials) || b.initials.starts_with(a.initials)) add(Part::Initials, 1.0);
  else add(Part::Initials, a.initials[0] == b.initials[0] ? 0.5 : 0.0);
  // Kept for the cap below: equal names with sources 0.5 alike average 5/6, about 0.83, which
  // would pass the default threshold.
  double sources = 0;
  if (!a.source.empty() && !b.source.empty()) add(Part::Source, sources = sourceSimilarity(a.source, b.source));
  if (!a.title.empty() && !b.title.empty()) add(Part::Title, levenshteinSimilarity(a.title, b.title));
  if (!a.volume.empty() && !b.volume.empty()) add(Part::Volume, a.volume == b.volume ? 1.0 : 0.0);
  if (!a.page.empty() && !b.page.empty())
    add(Part::Page, a.page == b.page ? 1.0 : onePageDigitChanged(a.page, b.page) ? 0.6 : 0.0);
  // With no title, one changed page digit and all else equal, this is (2 + 2 + 2 + 4 + 2.4) / 14,
  // about 0.89.
  const double score = sum / weights;
  if (evidence == 0) return std::min(score, kNameOnlyCeiling);
  // With the source the only evidence, the pair is as alike as its sources.
  if (evidence == 1u << unsigned(Part::Source)) return std::min(score, sources);
  return score;
}

}  // namespace rankfreq::analysis::merge
