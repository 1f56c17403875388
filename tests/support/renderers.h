// The real renderers the pictures and pages are checked with: rsvg-convert
// for SVG (pixels read back through pngtopnm) and headless Chromium for HTML.
// A missing renderer is a failure, never a skip. Every launch runs under a
// time limit; Chromium gets its own profile, HOME and XDG_* directories in
// the caller's scratch directory and no network services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
// "#RRGGBB" -> Rgb.
Rgb rgbOf(const std::string& hex);
// Whether each channel of `a` is within `tolerance` of `b`.
bool near(Rgb a, Rgb b, int tolerance);

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // row by row, three bytes a pixel
  Rgb at(int x, int y) const;
};

// Reads a PNG through pngtopnm; an empty image when that fails.
Image readPng(const std::string& pngPath);

// Renders `svgPath` to `pngPath` with rsvg-convert; "" when it worked, else
// what went wrong (rsvg-convert's own words).
std::string renderSvg(const std::string& svgPath, const std::string& pngPath);

// Headless Chromium with a profile and home in `scratch` (a directory that
// exists), the window 1280 x 2000 at scale 1 without scroll bars.
class HeadlessChromium {
 public:
  explicit HeadlessChromium(std::string scratch);
  // The page's DOM after its scripts ran; "" when the browser failed.
  std::string dumpDom(const std::string& htmlPath) const;
  // A screenshot of the window; whether the PNG was written.
  bool screenshot(const std::string& htmlPath, const std::string& pngPath) const;

 private:
  std::string launch(const std::string& arguments) const;
  std::string scratch_;
};

bool haveChromium();
bool haveRsvgConvert();

// The body rows of the HTML table with id `tableId` in a serialised DOM, the
// texts of each row's cells joined by tabs, entities undone.
std::vector<std::string> htmlTableRows(const std::string& dom, const std::string& tableId);

// Undoes encodeURIComponent (a probe's way to carry any text through the
// serialised DOM unchanged).
std::string percentDecode(const std::string& text);

// A probe is a script that works a page as a reader would and puts what it
// saw into a <pre id="probe">, percent-encoded: lines "#name" each followed
// by its lines (a section), or "#name value" (a field). runProbe writes
// `page` with `script` before its </body> to `copyPath`, lets `browser` run
// it and returns the probe's text decoded; "" when there is none.
std::string runProbe(const HeadlessChromium& browser, const std::string& page, const std::string& script,
                     const std::string& copyPath);
std::vector<std::string> probeSection(const std::string& probe, const std::string& name);
std::string probeField(const std::string& probe, const std::string& name);

}  // namespace testsupport
