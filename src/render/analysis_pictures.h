// The pictures of an analysis result: the spectrum chart and the multi-year
// map drawn straight from a Spectrum, each shape titled with the values its
// CSV row prints (the same formatting as the CSV writers).
#pragma once

#include <string>

#include "analysis/spectrum.h"
#include "render/multi_map.h"
#include "render/spectrum_chart.h"

namespace rankfreq::render {

SpectrumChartInput spectrumChartInput(const analysis::Spectrum& spectrum);
// One row per citing year of the spectrum (none when it was computed
// without them).
MultiMapInput multiMapInput(const analysis::Spectrum& spectrum);

}  // namespace rankfreq::render
