// Text for SVG and HTML documents: outside text (reference texts, table
// names) made safe to place between tags or inside a quoted attribute, and
// coordinates written short.
//
// Guarantees: the result of escapeMarkup is valid UTF-8 and a valid XML 1.0
// character sequence; it holds no '<', '>', '&', '"' or '\'' except as an
// entity, so no input can open a tag, end an attribute or start a script.
// Bytes that are not valid UTF-8 (a character cut at a field's width) and
// characters XML forbids (most control characters) become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace rankfreq::render {

// Appends `text` escaped to `out`.
void appendEscaped(std::string& out, std::string_view text);
std::string escapeMarkup(std::string_view text);

// Appends `text` as a JSON string (quotes included) that is safe inside an
// HTML <script> element: '<', '>' and '&' (so no "</script>" or "<!--"),
// U+2028 and U+2029 and every control character are written as \u escapes;
// bytes that are not valid UTF-8 and characters XML forbids become U+FFFD,
// as in appendEscaped, so a text reads the same in a script as in a table.
void appendJsonString(std::string& out, std::string_view text);

// A coordinate or length with at most two decimals, without trailing zeros
// ("12", "12.5", "-0.25"); a value that rounds to zero is "0".
std::string coordinate(double value);
void appendCoordinate(std::string& out, double value);

// Standard base64 (RFC 4648, with padding), for data: URLs.
std::string base64(std::string_view bytes);

}  // namespace rankfreq::render
