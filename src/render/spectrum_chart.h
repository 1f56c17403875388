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
};

struct SpectrumChartInput {
  std::string tableName;  // outside text: escaped when drawn
  int median = 5;         // N of the running median
  std::vector<SpectrumChartRow> rows;  // one per grid year, ascending, no gaps
};

std::string spectrumChartSvg(const SpectrumChartInput& input, ChartSize size, SvgForm form);

}  // namespace rankfreq::render
