// Peaks of the spectrum and the works behind them, worked out by hand.
#include "analysis/peaks.h"

#include <map>
#include <random>

#include "analysis/indicators.h"
#include "analysis_fixture.h"

namespace rankfreq::analysis::testing {
namespace {

class PeaksTest : public AnalysisTest {};

// Which grid years are peaks, in rank order, for deviations given from 2000 on.
TEST(PeakPositionsTest, FirstYearOfARunAboveBothNeighboursRankedByDeviationThenYear) {
  const struct {
    std::vector<int64_t> deviations;
    std::vector<int> peaks;
  } cases[] = {
      {{3, 3, 1}, {2000}},                          // a plateau at the first grid year
      {{3, 3, 5}, {2002}},                          // no peak of the 3s; the last grid year is one
      {{1, 2, 2, 1, 4, 0, 4}, {2004, 2006, 2001}},  // equal deviations ranked by year
      {{1, 1, 1}, {2000}},                          // one run over the whole grid
      {{2}, {2000}},
      {{0, -1, -2, -1}, {}},                        // nothing above 0
      {{-3, 0, -3}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.deviations));
    std::vector<SpectrumYear> grid;
    for (size_t k = 0; k < c.deviations.size(); ++k) grid.push_back({int(2000 + k), 1, 1, c.deviations[k]});
    std::vector<int> years;
    for (size_t at : peakPositions(grid)) years.push_back(grid[at].year);
    EXPECT_EQ(years, c.peaks);
  }
}

// NCR 1990..1995 = 1, 5, 1, 1, 4, 1. With a median of 3 (or 5) the
// deviations are 0, 4, 0, 0, 3, 0: peaks 1991 (rank 1) and 1994 (rank 2).
// 1991: A x2, b/B x2 (first record "b"), C x1; 1994: Z x3, y x1. Ties in
// N_CR go by the upper-cased text: A before B.
const std::vector<Citation> kPeaked = {
    {"Lone", "1990", "2000"}, {"b", "1991", "2001"},  {"A", "1991", "2001"}, {"B", "1991", "2002"},
    {"C", "1991", "2003"},    {"a", "1991", ""},      {"D", "1992", "2001"}, {"E", "1993", "2001"},
    {"Z", "1994", "2001"},    {"y", "1994", "2002"},  {"Z", "1994", "2003"}, {"Z", "1994", "2004"},
    {"F", "1995", "2001"},    {"No year", "", "2001"}, {"Half", "1993.5", "2001"},
};

TEST_F(PeaksTest, PeakRowsWorkedByHand) {
  writeTable("t.dbf", kPeaked);
  const struct {
    PeakOptions options;
    std::string csv;
    size_t all;
  } cases[] = {
      {{.table = "t.dbf", .median = 3, .works = 2},
       "PEAK,Year,NCR,Median-3,CR,N_CR,PERC_YR\r\n"
       "1,1991,5,4,A,2,40.0000\r\n"
       "1,1991,5,4,b,2,40.0000\r\n"
       "2,1994,4,3,Z,3,75.0000\r\n"
       "2,1994,4,3,y,1,25.0000\r\n",
       2},
      // Fewer works than asked for; the default median; only the first peak.
      {{.table = "t.dbf", .top = 1, .works = 100},
       "PEAK,Year,NCR,Median-5,CR,N_CR,PERC_YR\r\n"
       "1,1991,5,4,A,2,40.0000\r\n"
       "1,1991,5,4,b,2,40.0000\r\n"
       "1,1991,5,4,C,1,20.0000\r\n",
       2},
      // From 1992 the grid is 1992..1995 (NCR 1, 1, 4, 1): 1994 alone.
      {{.table = "t.dbf", .from = 1992, .median = 3, .works = 1},
       "PEAK,Year,NCR,Median-3,CR,N_CR,PERC_YR\r\n"
       "1,1994,4,3,Z,3,75.0000\r\n",
       1},
      // Up to 1990: one year, one record, deviation 1 - 0: a peak.
      {{.table = "t.dbf", .to = 1990, .median = 3},
       "PEAK,Year,NCR,Median-3,CR,N_CR,PERC_YR\r\n"
       "1,1990,1,1,Lone,1,100.0000\r\n",
       1},
      // No year in range: no peak, the header only.
      {{.table = "t.dbf", .from = 1996}, "PEAK,Year,NCR,Median-5,CR,N_CR,PERC_YR\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    const PeakTable peaks = computePeaks(c.options);
    EXPECT_EQ(peaksCsv(peaks.peaks, c.options.median), c.csv);
    EXPECT_EQ(peaks.peaks.all, c.all);
  }
  const PeakTable all = computePeaks({.table = "t.dbf"});
  EXPECT_EQ(all.years, 6u);
  EXPECT_EQ(all.counts.recordsRead, 15u);
  EXPECT_EQ(all.counts.withoutYear, 2u);
  EXPECT_EQ(all.counts.references, 9u);  // Lone, A, B, C, D, E, Z, y, F
}

// A plateau: 1990 and 1991 share the highest deviation, only 1990 is a peak.
TEST_F(PeaksTest, APlateauIsOnePeakAtItsFirstYear) {
  std::vector<Citation> rows;
  for (int i = 0; i < 4; ++i) rows.push_back({"P" + std::to_string(i % 2), "1990", "2000"});
  for (int i = 0; i < 4; ++i) rows.push_back({"Q", "1991", "2000"});
  writeTable("t.dbf", rows);
  // NCR 4, 4 and the window of 3 with 0 outside: medians 4, 4 -> deviations 0, 0.
  EXPECT_EQ(computePeaks({.table = "t.dbf", .median = 3}).peaks.all, 0u);
  // NCR 4, 4 over a window of 5: medians 0, 0 -> 4, 4: one peak, at 1990.
  const PeakTable peaks = computePeaks({.table = "t.dbf", .works = 1});
  EXPECT_EQ(peaksCsv(peaks.peaks, 5), "PEAK,Year,NCR,Median-5,CR,N_CR,PERC_YR\r\n1,1990,4,4,P0,2,50.0000\r\n");
}

// The works of each year are the first M rows of that year in the
// indicators' output, with their printed N_CR and PERC_YR, whether or not
// the pass forms the rows.
TEST_F(PeaksTest, YearWorksAreTheFirstRowsOfEachYearInIndicatorsOrder) {
  std::mt19937 random(7);
  std::vector<Citation> rows;
  for (int i = 0; i < 3000; ++i) {
    const int ref = int(random() % 400);
    std::string cr = "Ref " + std::to_string(ref % 97);
    if (random() % 3 == 0) cr = "REF " + cr.substr(4);
    rows.push_back({cr, std::to_string(1960 + ref % 13), std::to_string(1990 + random() % 20)});
  }
  writeTable("t.dbf", rows);
  constexpr size_t kWorks = 4;
  std::map<int, std::vector<std::string>> expected;
  {
    IndicatorReader reader({.table = "t.dbf"});
    IndicatorRow row;
    IndicatorCells cells;
    while (reader.next(row)) {
      indicatorCells(row, cells);
      std::vector<std::string>& year = expected[row.year];
      if (year.size() < kWorks)
        year.push_back(cells[kColumnCr] + "|" + cells[kColumnNcr] + "|" + cells[kColumnPercYr]);
    }
  }
  for (const bool formRows : {true, false}) {
    SCOPED_TRACE(formRows);
    std::map<int, std::vector<std::string>> lists;
    std::vector<int> order;
    IndicatorOptions options{.table = "t.dbf", .worksPerYear = int(kWorks), .rows = formRows};
    options.yearWorks = [&](YearWorks&& works) {
      order.push_back(works.year);
      for (const YearWork& work : works.works)
        lists[works.year].push_back(work.text + "|" + std::to_string(work.citations) + "|" + shareText(work.shareOfYear));
    };
    IndicatorReader reader(options);
    EXPECT_EQ(lists, expected);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.size(), 13u);
  }
}

}  // namespace
}  // namespace rankfreq::analysis::testing
