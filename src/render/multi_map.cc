/*
 * Draws the map as one SVG string: it fixes the picture's size, turns each row's deviations into
 * mean ranks, turns those into positions on the colour line, then adds axis labels and a colour
 * key. A caller with a large grid asks mapBlocks first and fills the input with cells already
 * summed per block, since multiMapSvg does no summing and uses the blocks just for tick positions
 * and wording. Both take the picture's size from mapSize.
 */
#include "render/multi_map.h"

#include <algorithm>
#include <numeric>

#include "render/markup_text.h"
#include "render/ticks.h"

namespace rankfreq::render {

namespace {

constexpr double kLabelSize = 11;
constexpr double kTitleSize = 15;
constexpr double kMinCell = 2;
// This limit and the one below serve twice: mapSize stops growing the picture at these counts, and
// mapBlocks picks its block size so that no more columns or rows than this remain.
constexpr size_t kFullSizeColumns = 300;
constexpr size_t kFullSizeRows = 150;
// The bottom margin holds three things below the plot: tick labels at 16, the axis title at 34
// and, at 54 (76 - 22), the colour key. Shrinking it makes them collide.
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 76;

// Citing-year labels: the year-axis rule applied to the rows present.
std::vector<size_t> labelledRows(const std::vector<MapRow>& rows) {
  // Holds indexes into the rows, not years, because the caller needs a row's position to place its
  // label.
  std::vector<size_t> picked;
  // The fallback at the end computes rows.size() - 1, which would wrap around for an empty list.
  if (rows.empty()) return picked;
  // The candidate step is judged by how many of the rows present it would label, so gaps in the
  // citing years do not count: for 1998, 2000 and 2003 a step of 5 gives one label, 2000.
  const int step = smallestYearStep([&rows](int candidate) {
    return int(std::count_if(rows.begin(), rows.end(), [&](const MapRow& row) { return row.citingYear % candidate == 0; }));
  });
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].citingYear % step == 0) picked.push_back(i);
  // Citing years that all miss the step's multiples still get their ends named.
  if (picked.empty()) picked = rows.size() == 1 ? std::vector<size_t>{0} : std::vector<size_t>{0, rows.size() - 1};
  return picked;
}

}  // namespace

// Sorts indexes instead of values, so each rank can be written back to its value's own place. For
// 5, 2, 5, 9 the order is 1, 0, 2, 3; the two fives fill ranks 2 and 3 and get 2.5 each, giving
// 2.5, 1, 2.5, 4.
std::vector<double> meanRanks(const std::vector<int64_t>& values) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (size_t i = 0; i < order.size();) {
    // Starting at i makes the run at least one long, so the outer loop moves on each time.
    size_t j = i;
    while (j < order.size() && values[order[j]] == values[order[i]]) ++j;
    // Positions i..j-1 (ranks i+1..j) share their mean.
    const double rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2.0;
    for (size_t k = i; k < j; ++k) ranks[order[k]] = rank;
    i = j;
  }
  return ranks;
}

