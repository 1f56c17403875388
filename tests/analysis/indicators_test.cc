// Citation-time indicators, every number worked out by hand.
#include "analysis/indicators.h"

#include <random>

#include "analysis_fixture.h"
#include "support/child_memory.h"

namespace rankfreq::analysis::testing {
namespace {

class IndicatorsTest : public AnalysisTest {
 protected:
  static std::string csvOf(const IndicatorOptions& options, IndicatorCounts* counts = nullptr) {
    IndicatorReader reader(options);
    std::string csv = indicatorHeader();
    IndicatorRow row;
    IndicatorCells cells;
    while (reader.next(row)) appendIndicatorCsv(csv, row, cells);
    if (counts != nullptr) *counts = reader.counts();
    return csv;
  }
};

// Citing years run from 2000 (the first of group 2000) to 2008, which only a
// record without a usable year brings in: L = 9 for the group of 2000, whose
// last citing year nobody in it cites.
//
// Group 2000 (i = 0..8 for 2000..2008), three references of 8 records each:
//   sleeper   c = 0 0 0 0 4 4 0 0 0
//   Hot Paper c = 4 4 0 0 0 0 0 0 0   (its first record is cited in 2001)
//   Cee 2000  c = 1 1 1 1 1 1 1 1 0
//   n_i = 5 5 1 1 5 5 1 1 0, n = 24, n_r = 8 for each, so e = n_i / 3:
//   e = 5/3 (sqrt 1.291) or 1/3 (sqrt 0.577) or 0 (z = 0).
//   c = 0 at e = 5/3: z = -1.29 '-'     c = 4 at e = 5/3: z = 1.81 '+'
//   c = 1 at e = 5/3: z = -0.52 '0'     c = 1 at e = 1/3: z = 1.15 '+'
//   c = 0 at e = 1/3: z = -0.58 '0'
// Labels: sleeper has z < -1 at i = 0, 1 and z > 1 at 4, 5 (Sleeping
// beauty); at most 1 of i < 4 above, 4 and 5 above, 6..8 not above (Life
// cycle); only 7 of 9 at z >= -1 (not constant). Hot Paper: two early '+'.
// Cee 2000: 9 of 9 at z >= -1 and 8 of 9 cited (> 0.8: Constant performer);
// one early '+' only; 6, 7 '+' leave one of 6..8 not above (no Life cycle).
// Percentile borders (pool of the window, sorted, position floor(x m) - 1
// for x = .5 .75 .9 .99 .999):
//   i=0: cols 0,1 [0 0 1 1 4 4] m=6 -> positions 2 3 4 4 4 -> 1 1 4 4 4
//   i=1: cols 0..2 [0 0 0 0 1 1 1 4 4] m=9 -> positions 3 5 7 7 7 -> 0 1 4 4 4
//   i=2, 3, 6: [0 0 0 0 0 1 1 1 4] -> 0 1 1 1 1;  i=4, 5: as i=1 -> 0 1 4 4 4
//   i=7: cols 6..8 [0 0 0 0 0 0 0 1 1] -> 0 0 1 1 1;  i=8: [0 0 0 0 0 1] -> 0 0 0 0 0
// A count equal to its border is not above it: the 4s of sleeper and Hot
// Paper reach the top 25 % but not the top 10 %.
//   sleeper, Hot Paper: N_TOP 2 2 0 0 0, all of them '+': 2 2 0 0 0
//   Cee 2000: above 0 at i = 1..7 (7), above the 0 of i = 7's top 25 % (1);
//   of those '+': i = 2, 3, 6, 7 (4) and i = 7 (1).
// PERC_PYEARS: 8 columns are cited; 2/8, 2/8, 8/8.
//
// Group 2003 (first 2003, L = 6, 2005 and 2008 cited by nobody):
//   "Dee, 2003, J" c = 2 1 0 1 0 0, plus a record cited in 2001 (before its
//   year) and one without a citing year: N_CR 6, n_r 4
//   Eff            c = 1 0 0 0 1 0: N_CR 2, n_r 2
//   n_i = 3 1 0 1 1 0, n = 6. Dee: e = 2 .67 0 .67 .67 0, z = 0 .41 0 .41
//   -.82 0; Eff: e = 1 .33 0 .33 .33 0, z = 0 -.58 0 -.58 1.15 0.
//   Borders: i=0 [0 1 1 2] -> 1 1 1 1 1; i=1 [0 0 0 1 1 2] -> 0 1 1 1 1;
//   i=2..4 [0 0 0 0 1 1] -> 0 0 1 1 1; i=5 [0 0 0 1] -> 0 0 0 0 0.
//   Dee: i=0 above all five, i=1 above .5, i=3 above .5 and .75: 3 2 1 1 1.
//   Eff: i=4 above .5 and .75: 1 1 0 0 0, and '+' there.
//   PERC_PYEARS 3/4 and 2/4; PERC_YR 6/8 and 2/8.
//
// Late (2009, after the last citing year): L = 0, only the shares.
// 35 records counted: PERC_ALL = 100 N_CR / 35.
std::vector<Citation> workedTable() {
  std::vector<Citation> rows;
  auto add = [&rows](const std::string& cr, const std::string& rpy, const std::string& py, int times = 1) {
    for (int i = 0; i < times; ++i) rows.push_back({cr, rpy, py});
  };
  add("Hot Paper", "2000", "2001");
  add("sleeper", "2000", "2004", 4);
  add("HOT PAPER", "2000", "2000", 4);
  add("hot paper", "2000", "2001", 3);
  for (int py = 2000; py <= 2007; ++py) add(py == 2003 ? "CEE 2000" : "Cee 2000", "2000", std::to_string(py));
  add("SLEEPER", "2000", "2005", 4);
  add("Dee, 2003, J", "2003", "2003", 2);
  add("Dee, 2003, J", "2003", "2004");
  add("Dee, 2003, J", "2003", "2006");
  add("Dee, 2003, J", "2003", "2001");
  add("Dee, 2003, J", "2003", "");
  add("Eff", "2003", "2003");
  add("Eff", "2003", "2007");
  add("Late", "2009", "2007", 2);
  add("Late", "2009", "");
  add("Zed", "10000.0", "2008");  // no year, yet its citing year counts
  add("Nil", "0", "2001");
  add("Blank", "", "2002");
  add("Half", "1990.5", "2003");
  rows.push_back({"Gone", "2000", "2010", true});  // deleted: its citing year does not count
  return rows;
}

TEST_F(IndicatorsTest, WorkedTableByHand) {
  writeTable("t.dbf", workedTable());
  IndicatorCounts counts;
  EXPECT_EQ(csvOf({.table = "t.dbf"}, &counts),
            indicatorHeader() +
                "Cee 2000,2000,8,33.3333,22.8571,8,1.0000,7,1,0,0,0,4,1,0,0,0,00++00++0,Constant performer\r\n"
                "Hot Paper,2000,8,33.3333,22.8571,2,0.2500,2,2,0,0,0,2,2,0,0,0,++00--000,Hot paper\r\n"
                "sleeper,2000,8,33.3333,22.8571,2,0.2500,2,2,0,0,0,2,2,0,0,0,--00++000,Sleeping beauty + Life cycle\r\n"
                "\"Dee, 2003, J\",2003,6,75.0000,17.1429,3,0.7500,3,2,1,1,1,0,0,0,0,0,000000,\r\n"
                "Late,2009,3,100.0000,8.5714,0,0.0000,0,0,0,0,0,0,0,0,0,0,,\r\n"
                "Eff,2003,2,25.0000,5.7143,2,0.5000,1,1,0,0,0,1,1,0,0,0,0000+0,\r\n");
  EXPECT_EQ(counts.recordsRead, 39u);
  EXPECT_EQ(counts.withoutYear, 4u);
  EXPECT_EQ(counts.counted, 35u);
  EXPECT_EQ(counts.readWithoutCitingYear, 2u);
  EXPECT_EQ(counts.references, 6u);
  EXPECT_EQ(counts.readCitingYears, 9u);
  EXPECT_EQ(counts.countedCitingYears, 8u);  // 2008 only from Zed, which has no year
  EXPECT_EQ(counts.minCitingYear, 2000);
  EXPECT_EQ(counts.maxCitingYear, 2008);
}

TEST_F(IndicatorsTest, YearBoundsAndSkippedCitingYearSteps) {
  writeTable("t.dbf", workedTable());
  // In range only 2003: the citing years still come from the whole table
  // (so L = 6 as above), PERC_ALL is over the 8 records in range.
  EXPECT_EQ(csvOf({.table = "t.dbf", .from = 2001, .to = 2005}),
            indicatorHeader() +
                "\"Dee, 2003, J\",2003,6,75.0000,75.0000,3,0.7500,3,2,1,1,1,0,0,0,0,0,000000,\r\n"
                "Eff,2003,2,25.0000,25.0000,2,0.5000,1,1,0,0,0,1,1,0,0,0,0000+0,\r\n");
  // Nothing in range: the header only.
  EXPECT_EQ(csvOf({.table = "t.dbf", .from = 1900, .to = 1950}), indicatorHeader());
  // Without the citing-year steps only the shares are filled.
  EXPECT_EQ(csvOf({.table = "t.dbf", .from = 2003, .useCitingYears = false}),
            indicatorHeader() +
                "\"Dee, 2003, J\",2003,6,75.0000,54.5455,0,0.0000,0,0,0,0,0,0,0,0,0,0,,\r\n"
                "Late,2009,3,100.0000,27.2727,0,0.0000,0,0,0,0,0,0,0,0,0,0,,\r\n"
                "Eff,2003,2,25.0000,18.1818,0,0.0000,0,0,0,0,0,0,0,0,0,0,,\r\n");
}

TEST_F(IndicatorsTest, OrderIsCountThenYearThenUpperCasedTextInByteOrder) {
  // Among equal counts and years the upper-cased texts compare byte by byte:
  // AA < AB (written "Ab") < AB<tab>X; a text that is a prefix of another
  // sorts first even when the other goes on with a byte below the blank. An
  // empty CR is a reference of its own; "Cc" and "CC" are one.
  writeTable("t.dbf", {{"Ab", "1990", "2000"},
                       {"AB\tX", "1990", "2000"},
                       {"AA", "1990", "2000"},
                       {"Cc", "1991", "2000"},
                       {"", "1990", "2000"},
                       {"", "1990", "2000"},
                       {"CC", "1991", "2000"},
                       {"AA", "1989", "2000"}});
  std::string order;
  IndicatorReader reader({.table = "t.dbf", .useCitingYears = false});
  IndicatorRow row;
  while (reader.next(row))
    order += "[" + row.text + " " + std::to_string(row.year) + " " + std::to_string(row.citations) + "]";
  EXPECT_EQ(order, "[ 1990 2][Cc 1991 2][AA 1989 1][AA 1990 1][Ab 1990 1][AB\tX 1990 1]");
}

TEST_F(IndicatorsTest, TablesTheIndicatorsCannotMeasure) {
  writeTable("nopy.dbf", {{"A", "1990", ""}}, 20, /*withoutPy=*/true);
  writeTable("blankpy.dbf", {{"A", "1990", ""}, {"B", "1991", "0"}, {"C", "", "1990.5"}});
  const struct {
    std::string table, text;
  } cases[] = {
      {"nopy.dbf", "no PY field (crtool import writes it)"},
      {"blankpy.dbf", "no record has a citing year (PY), so there is nothing to measure over time"},
  };
  for (const auto& c : cases) {
    try {
      IndicatorReader reader({.table = c.table});
      ADD_FAILURE() << c.table << ": no failure";
    } catch (const cli::Failure& failure) {
      EXPECT_EQ(failure.file, c.table);
      EXPECT_EQ(failure.text, c.text);
    }
  }
  // Without the citing-year steps a table without PY has its shares.
  EXPECT_EQ(csvOf({.table = "nopy.dbf", .useCitingYears = false}),
            indicatorHeader() + "A,1990,1,100.0000,100.0000,0,0.0000,0,0,0,0,0,0,0,0,0,0,,\r\n");
}

// Both sorts spilled to their files, the reference entries through the
// spill file: the very bytes of the in-memory run.
TEST_F(IndicatorsTest, SpilledSortsGiveTheInMemoryResult) {
  std::mt19937 random(11);
  std::vector<Citation> rows;
  for (int i = 0; i < 8000; ++i) {
    const int ref = int(random() % 1500);
    const int year = 1960 + ref % 30;
    std::string cr = "Ref " + std::to_string(ref * 7919 % 1500);
    if (random() % 4 == 0) cr = "REF " + cr.substr(4);
    const int py = random() % 40 == 0 ? 0 : year + int(random() % 25);
    rows.push_back({cr, std::to_string(year), py == 0 ? "" : std::to_string(py), random() % 60 == 0});
  }
  writeTable("big.dbf", rows);
  const std::string inMemory = csvOf({.table = "big.dbf"});
  io::TestSettings smallRuns;
  smallRuns.sortRunBytes = 4096;
  smallRuns.spillBufferBytes = 512;
  const io::ScopedTestSettings scope(smallRuns);
  EXPECT_EQ(csvOf({.table = "big.dbf"}), inMemory);
  EXPECT_GT(std::count(inMemory.begin(), inMemory.end(), '\n'), 1000);
}

// 10,000 records whose years and citing years scatter over 1..9999: the
// groups hold the citing years that occur, not every citing year of the
// span for every reference year, so the pass stays within 64 MiB (it took
// gigabytes when each group held the whole span).
TEST_F(IndicatorsTest, ScatteredYearsStayWithinSixtyFourMebibytes) {
#ifdef RANKFREQ_SANITIZE
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  std::mt19937 random(11);
  std::vector<Citation> rows;
  for (int i = 0; i < 10000; ++i)
    rows.push_back({"R" + std::to_string(random() % 3000), std::to_string(1 + random() % 9999),
                    std::to_string(1 + random() % 9999)});
  writeTable("wide.dbf", rows);
  const testsupport::ChildRun run = testsupport::runInLimitedChild(uint64_t(1) << 30, [] {
    IndicatorReader reader({.table = "wide.dbf"});
    IndicatorRow row;
    uint64_t rows = 0, sequence = 0;
    while (reader.next(row)) ++rows, sequence += row.sequence.size();
    return rows == reader.counts().references && rows > 9000 && sequence > 0 ? 0 : 1;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LE(run.peakKib, 64 * 1024);
}

}  // namespace
}  // namespace rankfreq::analysis::testing
