// crtool report on small tables, run in-process: the page comes from the
// same results the CSV commands print (its data links decode to exactly
// their bytes, its rows are theirs in their order, as Chromium shows them),
// it can be made again byte for byte, and it is written like the tables.
#include <stdlib.h>

#include "command_runner.h"
#include "render/markup_text.h"
#include "support/child_memory.h"
#include "support/files.h"
#include "support/renderers.h"

namespace rankfreq::crtool::testing {
namespace {

// (CR, RPY, PY). 1990 holds a reference cited in three citing years; 1992
// one cited twice and a second text of the same reference in other case;
// the hostile texts stay text; one record has no year, one no citing year.
const std::vector<std::vector<std::string>> kCitations = {
    {"SMITH J, 1990, NATURE", "1990", "2001"},
    {"SMITH J, 1990, NATURE", "1990", "2002"},
    {"smith j, 1990, nature", "1990", "2003"},
    {"<script>window.pwned=1</script>", "1992", "2001"},
    {"<script>window.pwned=1</script>", "1992", "2002"},
    {"A & B \"Q\" 'S'", "1991", "2002"},
    {"DOE K, 1994, CELL", "1994", ""},
    {"NO YEAR", "", "2002"},
    {"ROE B, 1985, X", "1985", "2003"},
};

class ReportCommandTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::vector<std::vector<std::string>> rows = kCitations;
    testsupport::writeFile("cr.dbf", testsupport::dbfBytes({{"CR", 'C', 40}, {"RPY", 'N', 4}, {"PY", 'N', 4}}, rows));
    for (auto& row : rows) row.back() = "";
    testsupport::writeFile("blankpy.dbf",
                           testsupport::dbfBytes({{"CR", 'C', 40}, {"RPY", 'N', 4}, {"PY", 'N', 4}}, rows));
    for (auto& row : rows) row.pop_back();
    testsupport::writeFile("nopy.dbf", testsupport::dbfBytes({{"CR", 'C', 40}, {"RPY", 'N', 4}}, rows));
  }
};

// The body rows of the page's table of references, cells joined by tabs.
std::vector<std::string> csvRowsAsShown(const std::string& csv, size_t columns, size_t limit) {
  std::vector<std::string> rows;
  size_t start = csv.find("\r\n") + 2;
  while (start < csv.size() && rows.size() < limit) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    size_t i = start;
    for (; i < csv.size(); ++i) {
      const char c = csv[i];
      if (quoted) {
        if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') fields.back() += '"', ++i;
        else if (c == '"') quoted = false;
        else fields.back() += c;
      } else if (c == '"') quoted = true;
      else if (c == ',') fields.emplace_back();
      else if (c == '\r') break;
      else fields.back() += c;
    }
    std::string row;
    const size_t pick[] = {0, 1, 2, 3, 4, 5, 17, 18};
    for (size_t k = 0; k < columns; ++k) row += (k ? "\t" : "") + fields.at(pick[k]);
    rows.push_back(row);
    start = i + 2;
  }
  return rows;
}

std::string dataLink(const std::string& page, const std::string& fileName) {
  const std::string marker = "download=\"" + fileName + "\" href=\"data:text/csv;charset=utf-8;base64,";
  const size_t at = page.find(marker);
  if (at == std::string::npos) return "(no link)";
  const size_t from = at + marker.size();
  return page.substr(from, page.find('"', from) - from);
}

