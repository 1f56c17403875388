// The report page: one self-contained HTML5 document (no script, style
// sheet, font or image from outside) that opens from disk with no network.
// It is written in order, piece by piece, so a long table of references
// never has to be held whole:
//   begin (heading and counts), figure..., peaks, figure..., yearWorks,
//   beginReferences, reference..., endReferences, finish (explanations, the
//   script: sorting, and the year panel when the page has one).
// A bar of the spectrum chart (figure with yearPanel) opens its year's works
// in a panel under the chart, by click or by Enter or Space on the focused
// bar; the same bar again, or Escape, closes it.
// Every outside text (table name, reference texts, file names) is escaped;
// bytes that are not valid UTF-8 show as U+FFFD. The table of references is
// plain HTML: the inline script only adds sorting, so the page reads the
// same with scripts off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::render {

struct ReportHeading {
  std::string tableName;
  std::string date;  // YYYY-MM-DD
  std::optional<std::pair<int, int>> grid;  // first and last year, none when empty
  int median = 5;
  uint64_t recordsRead = 0;
  uint64_t withoutYear = 0;
  uint64_t references = 0;
  bool haveCitingYears = false;  // the table has PY
  uint64_t withoutCitingYear = 0;
  uint64_t citingYears = 0;  // distinct
};

struct ReportFigure {
  std::string heading;
  std::string svg;       // inline form
  std::string csv;       // the exact bytes the picture was drawn from
  std::string fileName;  // offered when the data is saved
  bool yearPanel = false;  // the panel of a year's works goes right under the picture
  // When not empty: the caption says this instead of linking the data
  // (which is then too large to carry in the page).
  std::string dataNote = {};
};

// A work as `crtool peaks` prints it.
struct ReportWork {
  std::string text, ncr, share;  // CR, N_CR, PERC_YR
};

// One peak and its works; numbers as printed.
struct ReportPeak {
  std::string rank, year, ncr, deviation;
  std::vector<ReportWork> works;
};

struct ReportPeaks {
  std::string medianColumn;  // "Median-5"
  uint64_t all = 0;          // the peaks of the whole spectrum
  uint64_t works = 5;        // the most cited works shown per peak
  std::vector<ReportPeak> peaks;
  std::string csv;  // what `crtool peaks` prints for them
};

// A grid year's works, shown when its bar is chosen.
struct ReportYearWorks {
  int year = 0;
  std::string heading;  // "Year 1991: NCR 344, deviation 223"
  std::vector<ReportWork> works;
};

// One row of the table of references, each value as printed in CSV.
struct ReportReference {
  std::string_view text, rpy, ncr, percYr, percAll;
  std::string_view nPyears, sequence, type;  // with citing years only
};

class ReportPage {
 public:
  explicit ReportPage(std::FILE* out) : out_(out) {}

  void begin(const ReportHeading& heading);
  void figure(const ReportFigure& figure);
  // The section of peaks and the works behind them, with the CSV to save.
  void peaks(const ReportPeaks& peaks);
  // The works of every year a bar can show, as JSON for the panel's script
  // (a figure with `yearPanel` shows them).
  void yearWorks(const std::vector<ReportYearWorks>& years);
  // `shown`: how many rows follow; `citingYears`: whether the three citing
  // year columns are there.
  void beginReferences(uint64_t shown, uint64_t references, bool citingYears);
  void reference(const ReportReference& row);
  void endReferences();
  void finish(bool citingYears, int median);

 private:
  void write(std::string_view text);
  void flushBuffer();

  std::FILE* out_;
  std::string buffer_;
  bool citingYears_ = false;
};

}  // namespace rankfreq::render
