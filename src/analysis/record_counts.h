// The counting step every analysis pass takes first: which records it looks
// at, which it leaves out and why, and the citing years it meets. `rpys`,
// `indicators`, `peaks` and `report` count through it, so a record is left
// out for the same reason, and counted the same way, in each of them.
//
// Records without a citing year and the distinct citing years are counted
// two ways, kept apart by name: among every record read (what `indicators`
// reports, since its measures span the citing years of the whole table) and
// among the counted records only (what `rpys` and `report` report, since
// their spectra are of the counted records).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace rankfreq::analysis {

// Told now and then how far the pass over the table has come (records
// looked at, records in the table), e.g. to draw a progress line.
using ProgressSink = std::function<void(uint64_t done, uint64_t total)>;

struct RecordCounts {
  uint64_t recordsRead = 0;  // records not deleted
  uint64_t withoutYear = 0;  // no usable RPY
  uint64_t outOfRange = 0;   // a year outside --from/--to
  uint64_t counted = 0;      // records in the analysis
  // Records without a usable PY (a table with PY only): among the records
  // read, and among the counted ones.
  uint64_t readWithoutCitingYear = 0;
  uint64_t countedWithoutCitingYear = 0;
  // Distinct citing years among the records read, and among the counted ones.
  uint64_t readCitingYears = 0;
  uint64_t countedCitingYears = 0;
  // The lowest and highest citing year among the records read; 0 when none.
  int minCitingYear = 0;
  int maxCitingYear = 0;
};

class RecordCounter {
 public:
  static constexpr int kYears = 10000;  // years 1..9999, indexed by year

  // `from`..`to`: the inclusive year bounds; `tableHasCitingYear`: the table
  // has a PY field (else no record counts as without one); `progress` (may be
  // empty) hears of every 1024th record of `total`.
  RecordCounter(int from, int to, bool tableHasCitingYear, ProgressSink progress, uint64_t total)
      : from_(from), to_(to), tableHasCitingYear_(tableHasCitingYear), progress_(std::move(progress)),
        total_(total), readSeen_(kYears, 0), countedSeen_(kYears, 0) {}

  // Counts record `number` with reference year `year` and citing year
  // `citingYear` (0: none); true when it belongs to the analysis.
  bool count(uint32_t number, int year, int citingYear) {
    if (progress_ && number % 1024 == 0) progress_(number, total_);
    ++counts_.recordsRead;
    if (citingYear != 0) readSeen_[size_t(citingYear)] = 1;
    else if (tableHasCitingYear_) ++counts_.readWithoutCitingYear;
    if (year == 0) {
      ++counts_.withoutYear;
      return false;
    }
    if (year < from_ || year > to_) {
      ++counts_.outOfRange;
      return false;
    }
    ++counts_.counted;
    if (citingYear != 0) countedSeen_[size_t(citingYear)] = 1;
    else if (tableHasCitingYear_) ++counts_.countedWithoutCitingYear;
    return true;
  }

  // The counts, the citing years summed up; call once the pass has ended.
  RecordCounts finish();
  // The citing years of the counted records, ascending.
  std::vector<int> countedCitingYearList() const;

 private:
  int from_, to_;
  bool tableHasCitingYear_;
  ProgressSink progress_;
  uint64_t total_;
  RecordCounts counts_;
  std::vector<uint8_t> readSeen_, countedSeen_;  // per citing year: met
};

}  // namespace rankfreq::analysis
