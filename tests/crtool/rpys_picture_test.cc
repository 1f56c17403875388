// crtool rpys --svg: the picture is drawn from the result the CSV prints, is
// written like the tables (no replacement without --force, nothing left
// half-written), and rsvg-convert reads every file it writes.
#include "command_runner.h"
#include "support/files.h"
#include "support/renderers.h"

namespace rankfreq::crtool::testing {
namespace {

class RpysPictureTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // 1985: 1; 1990: 3 records of one reference (two spellings); 1991: 1;
    // 1992: 2; 1994: 1 without a citing year; one record without a year.
    std::ofstream("cr.dbf", std::ios::binary) << testsupport::dbfBytes(
        {{"CR", 'C', 40}, {"RPY", 'N', 4}, {"PY", 'N', 4}},
        {{"SMITH J, 1990, NATURE", "1990", "2001"},
         {"SMITH J, 1990, NATURE", "1990", "2002"},
         {"smith j, 1990, nature", "1990", "2003"},
         {"<script>x</script> & \"q\"", "1992", "2001"},
         {"<script>x</script> & \"q\"", "1992", "2002"},
         {"A B", "1991", "2002"},
         {"DOE K, 1994, CELL", "1994", ""},
         {"NO YEAR", "", "2002"},
         {"ROE B, 1985, X", "1985", "2003"}});
  }
  void expectRenders(const std::string& file) {
    EXPECT_EQ(testsupport::renderSvg(dir() + "/" + file, dir() + "/" + file + ".png"), "") << file;
  }
};

