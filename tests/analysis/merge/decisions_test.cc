// The decisions file: which rows are decisions, which first row is a
// header, and the faults named by line.
#include "analysis/merge/decisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/failure.h"
#include "support/scratch_test.h"

namespace rankfreq::analysis::merge {
namespace {

class DecisionsTest : public testsupport::ScratchDirTest {};

const std::string kBom = "\xEF\xBB\xBF";

TEST_F(DecisionsTest, AByteOrderMarkIsSkippedAndOnlyADecisionHeaderIsAHeader) {
  struct Case {
    std::string file;
    std::vector<std::pair<bool, long>> rows;  // SAME?, line
  };
  const Case cases[] = {
      // A spreadsheet's file: the mark, then the first decision.
      {kBom + "DIFFERENT,a,b\r\nSAME,c,d\r\n", {{false, 1}, {true, 2}}},
      {kBom + "DECISION,TEXT,OTHER\r\nSAME,a,b\r\n", {{true, 2}}},
      {"decision,text,other\nDIFFERENT,a,b\n", {{false, 2}}},
      {" Decision \n\nSAME,a,b\n", {{true, 3}}},  // a header of one cell
      {"\n\nDECISION,x,y\nsame,a,b\n", {{true, 4}}},  // blank lines before the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testsupport::writeFile("d.csv", c.file);
    std::vector<std::pair<bool, long>> got;
    for (const Decision& d : readDecisions("d.csv")) got.emplace_back(d.same, d.line);
    EXPECT_EQ(got, c.rows);
  }
  // The texts of the row after the mark are read whole.
  testsupport::writeFile("d.csv", kBom + "SAME,\"smith j, 1990 \",SMITH J\n");
  const std::vector<Decision> rows = readDecisions("d.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, "SMITH J, 1990");
  EXPECT_EQ(rows[0].second, "SMITH J");
}

TEST_F(DecisionsTest, AnyOtherFirstCellIsABadRowTheFirstRowIncluded) {
  const std::pair<std::string, long> cases[] = {
      {"DIFERENT,a,b\nSAME,c,d\n", 1},           // misspelt: not a header
      {kBom + "JOIN,a,b\n", 1},
      {"TEXT,OTHER,MORE\nSAME,a,b\n", 1},        // a header of another name
      {"SAME,a,b\nDECISION,TEXT,OTHER\n", 2},   // a header after the first row
      {kBom + kBom + "SAME,a,b\n", 1},           // one mark only
      {"SAME,a,b\n" + kBom + "SAME,c,d\n", 2},  // a mark only at the start
  };
  for (const auto& [file, line] : cases) {
    SCOPED_TRACE(file);
    testsupport::writeFile("d.csv", file);
    try {
      readDecisions("d.csv");
      ADD_FAILURE() << "no failure";
    } catch (const cli::Failure& failure) {
      EXPECT_EQ(failure.file, "d.csv");
      EXPECT_EQ(failure.line, line);
      EXPECT_EQ(failure.text, "a row must be SAME,text,text or DIFFERENT,text,text");
    }
  }
}

}  // namespace
}  // namespace rankfreq::analysis::merge
