// The report page's peaks as headless Chromium shows them: the section's
// rows grouped by peak, the peak labels painted over their bars, and the
// panel a bar opens by click or keyboard, its texts shown and never run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "render/chart_fixture.h"
#include "render/markup_text.h"
#include "render/report_page.h"
#include "support/files.h"
#include "support/renderers.h"

namespace rankfreq::render {
namespace {

// If this were written raw inside a script element, its leading end tag would close that element
// and the rest would become live markup. Each of its two payloads would set window.pwned, 3 from
// the script and 4 from the image's error handler, so one look at that variable covers both.
const std::string kHostile = "</script><script>window.pwned = 3;</script><img src=x onerror=\"window.pwned = 4\">";

// smallSpectrum: 1990..1994, NCR 3 0 8 2 5, deviations 3 -2 5 0 3: peaks
// 1992 (rank 1), 1990 and 1994 (both 3, by year).
std::vector<ReportYearWorks> yearWorks() {
  // Positions matter: writePage takes entry 0 as the works of 1990 and entry 1 as those of 1992,
  // so a year put in front would silently attach the wrong works to a peak. 1991 has no entry,
  // which is what the probe's empty-year step and the unlabelled bar-1991 rest on.
  return {
      {1990, "Year 1990: NCR 3, deviation 3", {{"SMITH J, 1990", "2", "66.6667"}, {kHostile, "1", "33.3333"}}},
      {1992, "Year 1992: NCR 8, deviation 5", {{"DOE K, 1992", "8", "100.0000"}}},
      {1993, "Year 1993: NCR 2, deviation 0", {{"ROE B, 1993 \u2013 \"x\"", "1", "50.0000"}, {"Z", "1", "50.0000"}}},
      {1994, "Year 1994: NCR 5, deviation 3", {{"LAST", "5", "100.0000"}}},
  };
}

// Writes the whole page in the order begin, figure, peaks, yearWorks, references, finish, and
// returns the bytes read back from disk. With withPeaks false, both the chart's labels and the
// peaks section are left out, while the year lists are still written.
std::string writePage(const std::string& path, bool withPeaks) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  ReportPage page(out);
  ReportHeading heading;
  heading.tableName = "cr.dbf";
  heading.date = "2024-05-17";
  heading.grid = std::pair{1990, 1994};
  page.begin(heading);
  SpectrumChartInput chart = testing::smallSpectrum();
  // These names have the same form as the headings in yearWorks, and the test expects them back as
  // the bars' aria-label. The row of 1992 gets "Year 1992: NCR 8, deviation 5".
  for (SpectrumChartRow& row : chart.rows)
    row.name = "Year " + std::to_string(row.year) + ": NCR " + std::to_string(row.ncr) + ", deviation " +
               std::to_string(row.deviation);
  chart.focusableBars = true;
  // Rank order, not year order: deviation 5 comes first, then the two years tied at 3 with the
  // earlier one ahead.
  if (withPeaks) chart.peakYears = {1992, 1990, 1994};
  page.figure({"Reference publication year spectrum", spectrumChartSvg(chart, ChartSize{}, SvgForm::Inline),
               "Year,NCR\r\n", "rpys.csv", true});
  const std::vector<ReportYearWorks> years = yearWorks();
  if (withPeaks) {
    // Two of the three peaks are listed, so 1994 has a label in the chart but no rows in the
    // section. The test relies on this difference: it expects rows for two peaks and three labels.
    ReportPeaks peaks;
    peaks.medianColumn = "Median-5";
    peaks.all = 3;
    peaks.works = 2;
    peaks.peaks = {{"1", "1992", "8", "5", years[1].works}, {"2", "1990", "3", "3", years[0].works}};
    peaks.csv = "PEAK,Year\r\n";
    page.peaks(peaks);
  }
  page.yearWorks(years);
  page.beginReferences(0, 0, false);
  page.endReferences();
  page.finish(false, 5);
  // Closing flushes what stdio still buffers, so it has to come before the file is read back.
  EXPECT_EQ(std::fclose(out), 0);
  return testsupport::readFile(path);
}

// Appended to a copy of the page: works the bars as a reader would and
// writes what it saw into the page, percent-encoded.
constexpr const char* kProbe = R"(<script>
(function () {
  var out = [];
  function panel() {
    var p = document.getElementById("year-panel");
    if (p.hidden) return "hidden";
    var rows = Array.prototype.map.call(p.querySelectorAll("tbody tr"), function (r) {
      return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }).join("\t");
    });
    return document.getElementById("year-panel-heading").textContent + "\n" + rows.join("\n");
  }
  function click(id) { document.getElementById(id).dispatchEvent(new MouseEvent("click", { bubbles: true })); }
  function key(target, name) {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  }
  click("bar-1992"); out.push("#peak\n" + panel());
  click("bar-1993"); out.push("#other\n" + panel());
  click("bar-1993"); out.push("#again\n" + panel());
  click("bar-1990"); out.push("#hostile\n" + panel());
  click("bar-1991"); out.push("#empty-year\n" + panel());
  var bar = document.getElementById("bar-1994");
  bar.focus();
  key(bar, "Enter"); out.push("#enter\n" + panel());
  out.push("#focused " + document.activeElement.id);
  key(document.body, "Escape"); out.push("#escape\n" + panel());
  key(bar, " "); out.push("#space\n" + panel());
  var names = Array.prototype.map.call(document.querySelectorAll("rect[id^='bar-']"), function (b) {
    return b.id + "=" + (b.getAttribute("tabindex") || "-") + "/" + (b.getAttribute("aria-label") || "-");
  });
  out.push("#names\n" + names.join("\n"));
  var labels = Array.prototype.map.call(document.querySelectorAll("text[id^='peak-']"), function (t) {
    var r = t.getBoundingClientRect(), b = document.getElementById("bar-" + t.id.slice(5)).getBoundingClientRect();
    return t.id + " " + r.left + " " + r.top + " " + r.width + " " + r.height + " " + b.top;
  });
  out.push("#labels\n" + labels.join("\n"));
  out.push("#pwned " + typeof window.pwned + " images " + document.querySelectorAll("img").length);
  var probe = document.createElement("pre");
  probe.id = "probe";
  probe.textContent = encodeURIComponent(out.join("\n"));
  document.body.appendChild(probe);
})();
</script>
)";

