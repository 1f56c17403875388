/*
 * Converts spectra, peaks and work lists into the plain structs that the chart, map and report
 * renderers take, composing their titles and headings on the way. Each function builds its result
 * from its arguments alone, and one helper supplies the median label so that all pictures name
 * that column alike. The map has two paths: one cell per pair of years, or sums over blocks when
 * the requested size calls for aggregation.
 */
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
    // With median 5, a year 1991 holding NCR 344 and deviation 223 gets a title starting "Year
    // 1991, NCR 344, Median-5 223, AVG ".
    input.rows.push_back({year.year, static_cast<int64_t>(year.ncr), year.deviation,
                          "Year " + std::to_string(year.year) + ", NCR " + std::to_string(year.ncr) + ", " + median +
                              " " + std::to_string(year.deviation) + ", AVG " +
                              analysis::averageText(year.ncr, year.cnt),
                          yearHeading(year)});
  }
  return input;
}

std::string yearHeading(const analysis::SpectrumYear& year) {
  return "Year " + std::to_string(year.year) + ": NCR " + std::to_string(year.ncr) + ", deviation " +
         std::to_string(year.deviation);
}

namespace {

std::vector<ReportWork> reportWorks(const std::vector<analysis::YearWork>& works) {
  std::vector<ReportWork> shown;
  shown.reserve(works.size());
  for (const analysis::YearWork& work : works)
    shown.push_back({work.text, std::to_string(work.citations), analysis::shareText(work.shareOfYear)});
  return shown;
}

}  // namespace

// The limit `works` is only recorded in the section; the lists are not cut to it here, so they
// must already have the wanted length. The table cells and the CSV text come from the same peaks
// and median, which keeps them in agreement.
ReportPeaks reportPeaks(const analysis::PeakList& peaks, int median, int works) {
  ReportPeaks section;
  section.medianColumn = medianColumn(median);
  section.all = peaks.all;
  section.works = uint64_t(works);
  for (const analysis::RankedPeak& peak : peaks.ranked)
    section.peaks.push_back({std::to_string(peak.rank), std::to_string(peak.year.year), std::to_string(peak.year.ncr),
                             std::to_string(peak.year.deviation), reportWorks(peak.works)});
  section.csv = analysis::peaksCsv(peaks, median);
  return section;
}

// Merges two ascending sequences in one pass. The list position never moves back, so unsorted
// input would lose years. For grid years 1990 to 1992 and lists for 1990 and 1992, the year 1991
// is left out.
std::vector<ReportYearWorks> reportYearWorks(const analysis::Spectrum& spectrum,
                                             const std::vector<analysis::YearWorks>& lists) {
  std::vector<ReportYearWorks> years;
  auto list = lists.begin();
  for (const analysis::SpectrumYear& year : spectrum.years) {
    while (list != lists.end() && list->year < year.year) ++list;
    // The end test has to come before the year comparison, which dereferences the iterator.
    if (year.ncr == 0 || list == lists.end() || list->year != year.year) continue;
    years.push_back({year.year, yearHeading(year), reportWorks(list->works)});
  }
  return years;
}

MultiMapInput multiMapInput(const analysis::Spectrum& spectrum, ChartSize size) {
  MultiMapInput input;
  input.tableName = spectrum.table;
  input.median = spectrum.median;
  // An empty spectrum has no first or last year to ask for, so the input keeps its own initial
  // values.
  if (!spectrum.years.empty()) {
    input.firstYear = spectrum.firstYear();
    input.lastYear = spectrum.lastYear();
  }
  const std::string median = medianColumn(spectrum.median);
  const size_t citingYears = spectrum.citingYears.size();
  input.blocks = mapBlocks(spectrum.years.size(), citingYears, size);
  const size_t perRow = size_t(input.blocks.citingYearsPerRow), perColumn = size_t(input.blocks.yearsPerColumn);
  if (!input.blocks.aggregated()) {
    input.rows.reserve(citingYears);
    for (size_t i = 0; i < citingYears; ++i) {
      const int citingYear = spectrum.citingYears[i];
      MapRow row{citingYear, {}};
      for (const analysis::SpectrumYear& year : spectrum.citingYearRow(i)) {
        row.cells.push_back({year.deviation, "PY " + std::to_string(citingYear) + ", Year " +
                                                 std::to_string(year.year) + ", NCR " + std::to_string(year.ncr) +
                                                 ", " + median + " " + std::to_string(year.deviation)});
      }
      input.rows.push_back(std::move(row));
    }
    return input;
  }
  // Blocks: one citing year's row at a time is summed into its block's.
  const size_t columns = (spectrum.years.size() + perColumn - 1) / perColumn;
  // One sum per block of years, rounded up: 25 years at 10 per column give 3 sums, the last
  // covering 5 years.
  std::vector<int64_t> deviations(columns);
  std::vector<uint64_t> ncr(columns);
  // A block of a single year prints that year once; otherwise the ends are joined by an en dash,
  // spelled as its UTF-8 bytes.
  const auto range = [](int first, int last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "\xE2\x80\x93" + std::to_string(last);
  };
  for (size_t first = 0; first < citingYears; first += perRow) {
    // `last` is inclusive and clipped: 23 citing years at 10 per row give the index ranges 0 to 9,
    // 10 to 19 and 20 to 22.
    const size_t last = std::min(first + perRow, citingYears) - 1;
    // The sums are reused for every row of blocks and would otherwise carry over from the one
    // before.
    std::fill(deviations.begin(), deviations.end(), 0);
    std::fill(ncr.begin(), ncr.end(), 0);
    for (size_t i = first; i <= last; ++i) {
      const std::vector<analysis::SpectrumYear> row = spectrum.citingYearRow(i);
      for (size_t k = 0; k < row.size(); ++k) {
        deviations[k / perColumn] += row[k].deviation;
        ncr[k / perColumn] += row[k].ncr;
      }
    }
    MapRow row{spectrum.citingYears[first], {}};
    const std::string citing = "PY " + range(spectrum.citingYears[first], spectrum.citingYears[last]);
    for (size_t c = 0; c < columns; ++c) {
      // Counts on the grid holding consecutive years. With 1980 to 2004 and 10 per column, block 2
      // starts at 2000 and is clipped from 2009 to 2004.
      const int from = input.firstYear + int(c * perColumn);
      const int to = std::min(input.lastYear, from + int(perColumn) - 1);
      row.cells.push_back({deviations[c], citing + ", Years " + range(from, to) + ", NCR " + std::to_string(ncr[c]) +
                                              ", " + median + " summed " + std::to_string(deviations[c])});
    }
    input.rows.push_back(std::move(row));
  }
  return input;
}
}  // namespace rankfreq::render
