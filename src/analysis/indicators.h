// Per-reference citation-time indicators: for every distinct reference with
// a year in range, its count, its shares of its year and of all, and how its
// citations spread over the citing years (years cited, percentile classes,
// the +/0/- sequence and the labels drawn from it).
//
// The computation is external: the records go through the project's key sort
// grouped by (year, reference), each reference becomes one compact entry of
// a spill file while its year's statistics gather, then every row is formed
// and sorted into output order by a second key sort. Memory stays bounded by
// the two sorts' runs and one year's statistics, whatever the table's size
// or how its references spread over the years.
//
// IndicatorReader hands the rows out in output order (N_CR descending, then
// RPY, then the upper-cased text in byte order), so a caller may stop after
// the first K. Without citing years (`useCitingYears` false, e.g. a table
// without PY) only the text, RPY, N_CR, PERC_YR and PERC_ALL are filled.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/peaks.h"
#include "analysis/spectrum.h"

namespace rankfreq::analysis {

struct IndicatorOptions {
  std::string table = "cr.dbf";
  int from = 1;  // inclusive year bounds
  int to = 9999;
  // Compute the citing-year steps (the table needs PY and at least one
  // record with a citing year); false skips them.
  bool useCitingYears = true;
  ProgressSink progress = nullptr;  // may be empty
  // With `worksPerYear` M above 0, each reference year's M most cited
  // references (see peaks.h) go to `yearWorks`, in ascending years, while
  // the references are grouped.
  int worksPerYear = 0;
  std::function<void(YearWorks&&)> yearWorks = nullptr;
  // false: only the counts and the year lists, no rows (next() has none),
  // which spares the rows' forming and second sort.
  bool rows = true;
};

// What the run met: the counting step's counts (of which `indicators`
// reports the citing years of every record read, the span its measures
// cover) and the rows.
struct IndicatorCounts : RecordCounts {
  uint64_t references = 0;  // rows
};

// Shares x of the percentile classes, in column order.
inline constexpr std::array<double, 5> kTopShares = {0.5, 0.75, 0.9, 0.99, 0.999};

struct IndicatorRow {
  std::string text;  // CR of the reference's first record, trailing blanks removed
  int year = 0;
  uint64_t citations = 0;       // N_CR
  double shareOfYear = 0;       // PERC_YR
  double shareOfAll = 0;        // PERC_ALL
  uint32_t citingYears = 0;     // N_PYEARS
  double shareOfCitingYears = 0;  // PERC_PYEARS (0..1)
  std::array<uint32_t, 5> top{};      // N_TOP50 .. N_TOP0_1
  std::array<uint32_t, 5> topAbove{}; // N_TOP50+ .. N_TOP0_1+
  std::string sequence;  // one of + 0 - per citing year
  std::string type;      // labels joined with " + "
};

class IndicatorReader {
 public:
  // Runs the computation up to the output order. Throws cli::Failure
  // (e.g. the table lacks a field, or has no citing year at all). As for
  // computeSpectrum, the caller has the engine started and its errors
  // turned into failures while the reader is used.
  explicit IndicatorReader(const IndicatorOptions& options);
  ~IndicatorReader();
  IndicatorReader(const IndicatorReader&) = delete;
  IndicatorReader& operator=(const IndicatorReader&) = delete;

  const IndicatorCounts& counts() const;
  // The next row in output order; false at the end. Throws
  // cli::Failure when the sort's temporary file cannot be read.
  bool next(IndicatorRow& row);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The columns of `crtool indicators`, in order.
enum IndicatorColumn : size_t {
  kColumnCr, kColumnRpy, kColumnNcr, kColumnPercYr, kColumnPercAll, kColumnNPyears, kColumnPercPyears,
  kColumnTopFirst,                 // N_TOP50 .. N_TOP0_1, then N_TOP50+ .. N_TOP0_1+
  kColumnSequence = kColumnTopFirst + 10, kColumnType, kIndicatorColumns
};
// One row's cells as `crtool indicators` prints them, before CSV quoting:
// whatever shows a row (the CSV, the report page) takes them from here. The
// strings are reused from row to row.
using IndicatorCells = std::array<std::string, kIndicatorColumns>;
void indicatorCells(const IndicatorRow& row, IndicatorCells& cells);

// The header line of `crtool indicators`, CR LF included.
std::string indicatorHeader();
// Appends one row as `crtool indicators` prints it, CR LF included;
// `cells` is room to work in.
void appendIndicatorCsv(std::string& line, const IndicatorRow& row, IndicatorCells& cells);

}  // namespace rankfreq::analysis
