// crtool rpys, indicators and peaks on their command lines: options,
// output, report and errors.
#include "command_runner.h"

namespace rankfreq::crtool::testing {
namespace {

// Each test writes small dBASE tables, runs crtool in-process through runTool and checks the exit
// code, standard output and standard error apart: results and help go to the first stream, counts
// and errors to the second. Tables are written and opened by relative name, so the tool must run
// in the directory the test wrote to. A command given no table reads cr.dbf, which therefore has
// to be written before any run that is meant to succeed without naming one.
class AnalysisCommandsTest : public testsupport::ScratchDirTest {};

TEST_F(AnalysisCommandsTest, WritesTheCsvAndReportsTheCounts) {
  // A and a differ only in case and count as one reference. C has no cited year, so it is read but
  // left out of the spectrum, which leaves two references.
  writeCitations("cr.dbf", {{"A", "1990", "2000"}, {"a", "1990", "2001"}, {"B", "1992", ""}, {"C", "", "2000"}});
  // Median of 3: 1990 {0,2,0} -> 0; 1991 {2,0,1} -> 1; 1992 {0,1,0} -> 0.
  const ToolRun run = runTool({"rpys", "--median", "3"});
  EXPECT_EQ(run.code, 0) << run.err;
  // Median-3 holds NCR minus the median: 2-0, 0-1 and 1-0. AVG is NCR per reference, 2/1 for 1990,
  // and stays empty for 1991, which has no reference to divide by.
  EXPECT_EQ(run.out, "Year,NCR,Median-3,AVG\r\n1990,2,2,2\r\n1991,0,-1,\r\n1992,1,1,1\r\n");
  EXPECT_EQ(run.err,
            "records read                4\n"
            "records without a year      1\n"
            "records outside the years   0\n"
            "references                  2\n"
            "years                       3\n");

  const ToolRun byYear = runTool({"rpys", "--by-citing-year", "--from=1991", "cr"});  // cr means cr.dbf
  EXPECT_EQ(byYear.code, 0) << byYear.err;
  // Only 1992 is counted and its record has no citing year.
  EXPECT_EQ(byYear.out, "PY,Year,NCR,Median-5\r\n");
  // This label is 29 characters long, one more than the width the other labels are padded to, so a
  // single space precedes the count.
  EXPECT_NE(byYear.err.find("records without a citing year 1\n"), std::string::npos) << byYear.err;
}

TEST_F(AnalysisCommandsTest, ErrorsWriteNothingToTheOutput) {
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // tool opens the table.
  std::ofstream("nopy.dbf", std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 5}, {"RPY", 'N', 4}}, {{"A", "1990"}});
  const struct {
    std::vector<std::string> args;
    // In these cases 1 means the table could not be used and 2 that the command line was refused.
    // No cr.dbf exists here, so the option errors must win over the missing default table.
    int code;
    std::string err;
  } cases[] = {
      {{"rpys", "--by-citing-year", "nopy"}, 1, "crtool: nopy.dbf: no PY field (crtool import writes it)\n"},
      {{"rpys", "missing.dbf"}, 1, "crtool: missing.dbf: No such file or directory\n"},
      {{"rpys", "--median", "4"}, 2, "crtool: --median takes an odd number, not 4 (see crtool rpys --help)\n"},
      {{"rpys", "--median", "101"}, 2,
       "crtool: --median takes a whole number from 3 to 99, not '101' (see crtool rpys --help)\n"},
      {{"rpys", "--from", "0"}, 2, "crtool: --from takes a whole number from 1 to 9999, not '0' (see crtool rpys --help)\n"},
      {{"rpys", "--to"}, 2, "crtool: --to needs a value (see crtool rpys --help)\n"},
      {{"rpys", "--fast"}, 2, "crtool: unknown option --fast (see crtool rpys --help)\n"},
      {{"rpys", "a.dbf", "b.dbf"}, 2, "crtool: rpys reads one table at a time (see crtool rpys --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  const ToolRun help = runTool({"rpys", "--help"});
  EXPECT_EQ(help.code, 0);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(help.out.rfind("Usage: crtool rpys [--from YEAR]", 0), 0u);
}

TEST_F(AnalysisCommandsTest, IndicatorsCommandOptionsAndErrors) {
  writeCitations("cr.dbf", {{"A", "1990", "2000"}, {"a", "1990", "2001"}, {"B", "1992", "2001"}, {"C", "", "2000"}});
  std::ofstream("nopy.dbf", std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 5}, {"RPY", 'N', 4}}, {{"A", "1990"}});
  // 1992 only: B, first citing year 2000 -> max(1992, 2000) = 2000, L = 2,
  // c = 0 1, n = 1: e = 0 then 1, z = 0 0.
  const ToolRun run = runTool({"indicators", "--from=1991"});
  EXPECT_EQ(run.code, 0) << run.err;
  // B is the only record counted, hence 100 percent of both its year and the total. SEQUENCE 00
  // has one digit for each of the two citing years.
  EXPECT_EQ(run.out,
            "CR,RPY,N_CR,PERC_YR,PERC_ALL,N_PYEARS,PERC_PYEARS,N_TOP50,N_TOP25,N_TOP10,N_TOP1,N_TOP0_1,"
            "N_TOP50+,N_TOP25+,N_TOP10+,N_TOP1+,N_TOP0_1+,SEQUENCE,TYPE\r\n"
            "B,1992,1,100.0000,100.0000,1,1.0000,1,1,1,1,1,0,0,0,0,0,00,\r\n");
  // The four records split into one without a year, two from 1990 and B. B is cited in 2001 only,
  // so the second citing year, 2000, comes from records that are not counted.
  EXPECT_EQ(run.err,
            "records read                4\n"
            "records without a year      1\n"
            "records outside the years   2\n"
            "records without a citing year 0\n"
            "references                  1\n"
            "citing years                2\n");
  // 10000 is one past the upper limit, and --median, which rpys accepts, is unknown here: each
  // command has its own options.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"indicators", "nopy"}, 1, "crtool: nopy.dbf: no PY field (crtool import writes it)\n"},
      {{"indicators", "--to", "10000"}, 2,
       "crtool: --to takes a whole number from 1 to 9999, not '10000' (see crtool indicators --help)\n"},
      {{"indicators", "--median", "5"}, 2, "crtool: unknown option --median (see crtool indicators --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun failed = runTool(c.args);
    EXPECT_EQ(failed.code, c.code);
    EXPECT_EQ(failed.err, c.err);
    EXPECT_EQ(failed.out, "");
  }
  EXPECT_EQ(runTool({"indicators", "-h"}).out.rfind("Usage: crtool indicators", 0), 0u);
}

