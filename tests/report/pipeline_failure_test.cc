// Failures of the run: what "Quit" would write (message line and the
// "Called from" lines) for each way the input can be wrong.
#include <string>
#include <vector>

#include "pipeline_fixture.h"

namespace rankfreq::report::testing {
namespace {

// One wrong input and the report expected for it. The fields and the single record are written to
// cr.dbf as they stand, so a case can leave out a field or give it another type.
struct FailureCase {
  const char* name;
  std::vector<InputField> fields;  // empty: no cr.dbf at all
  std::vector<std::string> record;
  bool defaultFirst;   // answer "Default" to the first error
  std::string report;  // what "Quit" writes for the error that ends the run
};

class PipelineFailure : public PipelineRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PipelineFailure, QuitReportNamesTheErrorAndTheCallingLines) {
  const FailureCase& c = GetParam();
  // Without this write the scratch directory has no cr.dbf, and the open itself is the first
  // error.
  if (!c.fields.empty()) writeTable("cr.dbf", c.fields, {{c.record}});
  int errorsSeen = 0;
  // The counter moves only when the case wants a "Default" first. Then the first error gets true
  // and the run goes on, and the second gets false, which ends the run by ProgramExit.
  answer = [&](const runtime::ErrorInfo&) { return c.defaultFirst && errorsSeen++ == 0; };
  EXPECT_FALSE(run(1980, 1995));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), c.report);
  // The handler notes a report before it asks for the answer, so a defaulted error is counted as
  // well: two reports with defaultFirst, otherwise one.
  EXPECT_EQ(reports.size(), c.defaultFirst ? 2u : 1u);
}

const std::string kCallFilter =
    "\r\nCalled from (b)RANKFREQ(30)  \r\nCalled from DBGOTOP(0)  \r\nCalled from RANKFREQ(31)  ";
const std::string kCallKey =
    "\r\nCalled from (b)RANKFREQ(32)  \r\nCalled from ORDCREATE(0)  \r\nCalled from DBCREATEINDEX(0)  "
    "\r\nCalled from RANKFREQ(32)  ";

// The cases follow the order in which the run meets its input: opening the table, setting the
// filter, evaluating the filter on RPY, then building the key from CR. In EmptyAreaAfterDefault
// the defaulted open leaves no table in the area, so the filter command fails next. A text or date
// RPY fails alike, at the comparison with a number.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PipelineFailure,
    ::testing::Values(
        FailureCase{"MissingInput",
                    {},
                    {},
                    false,
                    "\r\nError DBFNTX/1001  Open error: cr.dbf (DOS Error 2)\r\nCalled from DBUSEAREA(0)  "
                    "\r\nCalled from RANKFREQ(29)  "},
        FailureCase{"EmptyAreaAfterDefault",
                    {},
                    {},
                    true,
                    "\r\nError DBCMD/2001  Workarea not in use: DBSETFILTER\r\nCalled from DBSETFILTER(0)  "
                    "\r\nCalled from RANKFREQ(30)  "},
        FailureCase{"YearFieldMissing",
                    {{"CR", 'C', 10}, {"PY", 'N', 4}},
                    {"A", "1990"},
                    false,
                    "\r\nError BASE/1003  Variable does not exist: RPY" + kCallFilter},
        FailureCase{"YearFieldCharacter",
                    {{"CR", 'C', 10}, {"RPY", 'C', 4}},
                    {"A", "1990"},
                    false,
                    "\r\nError BASE/1076  Argument error: >=" + kCallFilter},
        FailureCase{"YearFieldDate",
                    {{"CR", 'C', 10}, {"RPY", 'D', 8}},
                    {"A", "19900101"},
                    false,
                    "\r\nError BASE/1076  Argument error: >=" + kCallFilter},
        FailureCase{"TextFieldMissing",
                    {{"TI", 'C', 10}, {"RPY", 'N', 4}},
                    {"A", "1990"},
                    false,
                    "\r\nError BASE/1003  Variable does not exist: CR" + kCallKey},
        FailureCase{"TextFieldNumeric",
                    {{"CR", 'N', 10}, {"RPY", 'N', 4}},
                    {"        12", "1990"},
                    false,
                    "\r\nError BASE/1102  Argument error: UPPER" + kCallKey}),
    [](const auto& info) { return std::string(info.param.name); });

// A group of 1,000,000 records does not fit N_CR (six characters): the data
// width error names the field and line 73; "Default" stores six asterisks.
TEST_F(PipelineRun, GroupOverSixDigitsGivesTheDataWidthError) {
  // One million is the smallest count with seven digits; 999,999 would still fit. The single "B"
  // record forms a second group, which shows that the run finishes the other rows after the error.
  std::vector<InputRecord> records(1000000, InputRecord{{"A", "1990"}});
  records.push_back({{"B", "1990"}});
  writeTable("cr.dbf", {{"CR", 'C', 1}, {"RPY", 'N', 4}}, records);
  // An error that allows no "Default" would end the run here and make the next check fail.
  answer = [](const runtime::ErrorInfo& e) { return e.canDefault(); };
  EXPECT_TRUE(run(1990, 1990));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "\r\nError DBFNTX/1021  Data width error: N_CR\r\nCalled from RANKFREQ(73)  ");
  std::vector<std::string> rows = resultRows("rankfreq.dbf");
  ASSERT_EQ(rows.size(), 2u);
  // Either row order is accepted, so the test asks only that one of the two rows carries the
  // asterisks.
  EXPECT_TRUE(rows[0].rfind("a|******|", 0) == 0 || rows[1].rfind("a|******|", 0) == 0) << rows[0] << "\n" << rows[1];
}

}  // namespace
}  // namespace rankfreq::report::testing
