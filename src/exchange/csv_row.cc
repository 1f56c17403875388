/*
 * Gathers the unquoted cells of a row in one buffer, over as many calls as the row has lines. The
 * views are cut only when the row is complete, because appending can move the buffer.
 */
#include "exchange/csv_row.h"

namespace rankfreq::exchange {

bool CsvRow::line(std::string_view text, long number) {
  if (!inQuotes_) {
    rowLine_ = number;
    text_.clear();
    ends_.clear();
    cellLines_.assign(1, number);
    cellFresh_ = true;
  } else {
    // Puts back the line break inside the quoted cell, as a plain LF.
    text_.push_back('\n');
  }
  // The row "a""b"c,d gives the cells a"bc and d.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes_) {
      if (c != '"') {
        text_.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        text_.push_back('"');
        ++i;
      } else {
        inQuotes_ = false;
      }
    } else if (c == ',') {
      ends_.push_back(text_.size());
      cellLines_.push_back(number);
      cellFresh_ = true;
    } else if (c == '"' && cellFresh_) {
      inQuotes_ = true;
      quoteLine_ = number;
      cellFresh_ = false;
    } else {
      text_.push_back(c);
      cellFresh_ = false;
    }
  }
  if (inQuotes_) return false;
  ends_.push_back(text_.size());
  cells_.clear();
  size_t start = 0;
  for (size_t end : ends_) {
    cells_.push_back(std::string_view(text_).substr(start, end - start));
    start = end;
  }
  return true;
}

}  // namespace rankfreq::exchange