// The page is examined in three forms: the DOM Chromium builds from it, the bytes as written, and
// a copy with kProbe appended that works the bars and reports what it saw. The screenshot at the
// end is taken of that probed copy.
TEST(ReportPeaksInChromium, PeakRowsLabelsAndTheYearPanelByClickAndKeyboard) {
  ASSERT_TRUE(testsupport::haveChromium()) << "chromium is missing (scripts/setup.sh installs it)";
  testsupport::ScratchDir scratch("render-peaks");
  const std::string page = writePage(scratch.file("report.html"), true);
  const testsupport::HeadlessChromium browser(scratch.file("browser"));

  // The section's rows, grouped by peak: the peak's cells span its works.
  const std::string dom = browser.dumpDom(scratch.file("report.html"));
  ASSERT_NE(dom.find("</html>"), std::string::npos) << testsupport::readFile(scratch.file("browser/chromium.err"));
  // The first work of a peak shares its row with the peak's four cells and so gives seven texts. A
  // further work of the same peak gives three, because the spanning cells belong to the row above.
  EXPECT_EQ(testsupport::htmlTableRows(dom, "peaks"),
            (std::vector<std::string>{"1\t1992\t8\t5\tDOE K, 1992\t8\t100.0000",
                                      "2\t1990\t3\t3\tSMITH J, 1990\t2\t66.6667", kHostile + "\t1\t33.3333"}));
  EXPECT_NE(dom.find("download=\"peaks.csv\" href=\"data:text/csv;charset=utf-8;base64," + base64("PEAK,Year\r\n")),
            std::string::npos);
  // The embedded lists cannot end their element: the page's two scripts only.
  size_t scripts = 0;
  // Counted in the written bytes, not in the DOM, so a raw copy of kHostile anywhere in the page
  // would raise the count.
  for (size_t p = page.find("<script"); p != std::string::npos; p = page.find("<script", p + 1)) ++scripts;
  EXPECT_EQ(scripts, 2u);
  EXPECT_EQ(page.find("</script><script>window"), std::string::npos);

  // The probe's steps run one after another on the same page, so each section depends on the panel
  // state left by the step before it. Moving or adding a click in kProbe changes what the later
  // sections should hold.
  const std::string probe = testsupport::runProbe(browser, page, kProbe, scratch.file("probe.html"));
  ASSERT_FALSE(probe.empty()) << testsupport::readFile(scratch.file("browser/chromium.err"));

  using Lines = std::vector<std::string>;
  EXPECT_EQ(testsupport::probeSection(probe, "peak"), (Lines{"Year 1992: NCR 8, deviation 5", "DOE K, 1992\t8\t100.0000"}));
  EXPECT_EQ(testsupport::probeSection(probe, "other"), (Lines{"Year 1993: NCR 2, deviation 0", "ROE B, 1993 \u2013 \"x\"\t1\t50.0000",
                                            "Z\t1\t50.0000"}));
  // A second click on the bar whose year is open closes the panel, whereas the click on 1993 while
  // 1992 was open replaced the content.
  EXPECT_EQ(testsupport::probeSection(probe, "again"), (Lines{"hidden"}));
  EXPECT_EQ(testsupport::probeSection(probe, "hostile"),
            (Lines{"Year 1990: NCR 3, deviation 3", "SMITH J, 1990\t2\t66.6667", kHostile + "\t1\t33.3333"}));
  // A year without records opens nothing (the panel keeps what it showed).
  EXPECT_EQ(testsupport::probeSection(probe, "empty-year"), testsupport::probeSection(probe, "hostile"));
  // The panel still showed 1990 when Enter was pressed on the 1994 bar, so this also covers
  // replacing an open list by keyboard.
  EXPECT_EQ(testsupport::probeSection(probe, "enter"), (Lines{"Year 1994: NCR 5, deviation 3", "LAST\t5\t100.0000"}));
  // Read after Enter and before Escape: opening the panel leaves the focus on the bar.
  EXPECT_EQ(testsupport::probeField(probe, "focused"), "bar-1994");
  // The probe sends Escape to the document body, not to the bar, so closing must not depend on a
  // listener attached to the bars.
  EXPECT_EQ(testsupport::probeSection(probe, "escape"), (Lines{"hidden"}));
  // Escape has just hidden the panel, so Space has to open it anew with the same content that
  // Enter gave.
  EXPECT_EQ(testsupport::probeSection(probe, "space"), testsupport::probeSection(probe, "enter"));
  // Each line is id=tabindex/aria-label, with a dash for a missing attribute. A tabindex of 0 is
  // still reported, because getAttribute returns the non-empty string "0", which counts as true.
  // Bar 1991 has neither attribute although writePage gave its row a name.
  EXPECT_EQ(testsupport::probeSection(probe, "names"), (Lines{"bar-1990=0/Year 1990: NCR 3, deviation 3", "bar-1991=-/-",
                                            "bar-1992=0/Year 1992: NCR 8, deviation 5",
                                            "bar-1993=0/Year 1993: NCR 2, deviation 0",
                                            "bar-1994=0/Year 1994: NCR 5, deviation 3"}));
  EXPECT_EQ(testsupport::probeField(probe, "pwned"), "undefined images 0");

  // Each label's bottom 0 to 4 units above its bar, painted in the deviation
  // line's colour inside its box.
  const Lines labels = testsupport::probeSection(probe, "labels");
  ASSERT_EQ(labels.size(), 3u) << probe;
  // The label boxes were measured in probe.html, so the picture must be of that file too; the
  // plain page could be laid out differently.
  ASSERT_TRUE(browser.screenshot(scratch.file("probe.html"), scratch.file("shot.png")));
  const testsupport::Image shot = testsupport::readPng(scratch.file("shot.png"));
  // The measured boxes are used directly as pixel positions below, so the picture has to be at the
  // page's own scale. Another width stops the test here.
  ASSERT_EQ(shot.width, 1280);
  const testsupport::Rgb labelColour = testsupport::rgbOf("#D55E00");
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    std::istringstream in(label);
    std::string id;
    double left = 0, top = 0, width = 0, height = 0, barTop = 0;
    in >> id >> left >> top >> width >> height >> barTop;
    // y grows downwards, so a negative difference means the label reaches into its bar. A label
    // with top 100 and height 14 over a bar starting at 116 gives 2 and passes.
    EXPECT_GE(barTop - (top + height), 0);
    EXPECT_LE(barTop - (top + height), 4);
    // Counts the pixels in the box that are close to the label colour. The tolerance is wide
    // because antialiasing blends thin glyph strokes with the background, and more than ten hits
    // are needed so that a stray pixel does not pass for text.
    int painted = 0;
    for (int y = int(top); y < int(top + height); ++y)
      for (int x = int(left); x < int(left + width); ++x) painted += testsupport::near(shot.at(x, y), labelColour, 40);
    EXPECT_GT(painted, 10);
  }
}

