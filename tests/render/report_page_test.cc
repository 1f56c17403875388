// The report page as headless Chromium shows it: the rows in order, hostile
// texts shown as text and never run, a click on a heading sorting the
// table, and the inline chart's bars painted where the page says they are.
#include "render/report_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "render/chart_fixture.h"
#include "render/markup_text.h"
#include "support/files.h"
#include "support/renderers.h"

namespace rankfreq::render {
namespace {

struct Row {
  std::string text, rpy, ncr, percYr, percAll, nPyears, sequence, type;
};

// In the order the indicators give them: N_CR descending, then RPY, then text.
const std::vector<Row> kRows = {
    {"SMITH J, 1985, NATURE", "1985", "10", "100.0000", "31.2500", "3", "+0-", "Hot paper"},
    {"A & B \"quoted\" 'single'", "1988", "5", "50.0000", "15.6250", "2", "0+", ""},
    {"<script>window.pwned = 1;</script>", "1990", "5", "100.0000", "15.6250", "1", "-+", "Sleeping beauty"},
    {"<img src=x onerror=\"window.pwned = 2\">", "1992", "3", "37.5000", "9.3750", "1", "00", ""},
    {"M\xC3", "1992", "3", "37.5000", "9.3750", "2", "++", "Constant performer + Hot paper"},
    {"zeta", "1980", "1", "100.0000", "3.1250", "0", "", ""},
};
const std::string kFffd = "\xEF\xBF\xBD";

// The texts a reader sees in each row, cells joined by tabs.
std::vector<std::string> shownRows(const std::vector<size_t>& order) {
  std::vector<std::string> rows;
  for (size_t i : order) {
    const Row& r = kRows[i];
    const std::string text = r.text == "M\xC3" ? "M" + kFffd : r.text;
    rows.push_back(text + "\t" + r.rpy + "\t" + r.ncr + "\t" + r.percYr + "\t" + r.percAll + "\t" + r.nPyears + "\t" +
                   r.sequence + "\t" + r.type);
  }
  return rows;
}

std::string writePage(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  ReportPage page(out);
  ReportHeading heading;
  heading.tableName = "<i>cr</i>.dbf";
  heading.date = "2024-05-17";
  heading.grid = std::pair{1990, 1994};
  heading.recordsRead = 40, heading.withoutYear = 2, heading.references = 6;
  heading.haveCitingYears = true, heading.withoutCitingYear = 1, heading.citingYears = 2;
  page.begin(heading);
  page.figure({"Reference publication year spectrum",
               spectrumChartSvg(testing::smallSpectrum(), ChartSize{}, SvgForm::Inline), "Year,NCR\r\n", "rpys.csv"});
  page.figure({"Multi-RPYS", multiMapSvg(testing::smallMap(), ChartSize{}, SvgForm::Inline), "PY,Year\r\n",
               "multi-rpys.csv"});
  page.beginReferences(kRows.size(), kRows.size(), true);
  for (const Row& r : kRows)
    page.reference({r.text, r.rpy, r.ncr, r.percYr, r.percAll, r.nPyears, r.sequence, r.type});
  page.endReferences();
  page.finish(true, 5);
  EXPECT_EQ(std::fclose(out), 0);
  return testsupport::readFile(path);
}

// Appended to a copy of the page: sorts as a reader would and writes what it
// saw into the page, percent-encoded so any text survives serialisation.
constexpr const char* kProbe = R"(<script>
(function () {
  function rows() {
    return Array.prototype.map.call(document.querySelectorAll("#references tbody tr"), function (r) {
      return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }).join("\t");
    }).join("\n");
  }
  function click(name) {
    Array.prototype.forEach.call(document.querySelectorAll("#references th button"), function (b) {
      if (b.textContent === name) b.click();
    });
  }
  function sorts() {
    return Array.prototype.map.call(document.querySelectorAll("#references th"), function (h) {
      return h.getAttribute("aria-sort");
    }).join(" ");
  }
  var out = [];
  click("N_CR"); out.push("#ascending\n" + rows() + "\n#sorts " + sorts());
  click("N_CR"); out.push("#descending\n" + rows() + "\n#sorts " + sorts());
  click("CR"); out.push("#text\n" + rows());
  var tallest = null;
  Array.prototype.forEach.call(document.querySelectorAll("rect[id^='bar-']"), function (b) {
    if (!tallest || b.getBoundingClientRect().height > tallest.getBoundingClientRect().height) tallest = b;
  });
  var r = tallest.getBoundingClientRect();
  out.push("#tallest " + tallest.id + " " + r.left + " " + r.top + " " + r.width + " " + r.height);
  out.push("#pwned " + typeof window.pwned + " images " + document.querySelectorAll("img").length);
  var probe = document.createElement("pre");
  probe.id = "probe";
  probe.textContent = encodeURIComponent(out.join("\n"));
  document.body.appendChild(probe);
})();
</script>
)";

