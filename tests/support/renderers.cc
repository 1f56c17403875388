/*
 * Drives the external renderers and reads their results back. SVG goes through rsvg-convert to a
 * PNG, which pngtopnm turns into pixels that can be compared by colour. HTML goes through headless
 * Chromium, which yields either a screenshot or the serialised DOM. The table and probe functions
 * then pick texts out of that DOM by plain string search, so they rely on the exact form of the
 * tags.
 */
#include "support/renderers.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>

#include "support/files.h"

namespace testsupport {

namespace {

// Generous limits: a browser start on a loaded machine takes seconds.
constexpr const char* kRendererLimit = "timeout -k 10 60 ";
// timeout ends the browser after 150 seconds and kills it 10 seconds later if it is still running.
constexpr const char* kBrowserLimit = "timeout -k 10 150 ";

}  // namespace

// Expects the leading # and six hex digits; std::stoi throws when a pair does not start with a hex
// digit.
Rgb rgbOf(const std::string& hex) {
  return Rgb{std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
             std::stoi(hex.substr(5, 2), nullptr, 16)};
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb Image::at(int x, int y) const {
  // Outside the image the colour is so far from a real one that near() rejects it for any
  // tolerance below 1000, so a test cannot match a pixel that does not exist.
  if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{-1000, -1000, -1000};
  // Three bytes a pixel: in an image 10 wide, x = 2 and y = 1 start at (10 + 2) * 3 = 36.
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Image readPng(const std::string& pngPath) {
  Image image;
  const std::string ppm = captureShell(std::string(kRendererLimit) + "pngtopnm " + shellQuote(pngPath) + " 2>/dev/null");
  // P6 <width> <height> <maxval> then one whitespace byte and the pixels.
  size_t pos = 0;
  // Returns the next header word, skipping white space and # comments. It leaves `pos` on the byte
  // right after the word.
  auto token = [&]() {
    while (pos < ppm.size() && (std::isspace(static_cast<unsigned char>(ppm[pos])) || ppm[pos] == '#')) {
      if (ppm[pos] == '#') while (pos < ppm.size() && ppm[pos] != '\n') ++pos;
      else ++pos;
    }
    const size_t start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  // Only the colour form is accepted. pngtopnm writes a greyscale PNG as P5, which therefore gives
  // an empty image.
  if (token() != "P6") return image;
  const int width = std::atoi(token().c_str()), height = std::atoi(token().c_str());
  if (token() != "255") return image;
  // Steps over exactly one byte, since the first pixel bytes may themselves look like white space.
  ++pos;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // The size is set only once all the pixels are known to be there, so a failed read keeps width
  // and height at 0.
  if (width <= 0 || height <= 0 || ppm.size() - pos < bytes) return image;
  image.width = width, image.height = height;
  image.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(pos), ppm.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
  return image;
}

std::string renderSvg(const std::string& svgPath, const std::string& pngPath) {
  if (!haveRsvgConvert()) return "rsvg-convert is missing (scripts/setup.sh installs it)";
  const std::string errors = pngPath + ".err";
  const int status = runShell(std::string(kRendererLimit) + "rsvg-convert -b white -o " + shellQuote(pngPath) + " " +
                              shellQuote(svgPath) + " 2> " + shellQuote(errors));
  std::string text = readFile(errors);
  if (status != 0) return "rsvg-convert exit " + std::to_string(status) + ": " + text;
  // Warnings count as failures too, even when the exit status is 0.
  if (!text.empty()) return "rsvg-convert: " + text;
  return "";
}

bool haveChromium() { return runShell("command -v chromium >/dev/null 2>&1") == 0; }
bool haveRsvgConvert() { return runShell("command -v rsvg-convert >/dev/null 2>&1") == 0; }

HeadlessChromium::HeadlessChromium(std::string scratch) : scratch_(std::move(scratch)) {
  for (const char* sub : {"/home", "/home/.config", "/home/.cache", "/home/.local/share", "/run", "/profile"})
    std::filesystem::create_directories(scratch_ + sub);
  // Replaces the permissions with owner-only access, which the XDG rules require of a runtime
  // directory.
  std::filesystem::permissions(scratch_ + "/run", std::filesystem::perms::owner_all);
}

// Only builds the command line; the callers run it. `arguments` goes in as it stands, so callers
// quote their paths. Error output is appended to chromium.err, which thus collects the messages of
// successive launches.
std::string HeadlessChromium::launch(const std::string& arguments) const {
  const std::string home = scratch_ + "/home";
  const std::string command =
      "HOME=" + shellQuote(home) + " XDG_CONFIG_HOME=" + shellQuote(home + "/.config") +
      " XDG_CACHE_HOME=" + shellQuote(home + "/.cache") + " XDG_DATA_HOME=" + shellQuote(home + "/.local/share") +
      " XDG_RUNTIME_DIR=" + shellQuote(scratch_ + "/run") + " " + kBrowserLimit +
      "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --disable-dev-shm-usage --user-data-dir=" +
      shellQuote(scratch_ + "/profile") +
      " --window-size=1280,2000 --force-device-scale-factor=1 --hide-scrollbars " + arguments +
      " 2>> " + shellQuote(scratch_ + "/chromium.err");
  return command;
}

std::string HeadlessChromium::dumpDom(const std::string& htmlPath) const {
  return captureShell(launch("--dump-dom " + shellQuote("file://" + htmlPath)));
}

bool HeadlessChromium::screenshot(const std::string& htmlPath, const std::string& pngPath) const {
  // An old picture is removed first, because the existence of the file is the only sign of
  // success; the browser's exit status is not looked at.
  std::filesystem::remove(pngPath);
  runShell(launch("--screenshot=" + shellQuote(pngPath) + " " + shellQuote("file://" + htmlPath)) + " > /dev/null");
  return fileExists(pngPath);
}

std::vector<std::string> htmlTableRows(const std::string& dom, const std::string& tableId) {
  std::vector<std::string> rows;
  const size_t table = dom.find("<table id=\"" + tableId + "\"");
  if (table == std::string::npos) return rows;
  const size_t start = dom.find("<tbody>", table), end = dom.find("</tbody>", table);
  if (start == std::string::npos || end == std::string::npos) return rows;
  const std::string body = dom.substr(start, end - start);
  // One pass from left to right, so "&amp;lt;" stays "&lt;".
  const auto unescape = [](const std::string& s) {
    static const std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
      bool replaced = false;
      for (const auto& [entity, text] : kEntities) {
        if (s.compare(i, entity.size(), entity) == 0) {
          out += text;
          i += entity.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out += s[i++];
    }
    return out;
  };
  // Rows are found only by a bare <tr>, whereas the cell search below stops before the closing
  // bracket and so accepts <td> with attributes.
  for (size_t row = body.find("<tr>"); row != std::string::npos; row = body.find("<tr>", row + 1)) {
    const std::string line = body.substr(row, body.find("</tr>", row) - row);
    std::string cells;
    bool first = true;
    for (size_t cell = line.find("<td"); cell != std::string::npos; cell = line.find("<td", cell + 1)) {
      const size_t open = line.find('>', cell) + 1;
      if (!first) cells += '\t';
      first = false;
      cells += unescape(line.substr(open, line.find("</td>", open) - open));
    }
    rows.push_back(cells);
  }
  return rows;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two characters after it is kept as it is. Otherwise the two are read
    // as hex, so %41 becomes A.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string runProbe(const HeadlessChromium& browser, const std::string& page, const std::string& script,
                     const std::string& copyPath) {
  // The last </body> is taken, since the same text may occur earlier, for instance inside a
  // script.
  const size_t end = page.rfind("</body>");
  if (end == std::string::npos) return "";
  writeFile(copyPath, page.substr(0, end) + script + page.substr(end));
  const std::string dom = browser.dumpDom(copyPath);
  const std::string open = "<pre id=\"probe\">";
  const size_t at = dom.find(open);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size();
  // Decoding comes after the cut at </pre>, so markup carried in the encoded text cannot end the
  // probe early.
  return percentDecode(dom.substr(from, dom.find("</pre>", from) - from));
}

std::vector<std::string> probeSection(const std::string& probe, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(probe);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // Any line starting with # ends the current section, and only an exact match opens one: for
    // the name rows, "#rows" opens it and "#rows 3" does not.
    if (!line.empty() && line[0] == '#') inside = line == "#" + name;
    else if (inside) lines.push_back(line);
  }
  return lines;
}

std::string probeField(const std::string& probe, const std::string& name) {
  // The space after the name keeps a search for row from matching "#rows 3". The 2 added below
  // covers the # and this space.
  const size_t at = probe.find("#" + name + " ");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 2;
  return probe.substr(start, probe.find('\n', start) - start);
}

}  // namespace testsupport
