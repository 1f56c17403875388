/*
 * Turns yearly reference counts into a ranked list of peak years with their most cited works.
 * computePeaks makes one reader pass that gathers a list of works per year, lays the counts on a
 * grid without gaps, and has rankPeaks pick the peaks and attach the lists. TopWorks builds such a
 * list one year at a time: start, then add for each work, then finish with the year's total. The
 * CSV functions print the result.
 */
#include "analysis/peaks.h"

#include <algorithm>
#include <cstdio>

#include "analysis/indicators.h"
#include "exchange/csv_export.h"

namespace rankfreq::analysis {

void TopWorks::start(int year) {
  year_ = year;
  kept_.clear();
}

void TopWorks::add(std::string_view upper, std::string_view text, uint64_t citations) {
  // Before `other` in output order.
  const auto before = [&](const Entry& other) {
    return citations != other.work.citations ? citations > other.work.citations : upper < other.upper;
  };
  // kept_ stays sorted best first, so a full list needs only its last entry to turn a work away; a
  // complete tie loses to the entry already there.
  if (kept_.size() == limit_ && !before(kept_.back())) return;
  size_t at = kept_.size();
  while (at > 0 && before(kept_[at - 1])) --at;
  // A full list gets here only when the new work beats the last entry, so `at` is still a valid
  // position after the pop.
  if (kept_.size() == limit_) kept_.pop_back();
  kept_.insert(kept_.begin() + std::ptrdiff_t(at), Entry{std::string(upper), YearWork{std::string(text), citations, 0}});
}

YearWorks TopWorks::finish(uint64_t ncr) {
  YearWorks list{year_, ncr, {}};
  list.works.reserve(kept_.size());
  for (Entry& entry : kept_) {
    // The expression `indicators` computes PERC_YR with, so the printed
    // digits agree.
    entry.work.shareOfYear = (100.0 * double(entry.work.citations)) / double(ncr);
    list.works.push_back(std::move(entry.work));
  }
  kept_.clear();
  return list;
}

// A run of equal deviations counts as one peak, placed at its first year, if it is positive and
// higher than both neighbours. Deviations 0, 5, 5, 2, 7 give positions 1 and 4, returned as 4, 1.
std::vector<size_t> peakPositions(const std::vector<SpectrumYear>& grid) {
  std::vector<size_t> peaks;
  const auto deviationAt = [&](size_t k, bool inside) { return inside ? grid[k].deviation : int64_t(0); };
  for (size_t start = 0; start < grid.size();) {
    size_t end = start + 1;  // the run of equal deviations is start..end-1
    while (end < grid.size() && grid[end].deviation == grid[start].deviation) ++end;
    const int64_t d = grid[start].deviation;
    // At start 0 the index wraps round, but the flag keeps it from being used; beyond either end
    // the deviation counts as 0.
    const int64_t before = deviationAt(start - 1, start > 0);
    const int64_t after = deviationAt(end, end < grid.size());
    if (d > 0 && before < d && after < d) peaks.push_back(start);
    start = end;
  }
  // Stable, so peaks of equal height stay in grid order.
  std::stable_sort(peaks.begin(), peaks.end(),
                   [&](size_t a, size_t b) { return grid[a].deviation > grid[b].deviation; });
  return peaks;
}

PeakList rankPeaks(const std::vector<SpectrumYear>& grid, const std::vector<YearWorks>& lists, size_t top) {
  PeakList list;
  const std::vector<size_t> positions = peakPositions(grid);
  // Counts the peaks before `top` cuts the list.
  list.all = positions.size();
  for (size_t rank = 0; rank < positions.size() && rank < top; ++rank) {
    RankedPeak peak{int(rank + 1), grid[positions[rank]], {}};
    // The binary search needs `lists` in ascending year order.
    const auto found = std::lower_bound(lists.begin(), lists.end(), peak.year.year,
                                        [](const YearWorks& works, int year) { return works.year < year; });
    if (found != lists.end() && found->year == peak.year.year) peak.works = found->works;
    list.ranked.push_back(std::move(peak));
  }
  return list;
}

std::string shareText(double share) {
  char buffer[64];
  return std::string(buffer, size_t(std::snprintf(buffer, sizeof buffer, "%.4f", share)));
}

void writePeaksCsv(const PeakList& peaks, int median, const TextSink& sink) {
  std::string text = "PEAK,Year,NCR,Median-" + std::to_string(median) + ",CR,N_CR,PERC_YR\r\n";
  for (const RankedPeak& peak : peaks.ranked) {
    const std::string head = std::to_string(peak.rank) + ',' + std::to_string(peak.year.year) + ',' +
                             std::to_string(peak.year.ncr) + ',' + std::to_string(peak.year.deviation) + ',';
    for (const YearWork& work : peak.works) {
      text += head;
      exchange::appendCsvField(text, work.text);
      text += ',' + std::to_string(work.citations) + ',' + shareText(work.shareOfYear) + "\r\n";
    }
    // Full chunks leave between peaks; the text is cleared right after, so the sink must use the
    // bytes during the call.
    if (text.size() >= (1u << 16)) {
      sink(text);
      text.clear();
    }
  }
  sink(text);
}

std::string peaksCsv(const PeakList& peaks, int median) {
  std::string all;
  writePeaksCsv(peaks, median, [&all](std::string_view bytes) { all.append(bytes); });
  return all;
}

PeakTable computePeaks(const PeakOptions& options) {
  PeakTable result;
  result.table = options.table;
  result.median = options.median;
  std::vector<YearWorks> lists;
  IndicatorOptions pass;
  pass.table = options.table;
  pass.from = options.from, pass.to = options.to;
  pass.useCitingYears = false;
  pass.rows = false;
  pass.worksPerYear = options.works;
  pass.yearWorks = [&lists](YearWorks&& works) { lists.push_back(std::move(works)); };
  pass.progress = options.progress;
  const IndicatorReader reader(pass);
  // The cast assigns the shared base part alone, so `references` is copied separately.
  static_cast<RecordCounts&>(result.counts) = reader.counts();
  result.counts.references = reader.counts().references;

  // The spectrum's grid: the first to the last year with a record.
  std::vector<SpectrumYear> grid;
  if (!lists.empty()) {
    const int first = lists.front().year, last = lists.back().year;
    std::vector<uint64_t> ncr(size_t(last - first + 1), 0);
    // Years without a list keep 0: lists for 1990 and 1993 give four grid years.
    for (const YearWorks& year : lists) ncr[size_t(year.year - first)] = year.ncr;
    const std::vector<int64_t> deviations = medianDeviations(ncr, options.median);
    for (int year = first; year <= last; ++year) {
      const size_t k = size_t(year - first);
      grid.push_back(SpectrumYear{year, ncr[k], 0, deviations[k]});
    }
  }
  result.years = grid.size();
  result.peaks = rankPeaks(grid, lists, size_t(options.top));
  return result;
}

}  // namespace rankfreq::analysis