TEST_F(ReportCommandTest, ReportHoldsTheCommandsResultsAndOpensInChromium) {
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1718000000", 1), 0);  // 2024-06-10
  const ToolRun report = runTool({"report", "--from", "1986", "--median", "3", "--top", "3"});
  ASSERT_EQ(report.code, 0) << report.err;
  const std::string page = testsupport::readFile("report.html");
  // The data links hold exactly what rpys prints with the same options.
  const ToolRun rpys = runTool({"rpys", "--from", "1986", "--median", "3"});
  const ToolRun byCitingYear = runTool({"rpys", "--from", "1986", "--median", "3", "--by-citing-year"});
  ASSERT_EQ(rpys.code, 0);
  EXPECT_EQ(dataLink(page, "rpys.csv"), render::base64(rpys.out));
  EXPECT_EQ(dataLink(page, "rpys-by-citing-year.csv"), render::base64(byCitingYear.out));
  EXPECT_NE(page.find("<time id=\"run-date\">2024-06-10</time>"), std::string::npos);

  // The same page again, byte for byte; an existing page stays without --force.
  ASSERT_EQ(runTool({"report", "--from", "1986", "--median", "3", "--top", "3", "-o", "again.html"}).code, 0);
  EXPECT_EQ(testsupport::readFile("again.html"), page);
  const ToolRun refused = runTool({"report"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "crtool: report.html: exists already (--force replaces it)\n");
  ASSERT_EQ(unsetenv("SOURCE_DATE_EPOCH"), 0);

  // Chromium shows the first three rows of indicators in its order, texts as text.
  const ToolRun indicators = runTool({"indicators", "--from", "1986"});
  ASSERT_EQ(indicators.code, 0) << indicators.err;
  ASSERT_TRUE(testsupport::haveChromium()) << "chromium is missing (scripts/setup.sh installs it)";
  const testsupport::HeadlessChromium browser(dir() + "/browser");
  const std::string dom = browser.dumpDom(dir() + "/report.html");
  ASSERT_NE(dom.find("</html>"), std::string::npos);
  EXPECT_EQ(testsupport::htmlTableRows(dom, "references"), csvRowsAsShown(indicators.out, 8, 3));
  EXPECT_EQ(dom.find("<script>window"), std::string::npos);
}

// Without PY, or with PY but not one citing year in the table: no map and
// no citing-year columns (the counts still say how many records lack one
// when the field is there).
TEST_F(ReportCommandTest, ReportOfATableWithoutCitingYearsHasNoMapAndFiveColumns) {
  for (const std::string table : {"nopy", "blankpy"}) {
    SCOPED_TRACE(table);
    const ToolRun report = runTool({"report", "-o", table + ".html", table});
    ASSERT_EQ(report.code, 0) << report.err;
    const std::string page = testsupport::readFile(table + ".html");
    EXPECT_EQ(page.find("rpys-by-citing-year.csv"), std::string::npos);
    EXPECT_EQ(page.find(">N_PYEARS<"), std::string::npos);
    EXPECT_EQ(page.find("Records without a citing year") != std::string::npos, table == "blankpy");
    EXPECT_NE(page.find(">PERC_ALL</button>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;window.pwned=1&lt;/script&gt;"), std::string::npos);
  }

  for (const char* top : {"0", "100001", "x"})
    EXPECT_EQ(runTool({"report", "--top", top, "-o", "t.html", "nopy"}).code, 2);
  EXPECT_FALSE(testsupport::fileExists("t.html"));
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "soon", 1), 0);
  const ToolRun badDate = runTool({"report", "-o", "t.html", "nopy"});
  ASSERT_EQ(unsetenv("SOURCE_DATE_EPOCH"), 0);
  EXPECT_EQ(badDate.code, 2);
  EXPECT_FALSE(testsupport::fileExists("t.html"));
}

// From 1986 with a median of 3 the grid 1990..1994 has NCR 3, 1, 2, 0, 1 and
// deviations 2, -1, 1, -1, 1: peaks 1990, 1992, 1994 in that rank order.
TEST_F(ReportCommandTest, PeaksSectionLabelsAndYearListsAreThoseOfThePeaksCommand) {
  const ToolRun report =
      runTool({"report", "--from", "1986", "--median", "3", "--peaks", "2", "--works", "1", "-o", "peaks.html"});
  ASSERT_EQ(report.code, 0) << report.err;
  const std::string page = testsupport::readFile("peaks.html");
  const ToolRun peaks = runTool({"peaks", "--from", "1986", "--median", "3", "--top", "2", "--works", "1"});
  ASSERT_EQ(peaks.code, 0) << peaks.err;
  EXPECT_EQ(dataLink(page, "peaks.csv"), render::base64(peaks.out));
  EXPECT_NE(page.find("id=\"peak-1990\""), std::string::npos);
  EXPECT_NE(page.find("id=\"peak-1992\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"peak-1994\""), std::string::npos);  // only the first two
  // Every year with references has its list, peaks or not; texts escaped.
  EXPECT_NE(page.find("\"1990\":{\"heading\":\"Year 1990: NCR 3, deviation 2\",\"works\":[[\"SMITH J, 1990, NATURE\","
                      "\"3\",\"100.0000\"]]}"),
            std::string::npos);
  EXPECT_NE(page.find("\"1991\":{\"heading\":\"Year 1991: NCR 1, deviation -1\""), std::string::npos);
  EXPECT_NE(page.find("[\"\\u003cscript\\u003ewindow.pwned=1\\u003c/script\\u003e\",\"2\",\"100.0000\"]"),
            std::string::npos);
  EXPECT_EQ(page.find("\"1993\":"), std::string::npos);  // no records, no list

  ASSERT_TRUE(testsupport::haveChromium()) << "chromium is missing (scripts/setup.sh installs it)";
  const testsupport::HeadlessChromium browser(dir() + "/browser");
  const std::string dom = browser.dumpDom(dir() + "/peaks.html");
  EXPECT_EQ(testsupport::htmlTableRows(dom, "peaks"),
            (std::vector<std::string>{"1\t1990\t3\t2\tSMITH J, 1990, NATURE\t3\t100.0000",
                                      "2\t1992\t2\t1\t<script>window.pwned=1</script>\t2\t100.0000"}));

  // No peaks asked for: no section, no link, no labels.
  ASSERT_EQ(runTool({"report", "--peaks", "0", "-o", "none.html"}).code, 0);
  const std::string none = testsupport::readFile("none.html");
  for (const char* absent : {"id=\"peaks\"", "peaks.csv", "id=\"peak-"}) EXPECT_EQ(none.find(absent), std::string::npos);
  // A range without a peak says so; its link holds the header only.
  ASSERT_EQ(runTool({"report", "--from", "1995", "-o", "empty.html"}).code, 0);
  const std::string empty = testsupport::readFile("empty.html");
  EXPECT_NE(empty.find("<p>No peak in these years.</p>"), std::string::npos);
  EXPECT_EQ(dataLink(empty, "peaks.csv"), render::base64("PEAK,Year,NCR,Median-5,CR,N_CR,PERC_YR\r\n"));

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--peaks", "1001"}, {"--peaks", "x"}, {"--works", "0"}, {"--works", "101"}}) {
    const ToolRun refused = runTool({"report", bad[0], bad[1], "-o", "bad.html"});
    EXPECT_EQ(refused.code, 2) << bad[0] << " " << bad[1];
  }
  EXPECT_FALSE(testsupport::fileExists("bad.html"));
  // The whole range of --top that the help gives.
  EXPECT_EQ(runTool({"report", "--top", "100000", "-o", "top.html"}).code, 0);
}

