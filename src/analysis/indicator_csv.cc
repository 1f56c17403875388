// The printed form of indicator rows, as `crtool indicators` prints them.
#include <cstdio>

#include "analysis/indicators.h"
#include "exchange/csv_export.h"

namespace rankfreq::analysis {

namespace {

// The return value of snprintf becomes the cell's length, so a format must succeed and yield fewer
// than 64 characters; a longer result would be counted past the end of the buffer.
template <typename... Values>
void print(std::string& cell, const char* format, Values... values) {
  char buffer[64];
  cell.assign(buffer, size_t(std::snprintf(buffer, sizeof buffer, format, values...)));
}

}  // namespace

void indicatorCells(const IndicatorRow& row, IndicatorCells& cells) {
  cells[kColumnCr] = row.text;
  print(cells[kColumnRpy], "%d", row.year);
  print(cells[kColumnNcr], "%llu", static_cast<unsigned long long>(row.citations));
  print(cells[kColumnPercYr], "%.4f", row.shareOfYear);
  print(cells[kColumnPercAll], "%.4f", row.shareOfAll);
  print(cells[kColumnNPyears], "%u", row.citingYears);
  // Stays a fraction from 0 to 1, whereas PERC_YR and PERC_ALL above are already scaled to 100.
  print(cells[kColumnPercPyears], "%.4f", row.shareOfCitingYears);
  // One pass fills both runs of five: i = 1 goes to kColumnTopFirst + 1 (N_TOP25) and
  // kColumnTopFirst + 6 (N_TOP25+).
  for (size_t i = 0; i < row.top.size(); ++i) {
    print(cells[kColumnTopFirst + i], "%u", row.top[i]);
    print(cells[kColumnTopFirst + row.top.size() + i], "%u", row.topAbove[i]);
  }
  cells[kColumnSequence] = row.sequence;
  cells[kColumnType] = row.type;
}

std::string indicatorHeader() {
  // The names must follow the order of IndicatorColumn, since rows are written by column index.
  return "CR,RPY,N_CR,PERC_YR,PERC_ALL,N_PYEARS,PERC_PYEARS,N_TOP50,N_TOP25,N_TOP10,N_TOP1,N_TOP0_1,"
         "N_TOP50+,N_TOP25+,N_TOP10+,N_TOP1+,N_TOP0_1+,SEQUENCE,TYPE\r\n";
}

void appendIndicatorCsv(std::string& line, const IndicatorRow& row, IndicatorCells& cells) {
  indicatorCells(row, cells);
  for (size_t column = 0; column < cells.size(); ++column) {
    if (column > 0) line.push_back(',');
    exchange::appendCsvField(line, cells[column]);
  }
  line += "\r\n";
}

}  // namespace rankfreq::analysis
