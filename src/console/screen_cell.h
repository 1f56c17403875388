// One character cell of the in-memory screen: a byte of the display code page
// (CP437), the colour byte and the attribute byte.
#pragma once

#include <cstdint>

namespace rankfreq::console {

// Attribute bits.  LineDraw: the character is a frame character (shown through
// the line-drawing table).  Redraw: only ever set in the "shown" copy; such a
// cell differs from everything and is sent again on the next refresh.
inline constexpr std::uint8_t kAttrLineDraw = 0x01;
inline constexpr std::uint8_t kAttrRedraw = 0x80;

struct ScreenCell {
  std::uint16_t ch = ' ';
  std::uint8_t color = 0x07;
  std::uint8_t attr = 0;

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

}  // namespace rankfreq::console