// peaks reads CR and RPY only; its report is rpys's with the number of
// peaks of the whole spectrum last, whatever --top lets through.
TEST_F(AnalysisCommandsTest, PeaksCommandOptionsReportAndErrors) {
  // NCR 1990..1994 = 3, 0, 2, 0, 2: with a median of 3 the deviations are
  // 3, 0, 2, 0, 2, so 1990 ranks first, then 1992 and 1994 by year.
  std::ofstream("cr.dbf", std::ios::binary) << testsupport::dbfBytes(
      {{"CR", 'C', 12}, {"RPY", 'N', 4}},
      {{"A, x", "1990"}, {"A, X", "1990"}, {"B", "1990"}, {"C", "1992"}, {"D", "1992"}, {"E", "1994"},
       {"E", "1994"}, {"none", ""}});
  const ToolRun run = runTool({"peaks", "--median", "3", "--top", "2", "--works", "1"});
  EXPECT_EQ(run.code, 0) << run.err;
  // --top 2 drops 1994. "A, x" has two of the three records of 1990, 66.6667 percent, and is
  // printed in its first spelling. C and D tie in 1992, and --works 1 keeps C.
  EXPECT_EQ(run.out,
            "PEAK,Year,NCR,Median-3,CR,N_CR,PERC_YR\r\n"
            "1,1990,3,3,\"A, x\",2,66.6667\r\n"
            "2,1992,2,2,C,1,50.0000\r\n");
  const ToolRun rpys = runTool({"rpys", "--median", "3"});
  EXPECT_EQ(run.err, rpys.err + "peaks                       3\n");

  // A spectrum without a peak: the header only.
  std::ofstream("flat.dbf", std::ios::binary)
      << testsupport::dbfBytes({{"CR", 'C', 5}, {"RPY", 'N', 4}}, {{"A", "1990"}, {"B", "1991"}, {"C", "1992"}});
  const ToolRun flat = runTool({"peaks", "--median", "3", "flat"});
  EXPECT_EQ(flat.code, 0) << flat.err;
  // Each year has NCR 1 and a median of 1, even at the edges, where {0,1,1} gives 1. No deviation
  // is above zero, and that is a success, not an error.
  EXPECT_EQ(flat.out, "PEAK,Year,NCR,Median-3,CR,N_CR,PERC_YR\r\n");
  EXPECT_NE(flat.err.find("peaks                       0\n"), std::string::npos) << flat.err;

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--top", "0"}, {"--top", "1001"}, {"--works", "0"}, {"--works", "101"}, {"--median", "4"}, {"--svg", "x"}}) {
    // Both words are needed in the trace, since --top and --works each appear twice.
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<std::string> command = {"peaks"};
    command.insert(command.end(), args.begin(), args.end());
    const ToolRun failed = runTool(command);
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("(see crtool peaks --help)"), std::string::npos) << failed.err;
  }
  // Both upper limits are themselves allowed; 1001 and 101 were refused above.
  EXPECT_EQ(runTool({"peaks", "--top", "1000", "--works", "100"}).code, 0);
  EXPECT_EQ(runTool({"peaks", "missing"}).err, "crtool: missing.dbf: No such file or directory\n");
  EXPECT_EQ(runTool({"peaks", "--help"}).out.rfind("Usage: crtool peaks", 0), 0u);
}

}  // namespace
}  // namespace rankfreq::crtool::testing