// Without peaks to show: no labels, no section; the panel still opens.
TEST(ReportPeaksInChromium, NoPeaksNoLabelsNoSection) {
  // The checks here search the written page text, so this test needs no browser.
  testsupport::ScratchDir scratch("render-no-peaks");
  const std::string page = writePage(scratch.file("report.html"), false);
  // The trailing hyphen limits this search to ids of the form peak-1992; the section's own id is
  // looked for separately on the next line.
  EXPECT_EQ(page.find("id=\"peak-"), std::string::npos);
  EXPECT_EQ(page.find("id=\"peaks\""), std::string::npos);
  EXPECT_EQ(page.find("peaks.csv"), std::string::npos);
  EXPECT_NE(page.find("id=\"year-panel\""), std::string::npos);
}

// Labels are drawn in rank order and one that would overlap a label already
// drawn is left out: 1910 and 1912 stand close at nearly equal heights.
TEST(SpectrumChartPeakLabels, ALabelOverlappingOneDrawnBeforeIsLeftOut) {
  SpectrumChartInput chart;
  chart.tableName = "t.dbf";
  for (int k = 0; k < 100; ++k) {
    // Three years stand out of a flat row of ones: 1910 with 50, 1912 with 49 and 1980 with 30.
    const int64_t ncr = k == 10 ? 50 : k == 12 ? 49 : k == 80 ? 30 : 1;
    chart.rows.push_back({1900 + k, ncr, ncr - 1, "", ""});
  }
  chart.peakYears = {1910, 1912, 1980};
  const std::string svg = spectrumChartSvg(chart, ChartSize{}, SvgForm::Standalone);
  EXPECT_NE(svg.find("id=\"peak-1910\""), std::string::npos);
  EXPECT_EQ(svg.find("id=\"peak-1912\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"peak-1980\""), std::string::npos);
  // Same rows, with the first two peaks swapped. Now 1912 keeps its label although 1910 is taller,
  // so the order of peakYears decides, not height or year. 1980 is far enough away to be labelled
  // both times.
  chart.peakYears = {1912, 1910, 1980};
  const std::string other = spectrumChartSvg(chart, ChartSize{}, SvgForm::Standalone);
  EXPECT_EQ(other.find("id=\"peak-1910\""), std::string::npos);
  EXPECT_NE(other.find("id=\"peak-1912\""), std::string::npos);
}

// Any text in the JSON stays inside its string and its element.
TEST(JsonStringTest, EscapesWhatCouldEndTheScriptOrTheString) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"a\"b\\c&d", "\"a\\\"b\\\\c\\u0026d\""},
      {"tab\tline\n\x01", "\"tab\\u0009line\\u000a\xEF\xBF\xBD\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
      {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // appendJsonString adds to what the string already holds, so each case starts with an empty
    // one.
    std::string out;
    appendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

}  // namespace
}  // namespace rankfreq::render
