// Colour strings: "fore/back" colour pairs separated by commas, turned into
// colour bytes (Windows console attribute layout: bits 0..2 foreground blue,
// green, red, bit 3 intensity, bits 4..6 background, bit 7 background
// intensity) and back.  Decoded colours may also carry 0x800 (underlined
// foreground) and 0x8000 (underlined background); only the low byte is shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::console {

inline constexpr int kUnderlineFore = 0x800;
inline constexpr int kUnderlineBack = 0x8000;

// The default colour string and the table it gives.
inline constexpr std::string_view kDefaultColorString = "W/N,N/W,N/N,N/N,N/W";

// Decodes one colour pair; returns -1 when it has no counted character
// (such a colour pair leaves its colour entry unchanged).
int decodeColorString(std::string_view pair);

// The colour of the first colour pair of a colour string, -1 if it has none.
int ColorToN(std::string_view colorString);

// One colour as a colour pair, e.g. 0x1E -> "GR+/B".
std::string NToColor(int color);

// Applies a colour string to a table: empty -> the default table; otherwise
// colour pair i replaces entry i (the table grows as needed), and setting
// entry 1 also sets entry 4 when the table has at least 5 entries.
void applyColorString(std::vector<int>& table, std::string_view colorString);

// The whole table as a colour string.
std::string colorTableToString(const std::vector<int>& table);

}  // namespace rankfreq::console
