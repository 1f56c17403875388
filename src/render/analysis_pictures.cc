#include "render/analysis_pictures.h"

namespace rankfreq::render {

namespace {

std::string medianColumn(int median) { return "Median-" + std::to_string(median); }

}  // namespace

SpectrumChartInput spectrumChartInput(const analysis::Spectrum& spectrum) {
  SpectrumChartInput input;
  input.tableName = spectrum.table;
  input.median = spectrum.median;
  const std::string median = medianColumn(spectrum.median);
  input.rows.reserve(spectrum.years.size());
  for (const analysis::SpectrumYear& year : spectrum.years) {
    input.rows.push_back({year.year, static_cast<int64_t>(year.ncr), year.deviation,
                          "Year " + std::to_string(year.year) + ", NCR " + std::to_string(year.ncr) + ", " + median +
                              " " + std::to_string(year.deviation) + ", AVG " +
                              analysis::averageText(year.ncr, year.cnt)});
  }
  return input;
}

MultiMapInput multiMapInput(const analysis::Spectrum& spectrum) {
  MultiMapInput input;
  input.tableName = spectrum.table;
  input.median = spectrum.median;
  if (!spectrum.years.empty()) {
    input.firstYear = spectrum.firstYear();
    input.lastYear = spectrum.lastYear();
  }
  const std::string median = medianColumn(spectrum.median);
  input.rows.reserve(spectrum.citingYears.size());
  for (size_t i = 0; i < spectrum.citingYears.size(); ++i) {
    const int citingYear = spectrum.citingYears[i];
    MapRow row{citingYear, {}};
    for (const analysis::SpectrumYear& year : spectrum.citingYearRow(i)) {
      row.cells.push_back({year.deviation, "PY " + std::to_string(citingYear) + ", Year " + std::to_string(year.year) +
                                               ", NCR " + std::to_string(year.ncr) + ", " + median + " " +
                                               std::to_string(year.deviation)});
    }
    input.rows.push_back(std::move(row));
  }
  return input;
}

}  // namespace rankfreq::render
