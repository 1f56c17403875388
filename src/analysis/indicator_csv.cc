// The CSV form of indicator rows, as `crtool indicators` prints them.
#include <cstdio>

#include "analysis/indicators.h"
#include "exchange/csv_export.h"

namespace rankfreq::analysis {

std::string indicatorHeader() {
  return "CR,RPY,N_CR,PERC_YR,PERC_ALL,N_PYEARS,PERC_PYEARS,N_TOP50,N_TOP25,N_TOP10,N_TOP1,N_TOP0_1,"
         "N_TOP50+,N_TOP25+,N_TOP10+,N_TOP1+,N_TOP0_1+,SEQUENCE,TYPE\r\n";
}

void appendIndicatorCsv(std::string& line, const IndicatorRow& row) {
  char buffer[96];
  exchange::appendCsvField(line, row.text);
  int n = std::snprintf(buffer, sizeof buffer, ",%d,%llu,%.4f,%.4f,%u,%.4f", row.year,
                        static_cast<unsigned long long>(row.citations), row.shareOfYear, row.shareOfAll,
                        row.citingYears, row.shareOfCitingYears);
  line.append(buffer, size_t(n));
  for (uint32_t count : row.top) line.append(buffer, size_t(std::snprintf(buffer, sizeof buffer, ",%u", count)));
  for (uint32_t count : row.topAbove) line.append(buffer, size_t(std::snprintf(buffer, sizeof buffer, ",%u", count)));
  line.push_back(',');
  line += row.sequence;
  line.push_back(',');
  exchange::appendCsvField(line, row.type);
  line += "\r\n";
}

}  // namespace rankfreq::analysis
