// The report page: one self-contained HTML5 document (no script, style
// sheet, font or image from outside) that opens from disk with no network.
// It is written in order, piece by piece, so a long table of references
// never has to be held whole:
//   begin (heading and counts), figure... , beginReferences, reference...,
//   endReferences, finish (explanations, the sorting script).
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
