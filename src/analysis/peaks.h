// The peaks of a publication-year spectrum and the works behind them.
//
// A peak is the first year of a run of consecutive grid years with equal
// deviation d above 0 whose neighbours just before and just after the run
// both have a lower d (a year outside the grid counts 0): 3, 3, 1 make the
// first 3 a peak; 3, 3, 5 make no peak of the 3s. Peaks rank by d
// descending, then year ascending.
//
// The works of a year are its M most cited references in `indicators`'
// order (N_CR descending, then the upper-cased text in byte order), each
// with the text of its first record and its share of the year's NCR. They
// come from the grouping walk of an indicators pass (IndicatorOptions::
// worksPerYear), which meets every reference of a year together, so no
// other pass is needed; `crtool peaks` runs that pass alone, without the
// rows' second sort (computePeaks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/spectrum.h"

namespace rankfreq::analysis {

struct YearWork {
  std::string text;        // as in the reference's first record
  uint64_t citations = 0;  // N_CR
  double shareOfYear = 0;  // PERC_YR, in percent
};

// One reference year's most cited references, in output order.
struct YearWorks {
  int year = 0;
  uint64_t ncr = 0;  // the year's records
  std::vector<YearWork> works;
};

// Keeps the M most cited references of one year while they stream by in
// any order.
class TopWorks {
 public:
  explicit TopWorks(int works) : limit_(size_t(works)) {}
  void start(int year);
  // A reference of the year: its upper-cased text (what orders ties), its
  // text as shown, its records.
  void add(std::string_view upper, std::string_view text, uint64_t citations);
  // The year's list, shares taken of `ncr` (the year's records).
  YearWorks finish(uint64_t ncr);

 private:
  struct Entry {
    std::string upper;
    YearWork work;
  };
  size_t limit_;
  int year_ = 0;
  std::vector<Entry> kept_;  // in output order, at most limit_
};

// A ranked peak: rank 1 is the highest.
struct RankedPeak {
  int rank = 0;
  SpectrumYear year;  // its NCR and deviation
  std::vector<YearWork> works;
};

struct PeakList {
  size_t all = 0;                  // the peaks of the whole grid
  std::vector<RankedPeak> ranked;  // the first `top`, in rank order
};

// The grid positions of every peak of `grid`, in rank order.
std::vector<size_t> peakPositions(const std::vector<SpectrumYear>& grid);

// The first `top` peaks of `grid` with their works, taken from `lists`
// (ascending years; a year without a list has no works).
PeakList rankPeaks(const std::vector<SpectrumYear>& grid, const std::vector<YearWorks>& lists, size_t top);

// The CSV `crtool peaks` prints: PEAK,Year,NCR,Median-N,CR,N_CR,PERC_YR,
// one row per peak and work, peaks in rank order.
void writePeaksCsv(const PeakList& peaks, int median, const TextSink& sink);
std::string peaksCsv(const PeakList& peaks, int median);

// PERC_YR as `indicators` prints it: four decimals.
std::string shareText(double share);

struct PeakOptions {
  std::string table = "cr.dbf";
  int from = 1;  // inclusive year bounds
  int to = 9999;
  int median = 5;  // odd, 3..99
  int top = 10;    // peaks written, 1..1000
  int works = 5;   // works per peak, 1..100
  ProgressSink progress = nullptr;
};

struct PeakTable {
  std::string table;
  int median = 5;
  SpectrumCounts counts;  // as `rpys` counts (references: distinct)
  size_t years = 0;       // the grid's years
  PeakList peaks;
};

// One indicators pass without rows: the spectrum's NCR and deviations and
// each year's works, then the peaks. Throws cli::Failure as the indicators
// do; the caller has the engine started and its errors turned into failures.
PeakTable computePeaks(const PeakOptions& options);

}  // namespace rankfreq::analysis
