// The multi-year map: one row per citing year (earliest at the top), one
// column per grid year, each cell coloured by the rank of its deviation
// among the cells of its row (ties share the mean rank, rank 1 the lowest):
// with G cells, t = (rank - 1) / (G - 1) (0.5 when G = 1) on a straight line
// from #F7FBFF to #08306B. Every cell carries a <title> with its row's
// values as printed.
//
// Up to 300 grid years and 150 citing years every cell is at least 2 units
// wide and high: the picture grows past the size asked for when it must.
// Wider grids get the cell width that fits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/svg_parts.h"

namespace rankfreq::render {

struct MapCell {
  int64_t deviation = 0;
  std::string printed;  // the cell's values as printed, for its <title>
};

struct MapRow {
  int citingYear = 0;
  std::vector<MapCell> cells;  // one per grid year, firstYear first
};

struct MultiMapInput {
  std::string tableName;  // outside text: escaped when drawn
  int median = 5;
  int firstYear = 0;  // the grid; meaningless when the grid is empty
  int lastYear = -1;
  std::vector<MapRow> rows;  // ascending citing years
};

constexpr std::string_view kMapLowColour = "#F7FBFF";
constexpr std::string_view kMapHighColour = "#08306B";

// The ranks (1-based, ties sharing their mean) of `values`, in their order.
std::vector<double> meanRanks(const std::vector<int64_t>& values);
// Where a rank sits on the colour line: (rank - 1) / (count - 1), 0.5 for one cell.
double rankPosition(double rank, size_t count);

std::string multiMapSvg(const MultiMapInput& input, ChartSize size, SvgForm form);

}  // namespace rankfreq::render
