/*
 * Turns the per-year marks that count() sets into totals and an ascending year list, scanning
 * years 1 to 9999.
 */
#include "analysis/record_counts.h"

namespace rankfreq::analysis {

RecordCounts RecordCounter::finish() {
  RecordCounts counts = counts_;
  for (int year = 1; year < kYears; ++year) {
    if (countedSeen_[size_t(year)]) ++counts.countedCitingYears;
    if (!readSeen_[size_t(year)]) continue;
    // Years ascend here, so the first marked one is the lowest and the last assignment below
    // leaves the highest.
    if (counts.minCitingYear == 0) counts.minCitingYear = year;
    counts.maxCitingYear = year;
    ++counts.readCitingYears;
  }
  return counts;
}

std::vector<int> RecordCounter::countedCitingYearList() const {
  std::vector<int> years;
  for (int year = 1; year < kYears; ++year)
    if (countedSeen_[size_t(year)]) years.push_back(year);
  return years;
}

}  // namespace rankfreq::analysis