TEST(ReportPageInChromium, RowsInOrderTextsInertSortingAndTheTallestBarPainted) {
  ASSERT_TRUE(testsupport::haveChromium()) << "chromium is missing (scripts/setup.sh installs it)";
  testsupport::ScratchDir scratch("render-page");
  const std::string page = writePage(scratch.file("report.html"));
  // Nothing from outside: no source, link or style sheet fetched.
  for (const char* banned : {"<img", "<link", "<iframe", "<object", "@import", "url(", "https:", "//cdn"})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  size_t http = 0;
  for (size_t p = page.find("http:"); p != std::string::npos; p = page.find("http:", p + 1), ++http)
    EXPECT_EQ(page.compare(p, 26, "http://www.w3.org/2000/svg"), 0);  // the namespace name, never fetched
  EXPECT_EQ(http, 2u);
  const testsupport::HeadlessChromium browser(scratch.file("browser"));

  // (a) The page as it is: the rows in the indicators' order, each text as text.
  const std::string dom = browser.dumpDom(scratch.file("report.html"));
  ASSERT_NE(dom.find("</html>"), std::string::npos) << testsupport::readFile(scratch.file("browser/chromium.err"));
  EXPECT_EQ(testsupport::htmlTableRows(dom, "references"), shownRows({0, 1, 2, 3, 4, 5}));
  EXPECT_NE(dom.find("Cited references of <span id=\"table-name\">&lt;i&gt;cr&lt;/i&gt;.dbf</span>"), std::string::npos);
  EXPECT_NE(dom.find("<time id=\"run-date\">2024-05-17</time>"), std::string::npos);
  EXPECT_NE(dom.find("href=\"data:text/csv;charset=utf-8;base64," + base64("Year,NCR\r\n") + "\""), std::string::npos);
  // (d) Only the page's own script, no element made of a reference's text.
  size_t scripts = 0;
  for (size_t p = dom.find("<script"); p != std::string::npos; p = dom.find("<script", p + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(dom.find("<img"), std::string::npos);

  // (b) A click on N_CR sorts ascending, ties in the order written; a second descending.
  const std::string probe = testsupport::runProbe(browser, page, kProbe, scratch.file("probe.html"));
  ASSERT_FALSE(probe.empty()) << testsupport::readFile(scratch.file("browser/chromium.err"));
  EXPECT_EQ(testsupport::probeSection(probe, "ascending"), shownRows({5, 3, 4, 1, 2, 0}));
  EXPECT_EQ(testsupport::probeSection(probe, "descending"), shownRows({0, 1, 2, 3, 4, 5}));
  // Upper-cased text in byte order: '<' before 'A', U+FFFD after every letter.
  EXPECT_EQ(testsupport::probeSection(probe, "text"), shownRows({3, 2, 1, 4, 0, 5}));
  EXPECT_NE(probe.find("#sorts none none ascending none none none none none\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("#sorts none none descending none none none none none\n"), std::string::npos) << probe;
  // (d) Neither hostile text ran.
  EXPECT_EQ(testsupport::probeField(probe, "pwned"), "undefined images 0");

  // (c) The tallest bar, where the page laid it out, is painted in the bar colour.
  std::istringstream tallest(testsupport::probeField(probe, "tallest"));
  std::string id;
  double left = 0, top = 0, width = 0, height = 0;
  tallest >> id >> left >> top >> width >> height;
  EXPECT_EQ(id, "bar-1992");
  ASSERT_GT(width, 1);
  ASSERT_GT(height, 1);
  ASSERT_TRUE(browser.screenshot(scratch.file("probe.html"), scratch.file("shot.png")));
  const testsupport::Image shot = testsupport::readPng(scratch.file("shot.png"));
  ASSERT_EQ(shot.width, 1280);
  const testsupport::Rgb centre = shot.at(int(left + width / 2), int(top + height / 2));
  EXPECT_TRUE(testsupport::near(centre, testsupport::rgbOf("#0072B2"), 8))
      << centre.r << " " << centre.g << " " << centre.b;
}

}  // namespace
}  // namespace rankfreq::render
