// The counting step both passes take: on one table the spectrum and the
// indicators count every record the same way, and the two counts of records
// without a citing year (and of citing years) keep their own meanings.
#include "analysis/record_counts.h"

#include "analysis/indicators.h"
#include "analysis/spectrum.h"
#include "analysis_fixture.h"

namespace rankfreq::analysis::testing {
namespace {

class RecordCountsTest : public AnalysisTest {};

// Bounds 2000..2005. Counted: A (PY 2010), B (none), C (2011), D (none);
// outside: E (1999, PY 2020), F (2006, none); without a year: G (PY 2021),
// H (none); a deleted record with PY 2030 counts nowhere.
//   read without PY: B, D, F, H = 4; counted without PY: B, D = 2
//   read citing years: 2010, 2011, 2020, 2021 (4, 2010..2021); counted: 2
TEST_F(RecordCountsTest, BothPassesCountAlikeAndKeepTheTwoMeaningsApart) {
  writeTable("t.dbf", {{"A", "2000", "2010"},
                       {"B", "2001", ""},
                       {"C", "2005", "2011"},
                       {"D", "2005", "0"},
                       {"E", "1999", "2020"},
                       {"F", "2006", ""},
                       {"G", "", "2021"},
                       {"H", "0", ""},
                       {"Gone", "2000", "2030", true}});
  RecordCounts expected;
  expected.recordsRead = 8, expected.withoutYear = 2, expected.outOfRange = 2, expected.counted = 4;
  expected.readWithoutCitingYear = 4, expected.countedWithoutCitingYear = 2;
  expected.readCitingYears = 4, expected.countedCitingYears = 2;
  expected.minCitingYear = 2010, expected.maxCitingYear = 2021;
  const auto fields = [](const RecordCounts& c) {
    return std::vector<uint64_t>{c.recordsRead,           c.withoutYear,
                                 c.outOfRange,            c.counted,
                                 c.readWithoutCitingYear, c.countedWithoutCitingYear,
                                 c.readCitingYears,       c.countedCitingYears,
                                 uint64_t(c.minCitingYear), uint64_t(c.maxCitingYear)};
  };
  const Spectrum spectrum = computeSpectrum({.table = "t.dbf", .from = 2000, .to = 2005, .byCitingYear = true});
  EXPECT_EQ(fields(spectrum.counts), fields(expected));
  EXPECT_EQ(spectrum.citingYears, (std::vector<int>{2010, 2011}));
  const IndicatorReader reader({.table = "t.dbf", .from = 2000, .to = 2005});
  EXPECT_EQ(fields(reader.counts()), fields(expected));

  // Without PY no record counts as without a citing year.
  writeTable("n.dbf", {{"A", "2000", ""}, {"B", "", ""}}, 20, true);
  const Spectrum bare = computeSpectrum({.table = "n.dbf"});
  EXPECT_EQ(fields(bare.counts), fields(RecordCounts{.recordsRead = 2, .withoutYear = 1, .counted = 1}));
}

}  // namespace
}  // namespace rankfreq::analysis::testing
