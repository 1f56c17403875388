// Small inputs for the chart and page tests, every number worked by hand,
// and a reader of the shapes an SVG claims to draw (checked against the
// pixels rsvg-convert or Chromium actually draw).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "render/multi_map.h"
#include "render/spectrum_chart.h"

namespace rankfreq::render::testing {

// Years 1990..1994, NCR 3 0 8 2 5; the 5-year running median with zeros
// outside the grid is 0 2 3 2 2, so the deviations are 3 -2 5 0 3.
inline SpectrumChartInput smallSpectrum(std::string tableName = "cr.dbf") {
  SpectrumChartInput input;
  input.tableName = std::move(tableName);
  input.median = 5;
  const int64_t ncr[] = {3, 0, 8, 2, 5};
  const int64_t deviation[] = {3, -2, 5, 0, 3};
  const char* avg[] = {"1.5", "", "2.667", "1", "5"};
  for (int i = 0; i < 5; ++i) {
    const int year = 1990 + i;
    input.rows.push_back({year, ncr[i], deviation[i],
                          "Year " + std::to_string(year) + ", NCR " + std::to_string(ncr[i]) + ", Median-5 " +
                              std::to_string(deviation[i]) + ", AVG " + avg[i]});
  }
  return input;
}

// Two citing years over the grid 1990..1993. Row 2001: deviations 1 1 -2 5,
// ranks 2.5 2.5 1 4, so t = 0.5 0.5 0 1. Row 2003: 0 0 0 0, all rank 2.5, t = 0.5.
inline MultiMapInput smallMap() {
  MultiMapInput input;
  input.tableName = "cr.dbf";
  input.firstYear = 1990;
  input.lastYear = 1993;
  const auto row = [](int py, std::vector<int64_t> deviations) {
    MapRow r{py, {}};
    for (size_t i = 0; i < deviations.size(); ++i)
      r.cells.push_back({deviations[i], "PY " + std::to_string(py) + ", Year " + std::to_string(1990 + i) +
                                            ", Median-5 " + std::to_string(deviations[i])});
    return r;
  };
  input.rows = {row(2001, {1, 1, -2, 5}), row(2003, {0, 0, 0, 0})};
  return input;
}

// The colours of the map's line at t = 0, 0.5, 1, by hand: each channel
// from F7 FB FF to 08 30 6B, rounded half up (127.5 -> 128, 149.5 -> 150).
inline const char* kMapLow = "#F7FBFF";
inline const char* kMapMiddle = "#8096B5";
inline const char* kMapHigh = "#08306B";

struct Shape {
  std::map<std::string, std::string> attributes;
  std::string title;
  double number(const std::string& name) const { return std::stod(attributes.at(name)); }
};

// Every element named `tag` that holds a <title> (written as the charts
// write it: <tag name="value" ...><title>...</title></tag>), with its
// attributes. A plain scan: pictures of 45,000 cells stay quick to read.
inline std::vector<Shape> shapesWithTitles(const std::string& svg, const std::string& tag) {
  std::vector<Shape> shapes;
  const std::string open = "<" + tag + " ";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const size_t end = svg.find('>', at);
    if (end == std::string::npos || svg.compare(end, 8, "><title>") != 0) continue;
    Shape shape;
    for (size_t p = at + open.size() - 1; p < end;) {
      const size_t equals = svg.find("=\"", p);
      if (equals == std::string::npos || equals > end) break;
      const size_t close = svg.find('"', equals + 2);
      shape.attributes[svg.substr(p + 1, equals - p - 1)] = svg.substr(equals + 2, close - equals - 2);
      p = close + 1;
    }
    const size_t titleEnd = svg.find("</title>", end);
    shape.title = svg.substr(end + 8, titleEnd - end - 8);
    shapes.push_back(shape);
  }
  return shapes;
}

}  // namespace rankfreq::render::testing
