// The publication-year spectrum, worked out by hand on small tables.
#include "analysis/spectrum.h"

#include <random>

#include "analysis/fingerprint.h"
#include "analysis/source_table.h"
#include "analysis_fixture.h"
#include "runtime/operators.h"

namespace rankfreq::analysis::testing {
namespace {

class SpectrumTest : public AnalysisTest {};

// Years 2000..2003 with a gap; records without a usable year of every kind;
// a deleted record; the same reference in two spellings of case.
const std::vector<Citation> kMixed = {
    {"Alpha", "2000", "2010"},   {"ALPHA", "2000", "2011"},    {"Beta", "2000", "2010"},
    {"Gamma", "2002", "2012"},   {"Alpha", "2003.0", "2012"},  {"Delta", "0", "2010"},
    {"Eps", "", "2010"},         {"Zeta", "10000.0", "2010"},  {"Eta", "1990.5", "2010"},
    {"Theta", "-5", "2010"},     {"Gone", "2001", "2010", true}, {"Beta", "2003", ""},
};

TEST_F(SpectrumTest, GridCountsDeviationsAndAveragesByHand) {
  writeTable("t.dbf", kMixed);
  const Spectrum spectrum = computeSpectrum({.table = "t.dbf"});
  // NCR 2000..2003 = 3, 0, 1, 2 (the gap year is on the grid); CNT = 2
  // (ALPHA = Alpha, Beta), 0, 1, 2 (Alpha and Beta again: another year, other
  // references). Median of 5 with 0 outside the grid:
  //   2000: {0,0,3,0,1} -> 0, DEV 3      2001: {0,3,0,1,2} -> 1, DEV -1
  //   2002: {3,0,1,2,0} -> 1, DEV 0      2003: {0,1,2,0,0} -> 0, DEV 2
  // AVG 3/2 = 1.5, empty, 1/1, 2/2.
  EXPECT_EQ(spectrumCsv(spectrum),
            "Year,NCR,Median-5,AVG\r\n"
            "2000,3,3,1.5\r\n"
            "2001,0,-1,\r\n"
            "2002,1,0,1\r\n"
            "2003,2,2,1\r\n");
  const SpectrumCounts& c = spectrum.counts;
  EXPECT_EQ(c.recordsRead, 11u);
  EXPECT_EQ(c.withoutYear, 5u);  // 0, blank, 10000, 1990.5, -5
  EXPECT_EQ(c.outOfRange, 0u);
  EXPECT_EQ(c.counted, 6u);
  EXPECT_EQ(c.references, 5u);  // Alpha and Beta of 2000, Gamma, Alpha and Beta of 2003
  EXPECT_EQ(c.countedWithoutCitingYear, 1u);
  EXPECT_EQ(c.countedCitingYears, 3u);  // 2010, 2011, 2012
  EXPECT_TRUE(spectrum.hasCitingYear);
  EXPECT_EQ(spectrum.firstYear(), 2000);
  EXPECT_EQ(spectrum.lastYear(), 2003);
}

TEST_F(SpectrumTest, YearBoundsAndOtherWindows) {
  writeTable("t.dbf", kMixed);
  struct Case {
    SpectrumOptions options;
    std::string csv;
    uint64_t outOfRange;
  };
  const Case cases[] = {
      // The grid starts at the lowest year counted (2002), not at --from.
      // 2002: {0,0,1,2,0} -> 0; 2003: {0,1,2,0,0} -> 0.
      {{.table = "t.dbf", .from = 2001, .to = 2003},
       "Year,NCR,Median-5,AVG\r\n2002,1,1,1\r\n2003,2,2,1\r\n", 3},
      // Median of 3: 2000: {0,3,0} -> 0; 2001: {3,0,1} -> 1; 2002: {0,1,2} -> 1; 2003: {1,2,0} -> 1.
      {{.table = "t.dbf", .median = 3},
       "Year,NCR,Median-3,AVG\r\n2000,3,3,1.5\r\n2001,0,-1,\r\n2002,1,0,1\r\n2003,2,1,1\r\n", 0},
      // Nothing in range: the header only.
      {{.table = "t.dbf", .from = 1950, .to = 1960}, "Year,NCR,Median-5,AVG\r\n", 6},
      {{.table = "t.dbf", .from = 2003, .to = 2000}, "Year,NCR,Median-5,AVG\r\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    const Spectrum spectrum = computeSpectrum(c.options);
    EXPECT_EQ(spectrumCsv(spectrum), c.csv);
    EXPECT_EQ(spectrum.counts.outOfRange, c.outOfRange);
  }
}

TEST_F(SpectrumTest, OneSpectrumPerCitingYearOnTheCommonGrid) {
  writeTable("t.dbf", kMixed);
  const Spectrum spectrum = computeSpectrum({.table = "t.dbf", .median = 3, .byCitingYear = true});
  // Grid 2000..2003 from all counted records (the 2003 record without PY
  // included). Median of 3, 0 outside:
  //   PY 2010: NCR 2,0,0,0 -> medians 0,0,0,0
  //   PY 2011: NCR 1,0,0,0 -> medians 0,0,0,0
  //   PY 2012: NCR 0,0,1,1 -> medians 0,0,1,1
  EXPECT_EQ(citingYearCsv(spectrum),
            "PY,Year,NCR,Median-3\r\n"
            "2010,2000,2,2\r\n2010,2001,0,0\r\n2010,2002,0,0\r\n2010,2003,0,0\r\n"
            "2011,2000,1,1\r\n2011,2001,0,0\r\n2011,2002,0,0\r\n2011,2003,0,0\r\n"
            "2012,2000,0,0\r\n2012,2001,0,0\r\n2012,2002,1,0\r\n2012,2003,1,0\r\n");
  EXPECT_EQ(spectrum.citingYears, (std::vector<int>{2010, 2011, 2012}));

  // No counted record has a citing year: the header only.
  writeTable("n.dbf", {{"A", "1990", ""}, {"B", "1991", "0"}});
  const Spectrum none = computeSpectrum({.table = "n.dbf", .byCitingYear = true});
  EXPECT_EQ(citingYearCsv(none), "PY,Year,NCR,Median-5\r\n");
  EXPECT_EQ(none.counts.countedWithoutCitingYear, 2u);
}

TEST_F(SpectrumTest, MissingOrMistypedFieldsNameTheTable) {
  writeTable("nopy.dbf", {{"A", "1990", ""}}, 20, /*withoutPy=*/true);
  std::ofstream("norpy.dbf", std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 5}}, {{"A"}});
  std::ofstream("textrpy.dbf", std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 5}, {"RPY", 'C', 4}}, {{"A", "1990"}});
  struct Case {
    SpectrumOptions options;
    std::string file, text;
  };
  const Case cases[] = {
      {{.table = "nopy.dbf", .byCitingYear = true}, "nopy.dbf", "no PY field (crtool import writes it)"},
      {{.table = "norpy.dbf"}, "norpy.dbf", "no RPY field (crtool import writes it)"},
      {{.table = "textrpy.dbf"}, "textrpy.dbf", "field RPY has type C, not N"},
  };
  for (const Case& c : cases) {
    try {
      computeSpectrum(c.options);
      ADD_FAILURE() << c.file << ": no failure";
    } catch (const cli::Failure& failure) {
      EXPECT_EQ(failure.file, c.file);
      EXPECT_EQ(failure.text, c.text);
    }
  }
  // Without --by-citing-year a table without PY is fine.
  EXPECT_EQ(spectrumCsv(computeSpectrum({.table = "nopy.dbf"})), "Year,NCR,Median-5,AVG\r\n1990,1,1,1\r\n");
}

