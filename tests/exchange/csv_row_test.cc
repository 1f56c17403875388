// The one CSV row reading, shared by the export reader and the decisions file.
#include "exchange/csv_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rankfreq::exchange {
namespace {

std::vector<std::string> cellsOf(const CsvRow& row) { return {row.cells().begin(), row.cells().end()}; }

TEST(CsvRow, CellsOfOneLine) {
  const struct {
    std::string line;
    std::vector<std::string> cells;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"", {""}},
      {",,", {"", "", ""}},
      {R"("a,b",c)", {"a,b", "c"}},
      {R"("say ""hi""",x)", {R"(say "hi")", "x"}},
      {R"(""," ")", {"", " "}},
      // A quote that does not open a cell is kept, as is what follows a
      // closing quote.
      {R"(ab"c,d")", {R"(ab"c)", R"(d")"}},
      {R"("a"b"c,d)", {R"(ab"c)", "d"}},
      {" \"a\",b", {" \"a\"", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CsvRow row;
    ASSERT_TRUE(row.line(c.line, 1));
    EXPECT_EQ(cellsOf(row), c.cells);
    EXPECT_FALSE(row.open());
  }
}

TEST(CsvRow, QuotedCellAcrossLinesKeepsTheBreakAndTheLineOfEachCell) {
  CsvRow row;
  EXPECT_FALSE(row.line(R"(x,"first)", 7));
  EXPECT_TRUE(row.open());
  EXPECT_EQ(row.quoteLine(), 7);
  EXPECT_FALSE(row.line("", 8));
  EXPECT_TRUE(row.line(R"(last",y)", 9));
  EXPECT_EQ(cellsOf(row), (std::vector<std::string>{"x", "first\n\nlast", "y"}));
  EXPECT_EQ(row.cellLines(), (std::vector<long>{7, 7, 9}));
  EXPECT_EQ(row.rowLine(), 7);
  // The next line starts a row of its own.
  EXPECT_TRUE(row.line("z", 10));
  EXPECT_EQ(cellsOf(row), (std::vector<std::string>{"z"}));
  EXPECT_EQ(row.rowLine(), 10);
}

}  // namespace
}  // namespace rankfreq::exchange
