// The pipeline over small inputs that show one rule each: grouping, years,
// field types, deleted records, ordering and names that fields can shadow.
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline_fixture.h"

namespace rankfreq::report::testing {
namespace {

// The table a case starts from, with the records in the order they are written. That order matters
// to some results, such as the year a reference takes. A record can carry a second value, true,
// that marks it deleted; such records still count.
struct Input {
  std::vector<InputField> fields;
  std::vector<InputRecord> records;
};

// CR C width and RPY N 4; a year of kBlank leaves RPY blank.
constexpr int kBlank = -10000;
// The kBlank value -10000 needs six characters and could not be stored in an N 4 field, so it
// cannot clash with a real year. Texts longer than the default width need a larger one, as the
// cases with 161 and 257 characters pass.
Input refs(const std::vector<std::pair<std::string, int>>& list, int width = 10) {
  Input in{{{"CR", 'C', width}, {"RPY", 'N', 4}}, {}};
  for (const auto& [text, year] : list)
    in.records.push_back({{text, year == kBlank ? std::string() : numberField(year, 4)}});
  return in;
}

// One table, the two years entered for the run, and the rows expected from it. Both years belong
// to the range, and a reversed range selects nothing. The name becomes part of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct EdgeCase {
  const char* name;
  Input input;
  int byear, eyear;
  std::vector<std::string> rows;  // cr|n_cr|perc_yr|rpy|perc_all, most frequent first
};

// PipelineRun is already a fixture, as TEST_F uses it below, so the parameter is added through
// WithParamInterface instead of a second test base class.
class PipelineEdge : public PipelineRun, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PipelineEdge, ResultRows) {
  const EdgeCase& c = GetParam();
  // The table's own field names are part of what is tested, since they can hide the pipeline's
  // variables. With a field N holding 10 in each of three records, the count comes out as 11, not
  // 3: each step adds one to the field's value.
  writeTable("cr.dbf", c.input.fields, c.input.records);
  ASSERT_TRUE(run(c.byear, c.eyear));
  // The message is evaluated only when the check fails, which means there is a first report to
  // show.
  EXPECT_TRUE(reports.empty()) << reports.front();
  // Rows are compared in order: higher counts first, then the upper-cased text, so a and c with
  // one record each follow b with two.
  EXPECT_EQ(resultRows("rankfreq.dbf"), c.rows);
  if (c.rows.empty()) {
    // A dbf header takes 32 bytes plus 32 for each of the five result fields, which makes 192. The
    // last three bytes are the end of the field list and the EOF byte.
    EXPECT_EQ(std::filesystem::file_size("rankfreq.dbf"), 195u);  // header, fields, EOF byte
  }
  // The work files must remain after the run, even when no record was in range.
  for (const char* f : {"temp.dbf", "cr.ntx", "irpy.ntx", "temp.ntx"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_FALSE(std::filesystem::exists("cr_year.dbf"));
}

// The lengths sit on two limits. Result rows keep 160 characters, so texts differing at the 161st
// give two rows that look alike. Index keys stop at 256, so A, B, A after 256 equal characters
// stay in record order, and each change of text starts a new group of one.
const std::string x160(160, 'X'), k256(256, 'K');

// The percentages are a reference's count over the counts of all references given the same year,
// and over all records in range. In AReferenceTakesTheYearOfItsFirstRecordInRange, three of four
// records lie in 1980 to 1995. Reference a has two of them and takes 1991, so its 1990 record
// counts towards 1991 as well: 2 of 3 is 66.67 both ways.
INSTANTIATE_TEST_SUITE_P(
    Rules, PipelineEdge,
    ::testing::Values(
        EdgeCase{"CaseOnlyDifferencesGroup",
                 refs({{"Smith J", 1990}, {"SMITH J", 1990}, {"smith j", 1990}, {"Smyth J", 1990}}),
                 1990,
                 1990,
                 {"smith j|3|75.00|1990|75.00", "smyth j|1|25.00|1990|25.00"}},
        EdgeCase{"TrailingBlanksGroupLeadingAndInnerBlanksDoNot",
                 refs({{"A B", 2000}, {"A B  ", 2000}, {" A B", 2000}, {"A  B", 2000}}),
                 2000,
                 2000,
                 {"a b|2|50.00|2000|50.00", " a b|1|25.00|2000|25.00", "a  b|1|25.00|2000|25.00"}},
        EdgeCase{"TextsEqualInTheFirst160GiveTwoRowsWithTheSameText",
                 refs({{x160 + "1", 2000}, {x160 + "2", 2000}, {x160 + "1", 2000}}, 200),
                 2000,
                 2000,
                 {std::string(160, 'x') + "|2|66.67|2000|66.67", std::string(160, 'x') + "|1|33.33|2000|33.33"}},
        EdgeCase{"TextsEqualInTheFirst256AlternateInTheIndex",
                 refs({{k256 + "A", 2000}, {k256 + "B", 2000}, {k256 + "A", 2000}}, 300),
                 2000,
                 2000,
                 {std::string(160, 'k') + "|1|33.33|2000|33.33", std::string(160, 'k') + "|1|33.33|2000|33.33",
                  std::string(160, 'k') + "|1|33.33|2000|33.33"}},
        EdgeCase{"AReferenceTakesTheYearOfItsFirstRecordInRange",
                 refs({{"A", 1970}, {"A", 1991}, {"B", 1991}, {"A", 1990}}),
                 1980,
                 1995,
                 {"a|2|66.67|1991|66.67", "b|1|33.33|1991|33.33"}},
        EdgeCase{"NoRecordInRange", refs({{"A", 1970}, {"B", 2001}}), 1980, 2000, {}},
        EdgeCase{"ReversedYears", refs({{"A", 1990}}), 1995, 1980, {}},
        EdgeCase{"EmptyInput", refs({}), 1980, 1995, {}},
        EdgeCase{"BlankYearReadsAsZero", refs({{"A", kBlank}, {"B", 1990}, {"A", 0}}), 0, 0, {"a|2|100.00|0|100.00"}},
        EdgeCase{"BlankYearInARangeBelowZero", refs({{"A", kBlank}, {"B", 5}}), -5, 3, {"a|1|100.00|0|100.00"}},
        EdgeCase{
            "DeletedRecordsAreCounted",
            Input{{{"CR", 'C', 10}, {"RPY", 'N', 4}}, {{{"A", "1990"}, true}, {{"A", "1990"}}, {{"B", "1990"}, true}}},
            1990,
            1990,
            {"a|2|66.67|1990|66.67", "b|1|33.33|1990|33.33"}},
        EdgeCase{"YearWithDecimalsIsRoundedWhenStored",
                 Input{{{"CR", 'C', 10}, {"RPY", 'N', 6, 1}},
                       {{{"A", numberField(1990.4, 6, 1)}},
                        {{"A", numberField(1989.6, 6, 1)}},
                        {{"B", numberField(1990.6, 6, 1)}}}},
                 1989,
                 1991,
                 {"a|2|100.00|1990|66.67", "b|1|100.00|1991|33.33"}},
        EdgeCase{"YearAsBinaryInteger",
                 Input{{{"CR", 'C', 10}, {"RPY", 'I', 4}},
                       {{{"B", binaryField(1985, 4)}}, {{"A", binaryField(1990, 4)}}, {{"C", binaryField(1970, 4)}}}},
                 1980,
                 1995,
                 {"a|1|100.00|1990|50.00", "b|1|100.00|1985|50.00"}},
        EdgeCase{"YearAsDouble",
                 Input{{{"CR", 'C', 10}, {"RPY", 'B', 8}}, {{{"A", doubleField(1990)}}, {{"A", doubleField(1991)}}}},
                 1990,
                 1991,
                 {"a|2|100.00|1990|100.00"}},
        EdgeCase{"TiesInCountFollowTheUpperCasedText",
                 refs({{"c", 1990}, {"B", 1990}, {"a", 1990}, {"b", 1990}}),
                 1990,
                 1990,
                 {"b|2|50.00|1990|50.00", "a|1|25.00|1990|25.00", "c|1|25.00|1990|25.00"}},
        EdgeCase{
            "FieldsNamedByearAndEyearShadowTheEnteredYears",
            Input{{{"CR", 'C', 10}, {"RPY", 'N', 4}, {"BYEAR", 'N', 4}, {"EYEAR", 'N', 4}},
                  {{{"A", "1990", "1995", "2000"}}, {{"B", "1990", "1985", "1995"}}, {{"C", "1990", "1980", "1989"}}}},
            1980,
            2000,
            {"b|1|100.00|1990|100.00"}},
        // The group's first record fails the comparison with the field VCR, so
        // the group counts nothing; the run still moves on and ends.
        EdgeCase{
            "FieldNamedVcrShadowsTheGroupText",
            Input{{{"CR", 'C', 10}, {"RPY", 'N', 4}, {"VCR", 'C', 10}}, {{{"a", "1990", "ZZZ"}}, {{"a", "1990", "A"}}}},
            1990,
            1990,
            {"a|1|100.00|1990|100.00", "a|0|0.00|1990|0.00"}},
        EdgeCase{"FieldNamedNShadowsTheCounter",
                 Input{{{"CR", 'C', 10}, {"RPY", 'N', 4}, {"N", 'N', 3}},
                       {{{"a", "1990", " 10"}}, {{"A", "1990", " 10"}}, {{"a", "1990", " 10"}}}},
                 1990,
                 1990,
                 {"a|11|100.00|1990|100.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The per-year sums in one pass give the same files as a scan per year, on a
// generated table with many years, variants and deleted records.
TEST_F(PipelineRun, OnePassYearSumsMatchTheScanPerYear) {
  const char* tools = std::getenv("RANKFREQ_TOOLS");
  // This must stop the test before the next statement, because building a std::string from a null
  // pointer is undefined.
  ASSERT_NE(tools, nullptr);
  // The fixed seed gives the same table on each run. Its years start before 1955 and run past
  // 1985, so records fall outside the range at both ends.
  std::string command = std::string(tools) +
                        "/gen_cr --records 3000 --width 120 --first-year 1950 --years 40 --distinct 900"
                        " --deleted 0.02 --blank-years 0.01 --seed 7 --out cr.dbf";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const char* files[] = {"rankfreq.dbf", "irpy.ntx", "temp.ntx"};
  ASSERT_TRUE(run(1955, 1985, PerYearSums::Rescan));
  std::vector<std::string> scanned;
  // The first four bytes are skipped because a dbf header keeps its last-update date there, which
  // would differ between runs on either side of midnight. The contents are read now because the
  // second run writes to the same names.
  for (const char* f : files) scanned.push_back(readFile(f).substr(4));
  ASSERT_TRUE(run(1955, 1985, PerYearSums::OnePass));
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(readFile(files[i]).substr(4), scanned[i]) << files[i];
  // Two empty results would also be equal, so this makes sure there was something to compare.
  EXPECT_GT(resultRows("rankfreq.dbf").size(), 100u);
}

}  // namespace
}  // namespace rankfreq::report::testing
