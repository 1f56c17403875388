// The multi-year map: one row per citing year (earliest at the top), one
// column per grid year, each cell coloured by the rank of its deviation
// among the cells of its row (ties share the mean rank, rank 1 the lowest):
// with G cells, t = (rank - 1) / (G - 1) (0.5 when G = 1) on a straight line
// from #F7FBFF to #08306B. Every cell carries a <title> with its row's
// values as printed.
//
// Up to 300 grid years and 150 citing years every cell is at least 2 units
// wide and high: the picture grows past the size asked for when it must.
// Wider grids get the cell width that fits, as long as a cell stays at
// least one unit wide and high; a grid too large for that is drawn in
// blocks (mapBlocks): a column for several grid years, a row for several
// citing years, at most 300 columns and 150 rows, each cell coloured by the
// sum of its block's deviations, and the map says so.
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
  std::vector<MapCell> cells;  // one per grid year (or block of them), firstYear first
};

// How many grid years make a column and citing years a row.
struct MapBlocks {
  int yearsPerColumn = 1;
  int citingYearsPerRow = 1;
  bool aggregated() const { return yearsPerColumn > 1 || citingYearsPerRow > 1; }
};

// The blocks a map of `gridYears` x `citingYears` is drawn in at `size`:
// 1 x 1 while every cell can be at least one unit wide and high, else
// blocks that bring it to at most 300 columns and 150 rows.
MapBlocks mapBlocks(size_t gridYears, size_t citingYears, ChartSize size);

struct MultiMapInput {
  std::string tableName;  // outside text: escaped when drawn
  int median = 5;
  int firstYear = 0;  // the grid; meaningless when the grid is empty
  int lastYear = -1;
  MapBlocks blocks;          // the rows and cells below are of these blocks
  std::vector<MapRow> rows;  // ascending citing years (a block's first)
};

constexpr std::string_view kMapLowColour = "#F7FBFF";
constexpr std::string_view kMapHighColour = "#08306B";

// The ranks (1-based, ties sharing their mean) of `values`, in their order.
std::vector<double> meanRanks(const std::vector<int64_t>& values);
// Where a rank sits on the colour line: (rank - 1) / (count - 1), 0.5 for one cell.
double rankPosition(double rank, size_t count);

std::string multiMapSvg(const MultiMapInput& input, ChartSize size, SvgForm form);

}  // namespace rankfreq::render