TEST_F(RpysPictureTest, DrawsWhatItPrintsAndReplacesOnlyWithForce) {
  const ToolRun plain = runTool({"rpys", "--median", "3"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  // The chart goes to its file, the CSV to standard output as without --svg.
  const ToolRun charted = runTool({"rpys", "--median", "3", "--svg", "chart.svg"});
  ASSERT_EQ(charted.code, 0) << charted.err;
  EXPECT_EQ(charted.out, plain.out);
  EXPECT_EQ(charted.err, plain.err);
  const std::string chart = testsupport::readFile("chart.svg");
  expectRenders("chart.svg");
  for (int year = 1985; year <= 1994; ++year)
    EXPECT_NE(chart.find("<rect id=\"bar-" + std::to_string(year) + "\""), std::string::npos) << year;
  EXPECT_NE(chart.find(">Deviation from the 3-year median</text>"), std::string::npos);
  // 1990: NCR 3, window {0, 3, 1} -> median 1; one reference, so AVG 3.
  EXPECT_NE(chart.find("<title>Year 1990, NCR 3, Median-3 2, AVG 3</title>"), std::string::npos);
  EXPECT_NE(chart.find("<title>Year 1993, NCR 0, Median-3 -1, AVG </title>"), std::string::npos);
  EXPECT_NE(chart.find("viewBox=\"0 0 800 450\""), std::string::npos);

  // An existing file stays without --force: exit 2 before the table is read.
  testsupport::writeFile("kept.svg", "mine");
  const ToolRun refused = runTool({"rpys", "--svg", "kept.svg", "missing.dbf"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "crtool: kept.svg: exists already (--force replaces it)\n");
  EXPECT_EQ(testsupport::readFile("kept.svg"), "mine");
  const ToolRun forced = runTool({"rpys", "--svg", "kept.svg", "--force", "--size", "300x200"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(testsupport::readFile("kept.svg").find("viewBox=\"0 0 300 200\""), std::string::npos);
  expectRenders("kept.svg");

  // --svg - : the picture in place of the CSV; with --by-citing-year the map.
  const ToolRun map = runTool({"rpys", "--by-citing-year", "--svg", "-"});
  ASSERT_EQ(map.code, 0) << map.err;
  EXPECT_EQ(map.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg", 0), 0u);
  EXPECT_NE(map.out.find("<title>PY 2003, Year 1985, NCR 1, Median-5 1</title>"), std::string::npos);
  EXPECT_NE(map.out.find(">Citing year</text>"), std::string::npos);
  testsupport::writeFile("map.svg", map.out);
  expectRenders("map.svg");

  // Nothing in range: the axes and the words, still a picture a renderer reads.
  const ToolRun empty = runTool({"rpys", "--from", "2000", "--svg", "empty.svg"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "Year,NCR,Median-5,AVG\r\n");
  EXPECT_NE(testsupport::readFile("empty.svg").find(">No cited references in range</text>"), std::string::npos);
  expectRenders("empty.svg");

  // A failure leaves neither the picture nor a temporary file, and no CSV.
  const ToolRun failed = runTool({"rpys", "--svg", "new.svg", "missing.dbf"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_FALSE(testsupport::fileExists("new.svg"));
  EXPECT_EQ(testsupport::captureShell("ls -A | grep -c '^\\.crtool' || true"), "0\n");
}

TEST_F(RpysPictureTest, PictureOptionsAreCheckedAsUsage) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rpys", "--svg", "x.svg", "--size", "199x450"}, "--size takes WIDTHxHEIGHT, each from 200 to 10000, not '199x450'"},
      {{"rpys", "--svg", "x.svg", "--size", "800x10001"}, "--size takes WIDTHxHEIGHT, each from 200 to 10000, not '800x10001'"},
      {{"rpys", "--svg", "x.svg", "--size", "800"}, "--size takes WIDTHxHEIGHT, each from 200 to 10000, not '800'"},
      {{"rpys", "--svg", "x.svg", "--size=x450"}, "--size takes WIDTHxHEIGHT, each from 200 to 10000, not 'x450'"},
      {{"rpys", "--svg", "x.svg", "--size", "800x450x2"}, "--size takes WIDTHxHEIGHT, each from 200 to 10000, not '800x450x2'"},
      {{"rpys", "--svg", ""}, "the SVG file name is empty"},
      {{"rpys", "--svg"}, "--svg needs a value"},
      {{"rpys", "--size", "800x450"}, "--size goes with --svg"},
      {{"rpys", "--force"}, "--force goes with --svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "crtool: " + c.err + " (see crtool rpys --help)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(testsupport::fileExists("x.svg"));
  }
}

// A grid of 701 years cannot give each year a unit-wide column even at
// the largest width the map takes for it (600 units of cells): the map goes
// in blocks of ceil(701 / 300) = 3 years, 234 columns, and says so. Row
// 2000 has NCR 1 in 1000 and 1001, deviations 1 and 1 (median 0 of five
// with zeros outside): its first block sums NCR 2 and deviation 2. Row 2001
// has 1700 alone, in the last block, 1699-1700.
TEST_F(RpysPictureTest, AGridTooWideForUnitCellsIsDrawnInBlocksAndSaysSo) {
  std::ofstream("wide.dbf", std::ios::binary) << testsupport::dbfBytes(
      {{"CR", 'C', 8}, {"RPY", 'N', 4}, {"PY", 'N', 4}},
      {{"A", "1000", "2000"}, {"B", "1001", "2000"}, {"C", "1700", "2001"}});
  const ToolRun run = runTool({"rpys", "--by-citing-year", "--svg", "-", "--size", "200x200", "wide"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string& svg = run.out;
  EXPECT_NE(svg.find("id=\"map-blocks\">Too many years for a cell each: a cell is a block of 3 reference years "
                     "\xC3\x97 1 citing years"),
            std::string::npos);
  size_t cells = 0;
  for (size_t at = svg.find("<title>PY "); at != std::string::npos; at = svg.find("<title>PY ", at + 1)) ++cells;
  EXPECT_EQ(cells, 2u * 234u);
  EXPECT_NE(svg.find("<title>PY 2000, Years 1000\xE2\x80\x93" "1002, NCR 2, Median-5 summed 2</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>PY 2001, Years 1699\xE2\x80\x93" "1700, NCR 1, Median-5 summed 1</title>"), std::string::npos);
  testsupport::writeFile(dir() + "/wide.svg", svg);
  expectRenders("wide.svg");
}

}  // namespace
}  // namespace rankfreq::crtool::testing
