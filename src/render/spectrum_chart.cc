/*
 * Appends a bar chart with a deviation line to one string as SVG text. The rows fix the value
 * range, its ticks and label widths fix the plot frame, and the frame gives the scale that yOf and
 * centreOf use to place what follows. SVG paints in document order, so the order of the append
 * calls is the stacking order: grid, bars, zero line, deviation line, circles, peak labels. Years
 * become positions and row indexes by subtracting the first year, which holds only while the rows
 * ascend without gaps.
 */
#include "render/spectrum_chart.h"

#include <algorithm>

#include "render/markup_text.h"
#include "render/ticks.h"

namespace rankfreq::render {

namespace {

constexpr double kLabelSize = 11;
constexpr double kTitleSize = 15;

// In user units with y growing downwards, so bottom is the larger number.
struct Frame {
  double left, right, top, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// y is the text baseline; the swatch spans y - 9 to y + 1, and the line sample at y - 4 runs level
// with its middle. x moves on by the estimated width of "NCR": 19 + 19.8 + 18 = 56.8.
void appendLegend(std::string& out, double x, double y, int median) {
  SvgElement(out, "rect").number("x", x).number("y", y - 9).number("width", 14).number("height", 10)
      .text("fill", kBarColour).end();
  appendText(out, x + 19, y, Anchor::Start, kLabelSize, "NCR");
  x += 19 + textWidth("NCR", kLabelSize) + 18;
  appendLine(out, x, y - 4, x + 18, y - 4, kLineColour, 2);
  appendText(out, x + 23, y, Anchor::Start, kLabelSize,
             "Deviation from the " + std::to_string(median) + "-year median");
}

}  // namespace

std::string spectrumChartSvg(const SpectrumChartInput& input, ChartSize size, SvgForm form) {
  const double width = size.width, height = size.height;
  const bool empty = input.rows.empty();
  std::string title = "RPYS of " + input.tableName;
  if (!empty)
    title += ", " + std::to_string(input.rows.front().year) + "\xE2\x80\x93" + std::to_string(input.rows.back().year);

  // Starting both at 0 keeps zero inside the range even when no value is near it, so the zero line
  // falls within the frame.
  int64_t lowest = 0, highest = 0;
  for (const SpectrumChartRow& row : input.rows) {
    lowest = std::min({lowest, row.ncr, row.deviation});
    highest = std::max({highest, row.ncr, row.deviation});
  }
  const ValueTicks values = valueTicks(lowest, highest);
  // Measured before the frame exists because the left margin depends on it: "100" is 19.8 wide at
  // size 11, which puts the left edge at 53.8.
  double widestValue = 0;
  for (int64_t v : values.values) widestValue = std::max(widestValue, textWidth(std::to_string(v), kLabelSize));

  // Left: the rotated axis title, then the value labels.
  const Frame frame{34 + widestValue, width - 20, 58, height - 52};
  // valueTicks returns high above low even for all-zero data, so this never divides by zero. At
  // height 450 the frame is 340 high; with ticks from 0 to 100 the scale is 3.4 and yOf(50) is 398
  // - 170 = 228.
  const double scale = frame.height() / static_cast<double>(values.high - values.low);
  const auto yOf = [&](int64_t v) { return frame.bottom - static_cast<double>(v - values.low) * scale; };
  const double zeroY = yOf(0);

  std::string out;
  out.reserve(4096 + input.rows.size() * 400);
  openSvg(out, form, width, height, title);
  appendText(out, width / 2, 24, Anchor::Middle, kTitleSize, title, "font-weight=\"bold\"");
  appendLegend(out, frame.left, 44, input.median);

  // Value axis: grid lines and labels at every tick.
  for (int64_t v : values.values) {
    const double y = yOf(v);
    // Zero gets no grid line here, since it is drawn later in the axis colour.
    if (v != 0) appendLine(out, frame.left, y, frame.right, y, kGridColour);
    appendText(out, frame.left - 6, y + 4, Anchor::End, kLabelSize, std::to_string(v));
  }
  appendLine(out, frame.left, frame.top, frame.left, frame.bottom, kAxisColour);
  // Placed at the origin because the transform does the positioning: the text is first turned
  // about (0, 0), then moved to the middle of the axis.
  appendText(out, 0, 0, Anchor::Middle, 12, "Cited references",
             "transform=\"translate(16 " + coordinate((frame.top + frame.bottom) / 2) + ") rotate(-90)\"");
  appendText(out, (frame.left + frame.right) / 2, height - 12, Anchor::Middle, 12, "Reference publication year");

  // Must return before front(), back() and the division by the row count below. The ticks are then
  // 0 and 1, so the zero line lies on the frame's bottom.
  if (empty) {
    appendLine(out, frame.left, zeroY, frame.right, zeroY, kAxisColour);
    appendText(out, (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2, Anchor::Middle, 14,
               "No cited references in range");
    closeSvg(out);
    return out;
  }

  const int first = input.rows.front().year, last = input.rows.back().year;
  const double band = frame.width() / static_cast<double>(input.rows.size());
  // The half band puts a year in the middle of its slot: with a band of 10 and first year 1965,
  // 1967 sits at left + 25.
  const auto centreOf = [&](int year) { return frame.left + (static_cast<double>(year - first) + 0.5) * band; };

  // Year axis: tick marks at every tick year, labels where they fit.
  LabelSpacing spacing(4);
  for (int year : yearTicks(first, last).years) {
    const double x = centreOf(year);
    appendLine(out, x, frame.bottom, x, frame.bottom + 4, kAxisColour);
    const std::string label = std::to_string(year);
    const double labelWidth = textWidth(label, kLabelSize);
    // The tick mark is already drawn, so a refused label leaves its tick in place. Four digits are
    // 26.4 wide and the gap is 4, so ticks closer than 30.4 lose labels.
    if (spacing.take(x - labelWidth / 2, x + labelWidth / 2))
      appendText(out, x, frame.bottom + 16, Anchor::Middle, kLabelSize, label);
  }

  // Bars stand on the zero line; height = NCR * scale for every bar.
  out += "<g fill=\"" + std::string(kBarColour) + "\">\n";
  for (const SpectrumChartRow& row : input.rows) {
    // A rect is placed by its top edge, hence y = zeroY - barHeight. A year with NCR 0 still gets
    // its element, id and title, with height 0.
    const double barHeight = static_cast<double>(row.ncr) * scale;
    SvgElement bar(out, "rect");
    bar.text("id", "bar-" + std::to_string(row.year))
        .number("x", centreOf(row.year) - 0.4 * band)
        .number("y", zeroY - barHeight)
        .number("width", 0.8 * band)
        .number("height", barHeight);
    // Years without records stay out of the tab order. These attributes have to be added before
    // endWithTitle closes the start tag.
    if (input.focusableBars && row.ncr > 0) bar.text("tabindex", "0").text("role", "button").text("aria-label", row.name);
    bar.endWithTitle(row.printed);
  }
  out += "</g>\n";

  // The zero line over the bars' feet, below the deviation line.
  appendLine(out, frame.left, zeroY, frame.right, zeroY, kAxisColour);

  // A single row gives a polyline of one point, which paints nothing; the circle below still marks
  // it.
  out += "<polyline fill=\"none\" stroke=\"" + std::string(kLineColour) + "\" stroke-width=\"2\" points=\"";
  for (size_t i = 0; i < input.rows.size(); ++i) {
    if (i > 0) out += ' ';
    appendCoordinate(out, centreOf(input.rows[i].year));
    out += ',';
    appendCoordinate(out, yOf(input.rows[i].deviation));
  }
  out += "\"/>\n";
  // Half a band keeps neighbouring circles from overlapping sideways until the lower limit
  // applies: band 4 gives 2, band 10 is cut to 3, band 0.6 is raised to 0.5.
  const double radius = std::clamp(band / 2, 0.5, 3.0);
  out += "<g fill=\"" + std::string(kLineColour) + "\">\n";
  for (const SpectrumChartRow& row : input.rows) {
    SvgElement(out, "circle")
        .number("cx", centreOf(row.year))
        .number("cy", yOf(row.deviation))
        .number("r", radius)
        .endWithTitle(row.printed);
  }
  out += "</g>\n";

  // Peak labels over everything else, in rank order; the baseline 4 units
  // above the bar keeps the digits' bottom within 4 units of it.
  struct Box {
    double left, right, top, bottom;
  };
  std::vector<Box> drawn;
  for (int year : input.peakYears) {
    // Also guards the index below, which takes the year's distance from the first year as its row:
    // 1970 is rows[5] when the first is 1965.
    if (year < first || year > last) continue;
    const SpectrumChartRow& row = input.rows[size_t(year - first)];
    const std::string label = std::to_string(year);
    const double x = centreOf(year), baseline = zeroY - static_cast<double>(row.ncr) * scale - 4;
    const double halfWidth = textWidth(label, kLabelSize) / 2;
    // From one font size above the baseline to a quarter below it: baseline 100 gives 89 to
    // 102.75.
    const Box box{x - halfWidth, x + halfWidth, baseline - kLabelSize, baseline + 0.25 * kLabelSize};
    const bool overlaps = std::any_of(drawn.begin(), drawn.end(), [&](const Box& other) {
      // Strict comparisons, so boxes that merely touch do not count as overlapping.
      return box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom;
    });
    // A label left out is not recorded and cannot block later ones. A year listed twice overlaps
    // itself, so its id is written once.
    if (overlaps) continue;
    drawn.push_back(box);
    appendText(out, x, baseline, Anchor::Middle, kLabelSize, label,
               "id=\"peak-" + label + "\" fill=\"" + std::string(kLineColour) + "\" font-weight=\"bold\"");
  }
  closeSvg(out);
  return out;
}

}  // namespace rankfreq::render
