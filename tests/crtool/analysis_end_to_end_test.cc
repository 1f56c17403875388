// The bundled sample export, imported and analysed by crtool's commands:
// the CSVs as recorded, and the two commands agreeing with each other.
#include <cstdlib>
#include <map>
#include <sstream>

#include "command_runner.h"

namespace rankfreq::crtool::testing {
namespace {

class AnalysisEndToEndTest : public testsupport::ScratchDirTest {
 protected:
  static std::string source(const std::string& path) {
    const char* root = std::getenv("RANKFREQ_SOURCE");
    return std::string(root != nullptr ? root : ".") + "/" + path;
  }
};

std::vector<std::string> csvLines(const std::string& csv) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < csv.size()) {
    const size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(AnalysisEndToEndTest, SampleExportImportedThenAnalysed) {
  const ToolRun import = runTool({"import", source("examples/savedrecs.txt")});
  ASSERT_EQ(import.code, 0) << import.err;
  const ToolRun rpys = runTool({"rpys"});
  ASSERT_EQ(rpys.code, 0) << rpys.err;
  EXPECT_EQ(rpys.out, testsupport::readFile(source("tests/crtool/expected/sample_rpys.csv")));
  const ToolRun byYear = runTool({"rpys", "--by-citing-year", "--median", "3"});
  ASSERT_EQ(byYear.code, 0) << byYear.err;
  EXPECT_EQ(byYear.out, testsupport::readFile(source("tests/crtool/expected/sample_rpys_by_citing_year.csv")));
  const ToolRun indicators = runTool({"indicators", "cr.dbf"});
  ASSERT_EQ(indicators.code, 0) << indicators.err;
  EXPECT_EQ(indicators.out, testsupport::readFile(source("tests/crtool/expected/sample_indicators.csv")));
  EXPECT_EQ(indicators.err,
            "records read                1600\n"
            "records without a year      36\n"
            "records outside the years   0\n"
            "records without a citing year 0\n"
            "references                  354\n"
            "citing years                5\n");

  // The spectrum's NCR per year is the sum of the indicators' N_CR of that
  // year, its AVG that sum over their number; the per-citing-year NCRs add
  // up to the spectrum's.
  std::map<int, std::pair<uint64_t, uint64_t>> perYear;  // year -> records, references
  for (const std::string& line : csvLines(indicators.out)) {
    if (line.rfind("CR,", 0) == 0) continue;
    // CR may be quoted and hold commas; RPY and N_CR follow its closing.
    size_t end = line[0] == '"' ? line.find("\",", 1) + 1 : line.find(',');
    std::istringstream rest(line.substr(end + 1));
    int year = 0;
    uint64_t count = 0;
    char comma = 0;
    rest >> year >> comma >> count;
    perYear[year].first += count;
    perYear[year].second += 1;
  }
  std::map<int, uint64_t> byCitingYear;
  for (const std::string& line : csvLines(byYear.out)) {
    int py = 0, year = 0;
    unsigned long long ncr = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%llu", &py, &year, &ncr) == 3) byCitingYear[year] += ncr;
  }
  for (const std::string& line : csvLines(rpys.out)) {
    int year = 0;
    unsigned long long ncr = 0;
    if (std::sscanf(line.c_str(), "%d,%llu", &year, &ncr) != 2) continue;
    EXPECT_EQ(perYear[year].first, ncr) << year;
    EXPECT_EQ(byCitingYear[year], ncr) << year;
  }
}

}  // namespace
}  // namespace rankfreq::crtool::testing
