// The one reading of a CSV row, fed a line at a time (RFC 4180 as exports
// and spreadsheets write it): cells are split at commas; a cell is quoted
// only when its first character is a double quote, and inside it "" is one
// quote and a line break belongs to the cell; a quote elsewhere, and
// whatever follows a closing quote, is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::exchange {

class CsvRow {
 public:
  // Adds line `number` (without its line end): the first line of a row, or
  // the next one of a row whose quoted cell runs on. True when the row is
  // complete; false while a quoted cell is open.
  bool line(std::string_view text, long number);

  // The complete row's cells (valid until the next call of line()).
  const std::vector<std::string_view>& cells() const { return cells_; }
  // The line on which each cell starts.
  const std::vector<long>& cellLines() const { return cellLines_; }
  // The row's first line.
  long rowLine() const { return rowLine_; }
  // A quoted cell runs on: the line on which its quote opened.
  bool open() const { return inQuotes_; }
  long quoteLine() const { return quoteLine_; }

 private:
  std::string text_;          // the row's cells, one after the other
  std::vector<size_t> ends_;  // end offset of each cell in text_
  std::vector<long> cellLines_;
  std::vector<std::string_view> cells_;
  bool inQuotes_ = false;
  bool cellFresh_ = true;
  long quoteLine_ = 0;
  long rowLine_ = 0;
};

}  // namespace rankfreq::exchange
