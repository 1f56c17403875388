// The pictures of an analysis result: the spectrum chart and the multi-year
// map drawn straight from a Spectrum, each shape titled with the values its
// CSV row prints (the same formatting as the CSV writers).
#pragma once

#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "analysis/spectrum.h"
#include "render/multi_map.h"
#include "render/report_page.h"
#include "render/spectrum_chart.h"

namespace rankfreq::render {

SpectrumChartInput spectrumChartInput(const analysis::Spectrum& spectrum);

// "Year 1991: NCR 344, deviation 223": what a bar is called and what the
// panel of its works is headed.
std::string yearHeading(const analysis::SpectrumYear& year);
// The peaks section of a report: `peaks` as `crtool peaks` prints them.
ReportPeaks reportPeaks(const analysis::PeakList& peaks, int median, int works);
// The works of every grid year with records, from `lists` (ascending years).
std::vector<ReportYearWorks> reportYearWorks(const analysis::Spectrum& spectrum,
                                             const std::vector<analysis::YearWorks>& lists);
// One row per citing year of the spectrum (none when it was computed
// without them), or per block of them when the map is drawn in blocks at
// `size` (mapBlocks); a block's cell sums its pairs' NCR and deviations.
MultiMapInput multiMapInput(const analysis::Spectrum& spectrum, ChartSize size);

}  // namespace rankfreq::render
