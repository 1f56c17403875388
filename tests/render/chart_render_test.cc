// The charts as rsvg-convert draws them: the bars, the line and the map
// cells are where the SVG says, in the colours it says, and every file is a
// standalone SVG a renderer reads without complaint.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cctype>

#include "render/chart_fixture.h"
#include "render/multi_map.h"
#include "render/spectrum_chart.h"
#include "support/files.h"
#include "support/renderers.h"

namespace rankfreq::render {
namespace {

using testing::kMapHigh;
using testing::kMapLow;
using testing::kMapMiddle;
using testing::shapesWithTitles;
using testsupport::near;
using testsupport::rgbOf;

class ChartRenderTest : public ::testing::Test {
 protected:
  // Writes the SVG, renders it and reads the pixels back; fails when the
  // renderer is missing or says anything.
  testsupport::Image render(const std::string& svg, const std::string& name) {
    const std::string svgPath = scratch_.file(name + ".svg"), pngPath = scratch_.file(name + ".png");
    testsupport::writeFile(svgPath, svg);
    const std::string problem = testsupport::renderSvg(svgPath, pngPath);
    EXPECT_EQ(problem, "") << name;
    testsupport::Image image = testsupport::readPng(pngPath);
    EXPECT_GT(image.width, 0) << name << ": no pixels read back (pngtopnm from netpbm)";
    return image;
  }

  // The standalone form: an image role, a view box, a generic font, nothing
  // to run and nothing fetched; every coordinate with at most two decimals.
  static void expectStandalone(const std::string& svg, double width, double height) {
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find(" role=\"img\""), std::string::npos);
    EXPECT_NE(svg.find(" viewBox=\"0 0 " + whole(width) + " " + whole(height) + "\""),
              std::string::npos);
    EXPECT_NE(svg.find(" font-family=\"sans-serif\""), std::string::npos);
    for (const char* banned : {"<script", "href", "url(", "<image", "@import", "<foreignObject"})
      EXPECT_EQ(svg.find(banned), std::string::npos) << banned;
    for (size_t at = svg.find("=\""); at != std::string::npos; at = svg.find("=\"", at + 1)) {
      const std::string value = svg.substr(at + 2, svg.find('"', at + 2) - at - 2);
      for (size_t dot = value.find('.'); dot != std::string::npos; dot = value.find('.', dot + 1)) {
        const auto digit = [&](size_t i) { return i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); };
        EXPECT_FALSE(dot > 0 && digit(dot - 1) && digit(dot + 1) && digit(dot + 2) && digit(dot + 3)) << value;
      }
    }
  }
  static std::string whole(double v) { return std::to_string(static_cast<long>(v)); }

  testsupport::ScratchDir scratch_{"render-chart"};
};

TEST_F(ChartRenderTest, BarsOneScaleFactorOnTheZeroLineAndTheLineThroughTheDeviations) {
  const SpectrumChartInput input = testing::smallSpectrum();
  const std::string svg = spectrumChartSvg(input, ChartSize{}, SvgForm::Standalone);
  expectStandalone(svg, 800, 450);
  const testsupport::Image image = render(svg, "spectrum");
  ASSERT_EQ(image.width, 800);
  ASSERT_EQ(image.height, 450);

  const std::vector<testing::Shape> bars = shapesWithTitles(svg, "rect");
  ASSERT_EQ(bars.size(), input.rows.size());
  // One scale factor, taken from the tallest bar; one baseline for all.
  const double scale = bars[2].number("height") / 8.0;
  const double baseline = bars[2].number("y") + bars[2].number("height");
  for (size_t i = 0; i < bars.size(); ++i) {
    const testing::Shape& bar = bars[i];
    const SpectrumChartRow& row = input.rows[i];
    SCOPED_TRACE(row.year);
    EXPECT_EQ(bar.attributes.at("id"), "bar-" + std::to_string(row.year));
    EXPECT_EQ(bar.title, row.printed);
    EXPECT_NEAR(bar.number("height"), static_cast<double>(row.ncr) * scale, 0.011);
    EXPECT_NEAR(bar.number("y") + bar.number("height"), baseline, 0.011);
    if (row.ncr == 0) continue;
    // The pixels: bar colour at the centre, background 3 units above the top.
    const double cx = bar.number("x") + bar.number("width") / 2;
    const double top = bar.number("y");
    EXPECT_TRUE(near(image.at(int(cx), int(top + bar.number("height") / 2)), rgbOf("#0072B2"), 2));
    EXPECT_FALSE(near(image.at(int(cx), int(std::floor(top - 3))), rgbOf("#0072B2"), 40));
  }

  // The deviation line: a point per year on the same scale, -2 below the baseline.
  const std::vector<testing::Shape> points = shapesWithTitles(svg, "circle");
  ASSERT_EQ(points.size(), input.rows.size());
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(input.rows[i].year);
    EXPECT_EQ(points[i].title, input.rows[i].printed);
    EXPECT_NEAR(points[i].number("cy"), baseline - static_cast<double>(input.rows[i].deviation) * scale, 0.011);
    EXPECT_TRUE(near(image.at(int(points[i].number("cx")), int(points[i].number("cy"))), rgbOf("#D55E00"), 2));
  }
  EXPECT_GT(points[1].number("cy"), baseline + 2 * scale - 0.02);
  // The value axis runs below zero (to -2, step 2): the baseline is not the plot's bottom.
  EXPECT_NE(svg.find(">-2</text>"), std::string::npos);
  EXPECT_NE(svg.find(">RPYS of cr.dbf, 1990\xE2\x80\x93" "1994</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Deviation from the 5-year median</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Reference publication year</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Cited references</text>"), std::string::npos);
}