TEST_F(SpectrumTest, AveragesAndYearsByTheirValues) {
  const struct {
    uint64_t ncr, cnt;
    const char* text;
  } averages[] = {{5, 2, "2.5"}, {3, 1, "3"}, {2, 3, "0.667"}, {1, 8, "0.125"}, {21, 20, "1.05"}, {7, 0, ""}};
  for (const auto& a : averages) EXPECT_EQ(averageText(a.ncr, a.cnt), a.text) << a.ncr << "/" << a.cnt;
  const struct {
    double value;
    int year;
  } years[] = {{1990.0, 1990}, {1.0, 1}, {9999.0, 9999}, {0.0, 0}, {-1990.0, 0}, {10000.0, 0}, {1990.5, 0}, {0.5, 0}};
  for (const auto& y : years) EXPECT_EQ(yearOf(y.value), y.year) << y.value;
}

// The distinct references counted through a fingerprint set that fills up
// and spills give the very bytes of the in-memory count, whichever way the
// spilled references are counted: per spill file through the set again, or,
// when a file holds more distinct references than the set, through the
// external sort's spilled runs; with the spill files in memory or on disk
// and read twice.
TEST_F(SpectrumTest, SpilledCountsGiveTheInMemoryResult) {
  std::mt19937 random(7);
  std::vector<Citation> rows;
  for (int i = 0; i < 6000; ++i) {
    const int ref = int(random() % 900);
    std::string cr = "REF " + std::to_string(ref);
    if (random() % 3 == 0) cr[0] = 'r';
    rows.push_back({cr, std::to_string(1950 + ref % 37 + int(random() % 2)), std::to_string(1990 + random() % 30),
                    random() % 50 == 0});
  }
  writeTable("big.dbf", rows);
  const SpectrumOptions options{.table = "big.dbf", .median = 7, .byCitingYear = true};
  const Spectrum inMemory = computeSpectrum(options);
  EXPECT_GT(inMemory.counts.references, 900u);  // case variants fold, year drift splits
  const struct {
    size_t files;        // 0: chosen by table size, enough for each file to fit the set
    size_t spillBuffer;  // 0: the default, large enough to keep the spill in memory
  } cases[] = {{0, 0}, {0, 64}, {2, 0}, {4, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spill files " << c.files << ", spill buffer " << c.spillBuffer);
    io::TestSettings small;
    small.sortRunBytes = 4096;
    small.fingerprintSlots = 64;  // the set fills and spills many times
    small.fingerprintSpillFiles = c.files;
    small.spillBufferBytes = c.spillBuffer;
    const io::ScopedTestSettings scope(small);
    const Spectrum spilled = computeSpectrum(options);
    EXPECT_EQ(spectrumCsv(spilled), spectrumCsv(inMemory));
    EXPECT_EQ(citingYearCsv(spilled), citingYearCsv(inMemory));
    EXPECT_EQ(spilled.counts.references, inMemory.counts.references);
  }
}

// The fingerprint reads the text a word and two words at a time: texts of
// every length up to past several steps, with the last step full or padded,
// fold a-z onto A-Z and nothing else, and any other change of a byte or of
// the year gives another fingerprint.
TEST(ReferenceFingerprintTest, FoldsCaseOnlyAndSeesEveryByte) {
  // Letters, the bytes next to a-z and A-Z, and bytes from 0x80 on, which
  // stay as they are (0xe1 and 0xc1 differ by the bit a-z loses).
  const std::string alphabet("aZ09 ,.z`{@[\x80\xe1\xc1\xff\x00q", 18);
  // Another byte that is not the same letter in the other case.
  const auto otherByte = [](char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return char(c ^ (letter ? 0x01 : 0x20));
  };
  for (size_t length = 0; length <= 70; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[(i * 7 + length) % alphabet.size()];
    SCOPED_TRACE(length);
    const Fingerprint print = referenceFingerprint(1990, text);
    EXPECT_EQ(referenceFingerprint(1990, runtime::upperText(text)), print);
    EXPECT_NE(referenceFingerprint(1991, text), print);
    EXPECT_NE(referenceFingerprint(1990, text + '\0'), print);  // the length counts
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = otherByte(changed[i]);
      EXPECT_NE(referenceFingerprint(1990, changed), print) << "byte " << i;
    }
  }
}

TEST(TrimTrailingBlanksTest, CutsOnlyTheBlanksAtTheEnd) {
  for (size_t length = 0; length <= 80; ++length) {
    for (size_t kept = 0; kept <= length; ++kept) {
      // Blanks among the kept bytes, and bytes that are almost a blank.
      std::string text;
      for (size_t i = 0; i < kept; ++i) text += i % 3 == 1 ? ' ' : "x\0\xa0"[i % 3];
      if (kept > 0) text.back() = kept % 2 ? '\0' : 'y';
      text.append(length - kept, ' ');
      EXPECT_EQ(trimTrailingBlanks(text), std::string_view(text).substr(0, kept)) << length << "/" << kept;
    }
  }
}

}  // namespace
}  // namespace rankfreq::analysis::testing
