// The spectrum chart: one bar per grid year for NCR, a line through the
// deviations from the running median, both against one value axis whose
// zero line is always drawn (the axis runs below it when a deviation is
// negative). Every bar's height is NCR times one scale factor; bars carry
// id="bar-YEAR"; every bar and line point carries a <title> with its row's
// values as printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/svg_parts.h"

namespace rankfreq::render {

struct SpectrumChartRow {
  int year = 0;
  int64_t ncr = 0;
  int64_t deviation = 0;
  std::string printed;  // the row's values as printed, for its <title>
  std::string name = {};  // with focusableBars: the bar's accessible name
};

struct SpectrumChartInput {
  std::string tableName;  // outside text: escaped when drawn
  int median = 5;         // N of the running median
  std::vector<SpectrumChartRow> rows;  // one per grid year, ascending, no gaps
  // Years labelled as peaks, in rank order: each label (id="peak-YEAR", in
  // the deviation line's colour) sits with its bottom up to 4 units above
  // its bar; one that would overlap a label drawn before it is left out.
  std::vector<int> peakYears = {};
  // Bars of years with records become focusable buttons named by their
  // row's `name` (a page's script opens the year's works from them).
  bool focusableBars = false;
};

std::string spectrumChartSvg(const SpectrumChartInput& input, ChartSize size, SvgForm form);

}  // namespace rankfreq::render