namespace {

// The picture's size for `columns` x `rows` cells: grown past `size` to
// keep cells 2 units wide and high up to 300 x 150.
ChartSize mapSize(size_t columns, size_t rows, ChartSize size) {
  // The cap keeps growth bounded: 200 columns ask for 70 + 20 + 400 = 490 units, while 300 or more
  // ask for 690. A larger requested size is kept as it is.
  const double width =
      std::max<double>(size.width, kLeft + kRight + kMinCell * static_cast<double>(std::min(columns, kFullSizeColumns)));
  const double height =
      std::max<double>(size.height, kTop + kBottom + kMinCell * static_cast<double>(std::min(rows, kFullSizeRows)));
  return ChartSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

MapBlocks mapBlocks(size_t gridYears, size_t citingYears, ChartSize size) {
  const ChartSize drawn = mapSize(gridYears, citingYears, size);
  const double plotWidth = drawn.width - kLeft - kRight, plotHeight = drawn.height - kTop - kBottom;
  MapBlocks blocks;
  // A plot narrower than the number of years would give cells under one unit. The division rounds
  // up: 1000 years on a 600 unit plot give 1299 / 300 = 4 years per column, so 250 columns.
  if (static_cast<double>(gridYears) > plotWidth)
    blocks.yearsPerColumn = static_cast<int>((gridYears + kFullSizeColumns - 1) / kFullSizeColumns);
  // Decided apart from the columns, so one direction can be in blocks while the other keeps single
  // years.
  if (static_cast<double>(citingYears) > plotHeight)
    blocks.citingYearsPerRow = static_cast<int>((citingYears + kFullSizeRows - 1) / kFullSizeRows);
  return blocks;
}

// The first case avoids dividing by zero for a single cell. A row whose cells all tie also lands
// in the middle: five equal cells have rank 3, and 2 / 4 = 0.5.
double rankPosition(double rank, size_t count) {
  return count <= 1 ? 0.5 : (rank - 1.0) / static_cast<double>(count - 1);
}

std::string multiMapSvg(const MultiMapInput& input, ChartSize size, SvgForm form) {
  const bool haveGrid = input.lastYear >= input.firstYear;
  // Keeps the divisions by this number valid if the input holds a block size of zero or less.
  const size_t perColumn = static_cast<size_t>(std::max(input.blocks.yearsPerColumn, 1));
  // Rounds up so leftover years get a column: 1900 to 2005 in blocks of 4 is 106 years and 27
  // columns, the last holding two years.
  const size_t columns =
      haveGrid ? (static_cast<size_t>(input.lastYear - input.firstYear + 1) + perColumn - 1) / perColumn : 0;
  const size_t rows = input.rows.size();
  const ChartSize drawn = mapSize(columns, rows, size);
  const double width = drawn.width, height = drawn.height;
  const double left = kLeft, right = width - kRight, top = kTop, bottom = height - kBottom;

  std::string title = "Multi-RPYS of " + input.tableName;
  if (haveGrid) title += ", " + std::to_string(input.firstYear) + "\xE2\x80\x93" + std::to_string(input.lastYear);

  std::string out;
  out.reserve(4096 + rows * columns * 90);
  openSvg(out, form, width, height, title);
  appendText(out, width / 2, 24, Anchor::Middle, kTitleSize, title, "font-weight=\"bold\"");
  if (input.blocks.aggregated())
    appendText(out, width / 2, 37, Anchor::Middle, 10,
               "Too many years for a cell each: a cell is a block of " + std::to_string(input.blocks.yearsPerColumn) +
                   " reference years \xC3\x97 " + std::to_string(input.blocks.citingYearsPerRow) +
                   " citing years, coloured by the sum of its deviations",
               "id=\"map-blocks\"");
  appendText(out, 0, 0, Anchor::Middle, 12, "Citing year",
             "transform=\"translate(16 " + coordinate((top + bottom) / 2) + ") rotate(-90)\"");
  appendText(out, (left + right) / 2, bottom + 34, Anchor::Middle, 12, "Reference publication year");
  SvgElement(out, "rect")
      .number("x", left)
      .number("y", top)
      .number("width", right - left)
      .number("height", bottom - top)
      .text("fill", "none")
      .text("stroke", kAxisColour)
      .number("stroke-width", 1)
      .end();

  // Has to come before the cell sizes, which divide by both counts. The frame and titles are
  // already drawn, so an empty map still looks like a map.
  if (rows == 0 || columns == 0) {
    appendText(out, (left + right) / 2, (top + bottom) / 2, Anchor::Middle, 14,
               columns == 0 ? "No cited references in range" : "No cited references with a citing year in range");
    closeSvg(out);
    return out;
  }

  const double cellWidth = (right - left) / static_cast<double>(columns);
  const double cellHeight = (bottom - top) / static_cast<double>(rows);

  out += "<g shape-rendering=\"crispEdges\">\n";
  std::vector<int64_t> deviations(columns);
  for (size_t r = 0; r < rows; ++r) {
    const MapRow& row = input.rows[r];
    // Cells past the grid are ignored, and a row with fewer cells is ranked among those it has.
    const size_t cells = std::min(row.cells.size(), columns);
    deviations.assign(columns, 0);
    for (size_t c = 0; c < cells; ++c) deviations[c] = row.cells[c].deviation;
    deviations.resize(cells);
    // Each row is ranked by itself, so a colour compares cells within one row and says nothing
    // between rows.
    const std::vector<double> ranks = meanRanks(deviations);
    for (size_t c = 0; c < cells; ++c) {
      SvgElement(out, "rect")
          .number("x", left + static_cast<double>(c) * cellWidth)
          .number("y", top + static_cast<double>(r) * cellHeight)
          .number("width", cellWidth)
          .number("height", cellHeight)
          .text("fill", mixColour(kMapLowColour, kMapHighColour, rankPosition(ranks[c], cells)))
          .endWithTitle(row.cells[c].printed);
    }
  }
  out += "</g>\n";

  // Grid years below, citing years to the left; labels give way to each other.
  LabelSpacing columnLabels(4);
  for (int year : yearTicks(input.firstYear, input.lastYear).years) {
    // Ticks are placed by year, not by column: with one year per column this is the middle of the
    // cell, and with 4 years in a column 20 wide the second year sits at 1.5 * 20 / 4 = 7.5.
    const double x = left + (static_cast<double>(year - input.firstYear) + 0.5) * cellWidth / static_cast<double>(perColumn);
    appendLine(out, x, bottom, x, bottom + 4, kAxisColour);
    const std::string label = std::to_string(year);
    const double labelWidth = textWidth(label, kLabelSize);
    // A label that is refused loses its text, but its tick mark has been drawn already.
    if (columnLabels.take(x - labelWidth / 2, x + labelWidth / 2))
      appendText(out, x, bottom + 16, Anchor::Middle, kLabelSize, label);
  }
  LabelSpacing rowLabels(2);
  for (size_t r : labelledRows(input.rows)) {
    const double y = top + (static_cast<double>(r) + 0.5) * cellHeight;
    appendLine(out, left - 4, y, left, y, kAxisColour);
    if (rowLabels.take(y - kLabelSize / 2, y + kLabelSize / 2))
      appendText(out, left - 6, y + 4, Anchor::End, kLabelSize, std::to_string(input.rows[r].citingYear));
  }

  // The colour key: eleven steps from the lowest to the highest rank in a row.
  // The caption gives way on a narrow picture; the key itself stays.
  const double keyY = height - 22;
  const std::string caption =
      input.blocks.aggregated()
          ? "Rank of the summed deviation from the " + std::to_string(input.median) + "-year median in its row:"
          : "Rank of the deviation from the " + std::to_string(input.median) + "-year median in its citing year:";
  // Repeats the steps of x below (a gap of 4, eleven swatches of 12, a gap of 4), so a change to
  // either must be made in both.
  const double keyWidth = textWidth("lowest", kLabelSize) + 4 + 11 * 12 + 4 + textWidth("highest", kLabelSize);
  double x = left;
  if (left + textWidth(caption, kLabelSize) + 8 + keyWidth <= width - 4) {
    appendText(out, left, keyY + 9, Anchor::Start, kLabelSize, caption);
    x += textWidth(caption, kLabelSize) + 8;
  }
  appendText(out, x, keyY + 9, Anchor::Start, kLabelSize, "lowest");
  x += textWidth("lowest", kLabelSize) + 4;
  // Runs to 10 inclusive so that i / 10.0 reaches both ends of the colour line, 0 and 1, through
  // the same mixColour call the cells use.
  for (int i = 0; i <= 10; ++i) {
    SvgElement(out, "rect")
        .number("x", x + i * 12)
        .number("y", keyY)
        .number("width", 12)
        .number("height", 10)
        .text("fill", mixColour(kMapLowColour, kMapHighColour, i / 10.0))
        .text("stroke", kGridColour)
        .number("stroke-width", 0.5)
        .end();
  }
  appendText(out, x + 11 * 12 + 4, keyY + 9, Anchor::Start, kLabelSize, "highest");
  closeSvg(out);
  return out;
}

}  // namespace rankfreq::render