// 10,000 records whose years and citing years scatter over 1..9999: the
// report keeps its state per pair that occurs, draws the map in blocks and
// names the command for the CSV the page cannot carry, within 64 MiB (it
// took gigabytes and wrote a page of more than a gigabyte).
TEST_F(ReportCommandTest, ScatteredYearsStayWithinSixtyFourMebibytes) {
#ifdef RANKFREQ_SANITIZE
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  std::vector<std::vector<std::string>> rows;
  uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) % 9999 + 1; };
  for (int i = 0; i < 10000; ++i)
    rows.push_back({"R" + std::to_string(next() % 3000), std::to_string(next()), std::to_string(next())});
  testsupport::writeFile("wide.dbf", testsupport::dbfBytes({{"CR", 'C', 8}, {"RPY", 'N', 4}, {"PY", 'N', 4}}, rows));
  const testsupport::ChildRun run = testsupport::runInLimitedChild(uint64_t(1) << 30, [] {
    return runTool({"report", "-o", "wide.html", "wide"}).code;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LE(run.peakKib, 64 * 1024);
  const std::string page = testsupport::readFile("wide.html");
  EXPECT_NE(page.find("id=\"map-blocks\""), std::string::npos);
  EXPECT_NE(page.find("too large to carry in this page: crtool rpys --by-citing-year --from 1 --to 9999 --median 5 "
                      "prints it."),
            std::string::npos);
  EXPECT_EQ(page.find("rpys-by-citing-year.csv"), std::string::npos);
  EXPECT_LT(page.size(), size_t(32) << 20);
}

// SOURCE_DATE_EPOCH: a whole number of seconds gives the page's date, one
// too large for a date says so whatever its size, and empty is unset.
TEST_F(ReportCommandTest, SourceDateEpochValues) {
  const struct {
    const char* value;
    int code;
    std::string err;  // empty: the page was written
  } cases[] = {
      {"1718000000", 0, ""},
      {"000000000000000000001718000000", 0, ""},
      {"", 0, ""},
      {"253402300800", 2, "crtool: SOURCE_DATE_EPOCH: a date past the year 9999\n"},
      {"9223372036854775807", 2, "crtool: SOURCE_DATE_EPOCH: a date past the year 9999\n"},
      {"99999999999999999999999", 2, "crtool: SOURCE_DATE_EPOCH: a date past the year 9999\n"},
      {"-1", 2, "crtool: SOURCE_DATE_EPOCH: not a whole number of seconds: '-1'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", c.value, 1), 0);
    const ToolRun run = runTool({"report", "-o", "t.html", "--force", "nopy"});
    ASSERT_EQ(unsetenv("SOURCE_DATE_EPOCH"), 0);
    EXPECT_EQ(run.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(run.err, c.err);
    } else if (*c.value != '\0') {
      EXPECT_NE(testsupport::readFile("t.html").find("2024-06-10"), std::string::npos);
    }
    EXPECT_EQ(testsupport::fileExists("t.html"), c.code == 0);
    std::remove("t.html");
  }
}

}  // namespace
}  // namespace rankfreq::crtool::testing
