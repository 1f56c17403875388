// The error dialog box: a framed message with buttons, drawn over the screen
// and taken away again.  The message is split into lines at ";".  On a
// device that cannot show a full screen (or a screen under 5 x 5) the box
// becomes one line of text followed by the choices in parentheses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::console {

inline constexpr int kAlertColor = 0x4F;          // "W+/R"
inline constexpr int kAlertCurrentButton = 0x1F;  // "W+/B"

// Where everything of a box stands on a screen of the given size.
struct AlertLayout {
  int top = 0, left = 0, bottom = 0, right = 0;
  int innerWidth = 0;
  std::vector<std::string> lines;  // cut to the inner width
  std::vector<int> lineCols;       // column of each line's first character
  int buttonRow = 0;
  std::vector<int> buttonCols;  // column of each button's leading blank
};

// The message broken into lines for a screen `cols` wide.
std::vector<std::string> alertLines(std::string_view message, int cols);
AlertLayout layoutAlert(std::string_view message, const std::vector<std::string>& choices, int rows, int cols);

// Shows the box and waits for a choice: its 1-based number, or 0 for Esc.
// Empty choices are dropped; none left gives the single choice "Ok".
int alert(std::string_view message, const std::vector<std::string>& choices);

}  // namespace rankfreq::console
