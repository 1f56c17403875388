// The CSV exports of the open sources, one row at a time (rows as split by
// the RFC 4180 reader of the tabular exports):
//
//   Lens scholarly CSV  header with `Lens ID` (and `References`, for citing
//                       records): UT Lens ID, PY Publication Year, DOI,
//                       References split at ';', each a Lens id
//   Dimensions CSV      optional `About the data:` line, header with
//                       `Publication ID` (and `Cited references`): UT
//                       Publication ID, PY PubYear, DOI, Cited references
//                       split at each ';' directly followed by '['; every
//                       cell's &amp; &lt; &gt; &quot; &#39; decoded once first
//
// Each row is a work (its reference text by its source's rule) and, in citing
// mode, a citing record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/export_reader.h"
#include "exchange/export_record.h"

namespace rankfreq::exchange {

// Receives the rows of a CSV file; `cellLines` holds the line where each cell
// starts.
class CsvRowHandler {
 public:
  virtual ~CsvRowHandler() = default;
  virtual void row(const std::vector<std::string_view>& cells, long line, const std::vector<long>& cellLines) = 0;
};

// The first row of a CSV file starts an `About the data:` line.
bool isDimensionsPreamble(const std::vector<std::string_view>& cells);
bool hasCell(const std::vector<std::string_view>& cells, std::string_view name);
// Each of the five entities replaced by its character, once.
std::string decodeEntities(std::string_view text);

std::unique_ptr<CsvRowHandler> makeLensCsvReader(RecordSink& sink, ReadMode mode);
std::unique_ptr<CsvRowHandler> makeDimensionsCsvReader(RecordSink& sink, ReadMode mode);

}  // namespace rankfreq::exchange
