// The pieces both charts are made of: the document frame, elements, texts,
// axis labels that give way instead of overlapping. Every text placed through
// here is escaped; every coordinate is written with at most two decimals.
#pragma once

#include <string>
#include <string_view>

namespace rankfreq::render {

constexpr std::string_view kBarColour = "#0072B2";
constexpr std::string_view kLineColour = "#D55E00";
constexpr std::string_view kAxisColour = "#333333";
constexpr std::string_view kGridColour = "#DDDDDD";

// The size of a picture in user units.
struct ChartSize {
  int width = 800;
  int height = 450;
};
constexpr int kMinChartSide = 200;
constexpr int kMaxChartSide = 10000;

// How the document starts: standalone files get the XML declaration and the
// namespace; a picture inside an HTML page gets neither declaration nor
// anything the page's parser would take differently.
enum class SvgForm { Standalone, Inline };

// Opens <svg ...> with role="img", viewBox, a generic font, an accessible
// name (`title`, escaped) and a white background.
void openSvg(std::string& out, SvgForm form, double width, double height, std::string_view title);
void closeSvg(std::string& out);

// Writes one element, attribute by attribute in the order given: numbers
// as coordinates, texts escaped. Ended empty ("/>") or holding a <title>
// (escaped), a line each.
class SvgElement {
 public:
  SvgElement(std::string& out, std::string_view name);
  SvgElement& number(std::string_view attribute, double value);
  SvgElement& text(std::string_view attribute, std::string_view value);
  void end();
  void endWithTitle(std::string_view title);

 private:
  std::string& out_;
  std::string_view name_;
};

// <line> from (x1, y1) to (x2, y2) in `colour`.
void appendLine(std::string& out, double x1, double y1, double x2, double y2, std::string_view colour,
                double strokeWidth = 1);

enum class Anchor { Start, Middle, End };
// <text> at (x, y) in `size`, escaped; `extra` is written into the tag as is
// (fixed attributes only, never outside text).
void appendText(std::string& out, double x, double y, Anchor anchor, double size, std::string_view text,
                std::string_view extra = {});

// A rough width of `text` in `size`: enough to keep labels apart.
double textWidth(std::string_view text, double size);

// Keeps labels of one axis apart: a label is drawn only when it does not
// touch the one drawn before it (ticks stay).
class LabelSpacing {
 public:
  explicit LabelSpacing(double gap) : gap_(gap) {}
  // Whether a label from `low` to `high` (along the axis) fits; when it does
  // it is taken.
  bool take(double low, double high);

 private:
  double gap_;
  bool any_ = false;
  double lastHigh_ = 0;
};

// "#RRGGBB" at t (0..1) on the straight line between two colours.
std::string mixColour(std::string_view from, std::string_view to, double t);

}  // namespace rankfreq::render
