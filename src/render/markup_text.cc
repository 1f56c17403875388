#include "render/markup_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "runtime/coding.h"

namespace rankfreq::render {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it does not start with one (overlong forms, surrogates and values past
// U+10FFFF are not valid).
size_t validSequenceLength(std::string_view text, uint32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// Characters an XML 1.0 document may not hold at all.
bool forbiddenInXml(uint32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

namespace {

// Calls `take(c, bytes)` for each character of `text`: its code point and
// its bytes, or U+FFFD and kReplacement for bytes that are not valid UTF-8
// and for characters XML forbids.
template <typename Take>
void forEachCharacter(std::string_view text, Take&& take) {
  size_t i = 0;
  while (i < text.size()) {
    uint32_t c = 0;
    const size_t length = validSequenceLength(text.substr(i), c);
    if (length == 0 || forbiddenInXml(c)) take(uint32_t(0xFFFD), kReplacement);
    else take(c, text.substr(i, length));
    i += length == 0 ? 1 : length;
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  forEachCharacter(text, [&out](uint32_t c, std::string_view bytes) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // A parser would fold a raw CR into a line feed; the entity keeps it.
      case '\r': out += "&#13;"; break;
      default: out.append(bytes);
    }
  });
}

void appendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  forEachCharacter(text, [&out](uint32_t c, std::string_view bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x2028 || c == 0x2029) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out += escape;
    } else {
      out.append(bytes);
    }
  });
  out += '"';
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

void appendCoordinate(std::string& out, double value) {
  // Rounded once to hundredths, then written without trailing zeros.
  double hundredths = std::round(value * 100.0);
  if (hundredths == 0.0 || !std::isfinite(hundredths)) hundredths = 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", hundredths / 100.0);
  std::string_view text(buffer);
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  out.append(text);
}

std::string coordinate(double value) {
  std::string out;
  appendCoordinate(out, value);
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = static_cast<uint32_t>(runtime::readBe(data + i, 3));
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes of the last group count as zeros.
    const auto n = static_cast<uint32_t>(runtime::readBe(data + i, static_cast<int>(rest)) << (8 * (3 - rest)));
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace rankfreq::render