TEST_F(ChartRenderTest, SizesEmptyGridsAndHostileNamesAllRender) {
  struct Case {
    std::string name;
    SpectrumChartInput input;
    ChartSize size;
    std::string expected;  // text the picture must show
  } cases[] = {
      {"small", testing::smallSpectrum(), {200, 200}, "RPYS of cr.dbf"},
      {"wide", testing::smallSpectrum(), {1600, 300}, "RPYS of cr.dbf"},
      {"empty", {"cr.dbf", 7, {}}, {800, 450}, ">No cited references in range</text>"},
      // A name with markup, quotes and a character cut in half.
      {"hostile", testing::smallSpectrum("<b>\"x\" & 'y'\xC3"), {800, 450},
       "RPYS of &lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = spectrumChartSvg(c.input, c.size, SvgForm::Standalone);
    expectStandalone(svg, c.size.width, c.size.height);
    const testsupport::Image image = render(svg, c.name);
    EXPECT_EQ(image.width, c.size.width);
    EXPECT_EQ(image.height, c.size.height);
    EXPECT_NE(svg.find(c.expected), std::string::npos);
  }
  const std::string empty = spectrumChartSvg(cases[2].input, {}, SvgForm::Standalone);
  EXPECT_NE(empty.find(">Deviation from the 7-year median</text>"), std::string::npos);
  EXPECT_EQ(empty.find("<rect id=\"bar-"), std::string::npos);
}

TEST_F(ChartRenderTest, MapCellsColouredByRankWithinTheirRowEarliestRowOnTop) {
  const MultiMapInput input = testing::smallMap();
  const std::string svg = multiMapSvg(input, ChartSize{}, SvgForm::Standalone);
  expectStandalone(svg, 800, 450);
  const testsupport::Image image = render(svg, "map");
  const std::vector<testing::Shape> cells = shapesWithTitles(svg, "rect");
  ASSERT_EQ(cells.size(), 8u);
  const char* expected[] = {kMapMiddle, kMapMiddle, kMapLow, kMapHigh,
                            kMapMiddle, kMapMiddle, kMapMiddle, kMapMiddle};
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].title);
    EXPECT_EQ(cells[i].title, input.rows[i / 4].cells[i % 4].printed);
    EXPECT_EQ(cells[i].attributes.at("fill"), expected[i]);
    const double cx = cells[i].number("x") + cells[i].number("width") / 2;
    const double cy = cells[i].number("y") + cells[i].number("height") / 2;
    EXPECT_TRUE(near(image.at(int(cx), int(cy)), rgbOf(expected[i]), 2));
  }
  EXPECT_LT(cells[0].number("y"), cells[4].number("y"));  // 2001 above 2003
  EXPECT_LT(cells[0].number("x"), cells[1].number("x"));
  EXPECT_NE(svg.find(">Citing year</text>"), std::string::npos);
  EXPECT_NE(svg.find(">lowest</text>"), std::string::npos);

  // One grid year: the single cell of each row sits in the middle of the line.
  MultiMapInput single = input;
  single.lastYear = 1990;
  for (MapRow& row : single.rows) row.cells.resize(1);
  const std::string one = multiMapSvg(single, ChartSize{}, SvgForm::Standalone);
  render(one, "map-one");
  for (const testing::Shape& cell : shapesWithTitles(one, "rect")) EXPECT_EQ(cell.attributes.at("fill"), kMapMiddle);
}

TEST_F(ChartRenderTest, LargeMapsKeepCellsReadableOrFitTheWidth) {
  struct Case {
    int citingYears, gridYears;
    ChartSize size;
    double minCellWidth, minCellHeight;
    double expectedWidth;  // the picture's width
  } cases[] = {
      {150, 300, {800, 450}, 2, 2, 800},   // the largest map that keeps 2-unit cells in the default size
      {150, 300, {300, 200}, 2, 2, 690},   // a smaller size asked for grows to keep them
      {20, 600, {800, 450}, 1.18, 2, 800}, // wider grids get the width that fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.citingYears) + " x " + std::to_string(c.gridYears));
    MultiMapInput input;
    input.tableName = "big.dbf";
    input.firstYear = 1700;
    input.lastYear = 1700 + c.gridYears - 1;
    for (int p = 0; p < c.citingYears; ++p) {
      MapRow row{1900 + p, {}};
      for (int y = 0; y < c.gridYears; ++y) row.cells.push_back({(y * 7 + p) % 13 - 6, "c"});
      input.rows.push_back(row);
    }
    const std::string svg = multiMapSvg(input, c.size, SvgForm::Standalone);
    const testsupport::Image image = render(svg, "big");
    EXPECT_EQ(image.width, c.expectedWidth);
    const std::vector<testing::Shape> cells = shapesWithTitles(svg, "rect");
    ASSERT_EQ(cells.size(), size_t(c.citingYears) * size_t(c.gridYears));
    EXPECT_GE(cells[0].number("width"), c.minCellWidth);
    EXPECT_GE(cells[0].number("height"), c.minCellHeight);
    // The labels thin out: at most 15 on each axis (years 1600 to 2099 as whole texts).
    int labels = 0;
    for (size_t at = svg.find("</text>"); at != std::string::npos; at = svg.find("</text>", at + 1)) {
      const std::string text = at >= 5 ? svg.substr(at - 5, 5) : "";
      labels += text.size() == 5 && text[0] == '>' && std::all_of(text.begin() + 1, text.end(), ::isdigit) &&
                text.compare(1, 2, "16") >= 0 && text.compare(1, 2, "20") <= 0;
    }
    EXPECT_GT(labels, 2);
    EXPECT_LE(labels, 30);
  }
}

}  // namespace
}  // namespace rankfreq::render
