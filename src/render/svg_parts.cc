/*
 * Builds SVG by appending directly to the caller's string, so the order of calls is the order of
 * the document: openSvg first, closeSvg last, and each element ended before the next begins.
 * Coordinates go through appendCoordinate and outside text through appendEscaped, while element
 * names, attribute names and appendText's extra are written as given. The label and colour helpers
 * only compute and write nothing.
 */
#include "render/svg_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/markup_text.h"

namespace rankfreq::render {

void openSvg(std::string& out, SvgForm form, double width, double height, std::string_view title) {
  // XML allows the declaration only at the very start of a document, so a standalone picture needs
  // an empty `out`.
  if (form == SvgForm::Standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" role=\"img\" width=\"";
  appendCoordinate(out, width);
  out += "\" height=\"";
  appendCoordinate(out, height);
  out += "\" viewBox=\"0 0 ";
  appendCoordinate(out, width);
  out += ' ';
  appendCoordinate(out, height);
  out += "\" font-family=\"sans-serif\">\n<title>";
  appendEscaped(out, title);
  out += "</title>\n";
  // The first shape drawn, so that everything later paints over it.
  SvgElement(out, "rect").number("x", 0).number("y", 0).number("width", width).number("height", height)
      .text("fill", "#FFFFFF").end();
}

// Leaves the start tag open until end or endWithTitle is called. The name is kept as a view and
// read again for the closing tag, so its text must outlive the element.
SvgElement::SvgElement(std::string& out, std::string_view name) : out_(out), name_(name) {
  out_ += '<';
  out_ += name_;
}

SvgElement& SvgElement::number(std::string_view attribute, double value) {
  out_ += ' ';
  out_ += attribute;
  out_ += "=\"";
  appendCoordinate(out_, value);
  out_ += '"';
  return *this;
}

SvgElement& SvgElement::text(std::string_view attribute, std::string_view value) {
  out_ += ' ';
  out_ += attribute;
  out_ += "=\"";
  appendEscaped(out_, value);
  out_ += '"';
  return *this;
}

void SvgElement::end() { out_ += "/>\n"; }

void SvgElement::endWithTitle(std::string_view title) {
  out_ += "><title>";
  appendEscaped(out_, title);
  out_ += "</title></";
  out_ += name_;
  out_ += ">\n";
}

void appendLine(std::string& out, double x1, double y1, double x2, double y2, std::string_view colour,
                double strokeWidth) {
  SvgElement(out, "line").number("x1", x1).number("y1", y1).number("x2", x2).number("y2", y2)
      .text("stroke", colour).number("stroke-width", strokeWidth).end();
}

void closeSvg(std::string& out) { out += "</svg>\n"; }

void appendText(std::string& out, double x, double y, Anchor anchor, double size, std::string_view text,
                std::string_view extra) {
  out += "<text x=\"";
  appendCoordinate(out, x);
  out += "\" y=\"";
  appendCoordinate(out, y);
  out += "\" font-size=\"";
  appendCoordinate(out, size);
  out += '"';
  // Start writes no attribute because it is SVG's default.
  if (anchor == Anchor::Middle) out += " text-anchor=\"middle\"";
  if (anchor == Anchor::End) out += " text-anchor=\"end\"";
  if (!extra.empty()) {
    out += ' ';
    out += extra;
  }
  out += '>';
  appendEscaped(out, text);
  out += "</text>\n";
}

double textWidth(std::string_view text, double size) {
  // Characters, not bytes: continuation bytes add nothing.
  size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so a three-byte en dash counts once.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 0.6 * size * static_cast<double>(characters);
}

// Labels must be offered in ascending order, as only the end of the last one taken is remembered.
// With gap 4 and a label ending at 100, the next must start at 104 or later; a refusal changes
// nothing.
bool LabelSpacing::take(double low, double high) {
  if (any_ && low < lastHigh_ + gap_) return false;
  any_ = true;
  lastHigh_ = high;
  return true;
}

// Both colours must be a # and six hex digits; std::stoi throws on a pair that does not start as a
// number. Clamping t keeps each channel to two digits, so the text fits the buffer. Halfway from
// #000000 to #FFFFFF is 127.5, rounded to 128, giving #808080.
std::string mixColour(std::string_view from, std::string_view to, double t) {
  const auto channel = [](std::string_view colour, int index) {
    return std::stoi(std::string(colour.substr(1 + 2 * index, 2)), nullptr, 16);
  };
  t = std::clamp(t, 0.0, 1.0);
  char buffer[8];
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const double a = channel(from, i), b = channel(to, i);
    rgb[i] = static_cast<int>(std::lround(a + (b - a) * t));
  }
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  return buffer;
}

}  // namespace rankfreq::render
