// The reference publication year spectrum of a table: per year of the grid,
// the number of records (NCR), of distinct references (CNT), and NCR's
// deviation from the median of the N-year window around it; optionally the
// same per citing year (one spectrum per citing year on the common grid).
//
// One pass over the table, in pieces of the file, fills per-year counters (a
// few arrays of 10,000 years) and counts the distinct references per year by
// fingerprint (see fingerprint.h): in a set of bounded size while they fit;
// when they do not, full sets go to temporary files split by fingerprint,
// each counted by itself afterwards, so memory stays bounded whatever the
// table's size. The per-citing-year counts are held as
// one counter per (citing year, grid year) pair that occurs.
//
// Everything a caller shows (the CSV of `crtool rpys`, a chart, a report) is
// drawn from one Spectrum: nothing is computed twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/record_counts.h"

namespace rankfreq::analysis {

// Receives output bytes in order, in pieces.
using TextSink = std::function<void(std::string_view bytes)>;

struct SpectrumOptions {
  std::string table = "cr.dbf";
  int from = 1;  // inclusive year bounds; 1..9999 means no bound
  int to = 9999;
  int median = 5;             // odd, 3..99
  bool byCitingYear = false;  // also per citing year (the table needs PY)
  ProgressSink progress = nullptr;  // may be empty
};

// What the run met, for the report on standard error and a report page:
// the counting step's counts (of which `rpys` reports the citing years of
// the counted records) and the distinct references.
struct SpectrumCounts : RecordCounts {
  uint64_t references = 0;  // distinct references among the counted records
};

struct SpectrumYear {
  int year = 0;
  uint64_t ncr = 0;        // records of that year
  uint64_t cnt = 0;        // distinct references of that year (0 in per-citing-year rows)
  int64_t deviation = 0;   // ncr - median of the window
};

struct Spectrum {
  std::string table;  // as given
  int median = 5;
  bool hasCitingYear = false;  // the table has a PY field
  SpectrumCounts counts;
  // The grid: lowest to highest counted year, every year in between; empty
  // when no record was counted.
  std::vector<SpectrumYear> years;
  // Citing years with a counted record, ascending (filled when asked for).
  std::vector<int> citingYears;

  int firstYear() const { return years.empty() ? 0 : years.front().year; }
  int lastYear() const { return years.empty() ? 0 : years.back().year; }
  // The spectrum of citingYears[index] on the grid (cnt left 0).
  std::vector<SpectrumYear> citingYearRow(size_t index) const;

  // The per-citing-year counts that are not 0, by citing year then year;
  // citingYearRow() is the way to read them.
  struct PairCount {
    int citingYear = 0;
    int year = 0;
    uint64_t records = 0;
  };
  std::vector<PairCount> pairCounts;
};

// Computes the spectrum. Throws cli::Failure (table name and reason).
// The caller runs it with the engine started (cli::startTableEngine)
// and its errors turned into failures (cli::EngineErrorsAsFailures).
Spectrum computeSpectrum(const SpectrumOptions& options);

// deviation[k] = values[k] - median of values[k-r .. k+r], outside counting 0.
std::vector<int64_t> medianDeviations(const std::vector<uint64_t>& values, int window);

// NCR / CNT with %.3f, trailing zeros and point removed; empty when cnt is 0.
std::string averageText(uint64_t ncr, uint64_t cnt);

// The CSV `crtool rpys` prints: Year,NCR,Median-N,AVG.
void writeSpectrumCsv(const Spectrum& spectrum, const TextSink& sink);
// The CSV `crtool rpys --by-citing-year` prints: PY,Year,NCR,Median-N.
void writeCitingYearCsv(const Spectrum& spectrum, const TextSink& sink);
// Both as one string (for a page that embeds them).
std::string spectrumCsv(const Spectrum& spectrum);
std::string citingYearCsv(const Spectrum& spectrum);

}  // namespace rankfreq::analysis
