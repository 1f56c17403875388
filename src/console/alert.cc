/*
 * Shows a message with a row of choices and waits for the user to pick one. alert() filters the
 * choices, then either prompts in line form or lays out a box, saves the screen under it, draws it
 * and loops over keys and mouse clicks. The layout is computed once, and drawing and click testing
 * both take their positions from it, so they cannot disagree. Once a quit is pending, the wait
 * ends with 1, the first choice.
 */
#include "console/alert.h"

#include <algorithm>

#include "console/console_driver.h"
#include "console/key_codes.h"
#include "console/key_input.h"
#include "console/screen_ops.h"
#include "console/terminal.h"
#include "runtime/operators.h"

namespace rankfreq::console {

namespace {

constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";

// The mask and the unsigned cast keep the result within 0 to 255, so bytes above 127 compare alike
// however char is signed.
int upperChar(int c) { return static_cast<unsigned char>(runtime::upperChar(static_cast<char>(c & 0xFF))); }

// Empty parts are kept: "a;;b" gives three, and an empty message gives one empty line.
std::vector<std::string> splitAtSemicolons(std::string_view message) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = message.find(';', start);
    parts.emplace_back(message.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return parts;
}

// Never returns an empty list or an empty choice, since callers read choices[i][0] and divide by
// the count. Answers number the kept choices, so {"", "Yes"} gives 1 for Yes.
std::vector<std::string> usableChoices(const std::vector<std::string>& choices) {
  std::vector<std::string> kept;
  for (const std::string& c : choices)
    if (!c.empty()) kept.push_back(c);
  if (kept.empty()) kept.emplace_back("Ok");
  return kept;
}

int buttonsWidth(const std::vector<std::string>& choices, int cols) {
  int width = 0;
  // Two blanks inside the button and two between buttons: "Yes" and "No" need 7 + 6 = 13.
  for (const std::string& c : choices) width += static_cast<int>(c.size()) + 4;
  return std::min(width, cols - 4);
}

// The line form, for devices without a full screen.
int lineAlert(const std::vector<std::string>& lines, const std::vector<std::string>& choices) {
  for (const std::string& line : lines) QOUT(line);
  std::string list = " (";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) list += ", ";
    list += choices[i];
  }
  list += ") ";
  QQOUT(list);
  while (true) {
    const int code = INKEY(0);
    if (quitPending()) return 1;
    if (code == key::Esc) return 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      // Enter picks nothing in this form, as codes below 32 are passed over; an unmatched key just
      // waits for the next.
      if (code >= 32 && code <= 255 && upperChar(code) == upperChar(choices[i][0])) {
        const char c = static_cast<char>(code);
        QQOUT(std::string_view(&c, 1));
        return static_cast<int>(i) + 1;
      }
    }
  }
}

// Keeps the screen, cursor place and cursor shape under the box, and puts
// them back however the box is left (a cancel unwinds through here).
class SavedScreen {
 public:
  SavedScreen(Terminal& t, const AlertLayout& box)
      : t_(t),
        box_(box),
        cells_(t.SaveRect(box.top, box.left, box.bottom, box.right)),
        row_(t.cursorRow()),
        col_(t.cursorCol()),
        style_(t.GetCursorStyle()) {}
  ~SavedScreen() {
    t_.DispBegin();
    t_.RestRect(box_.top, box_.left, box_.bottom, box_.right, cells_);
    t_.SetPos(row_, col_);
    t_.SetCursorStyle(style_);
    t_.DispEnd();
    if (ConsoleDriver* d = t_.driver()) d->setMouseReporting(false);
  }

 private:
  Terminal& t_;
  const AlertLayout& box_;
  SavedRect cells_;
  int row_, col_, style_;
};

void drawButtons(Terminal& t, const AlertLayout& box, const std::vector<std::string>& choices, int current) {
  t.DispBegin();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const int color = static_cast<int>(i) == current ? kAlertCurrentButton : kAlertColor;
    t.PutText(box.buttonRow, box.buttonCols[i], " " + choices[i] + " ", color);
  }
  t.DispEnd();
}

}  // namespace

std::vector<std::string> alertLines(std::string_view message, int cols) {
  // At 80 columns the preferred width is (240 - 12) / 4 = 57, while an unbroken word may run to
  // 76.
  const int width = std::max(1, (3 * cols - 12) / 4);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t longest = static_cast<std::size_t>(std::max(1, cols - 4));
  std::vector<std::string> lines;
  for (std::string rest : splitAtSemicolons(message)) {
    const std::size_t before = lines.size();
    while (rest.size() > w) {
      std::size_t cut = rest.rfind(' ', w);
      std::size_t next;
      if (cut != std::string::npos && cut > 0) {
        next = cut + 1;  // the blank at the break is dropped
      } else {
        cut = rest.find(' ', w);
        if (cut != std::string::npos && cut <= longest) {
          next = cut + 1;
        } else {
          cut = next = longest;
        }
      }
      // A single 60-character word at 80 columns gets here with cut at 76: it fits, so it stays
      // whole as the last line.
      if (cut >= rest.size()) break;
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, next);
    }
    // A blank dropped at the very end leaves nothing for another line.
    if (!rest.empty() || lines.size() == before) lines.push_back(rest);
  }
  return lines;
}

AlertLayout layoutAlert(std::string_view message, const std::vector<std::string>& choices, int rows, int cols) {
  AlertLayout box;
  const int width = std::max(1, (3 * cols - 12) / 4);
  box.lines = alertLines(message, cols);
  // The box needs four rows besides the text: two of frame, an empty one and the buttons. Lines
  // beyond that are dropped.
  if (static_cast<int>(box.lines.size()) > rows - 4) box.lines.resize(static_cast<std::size_t>(std::max(0, rows - 4)));
  int widest = 0;
  for (const std::string& line : box.lines) widest = std::max(widest, static_cast<int>(line.size()));
  // A short single line gets a little air around it.
  if (box.lines.size() == 1 && widest < width) widest = std::min(widest + 4, width);
  const int buttons = buttonsWidth(choices, cols);
  box.innerWidth = std::max(buttons, widest);
  const int n = static_cast<int>(box.lines.size());
  // On 25 rows by 80 columns, "Done" with "Ok" has n = 1 and innerWidth 8, so the box spans rows
  // 10 to 14 and columns 34 to 45, with the buttons on row 13.
  box.top = (rows - n - 4) / 2;
  box.bottom = box.top + n + 3;
  box.left = (cols - box.innerWidth - 4) / 2;
  box.right = box.left + box.innerWidth + 3;
  for (std::string& line : box.lines) {
    if (static_cast<int>(line.size()) > box.innerWidth) line.resize(static_cast<std::size_t>(box.innerWidth));
    box.lineCols.push_back(box.left + 2 + (box.innerWidth + 1 - static_cast<int>(line.size())) / 2);
  }
  box.buttonRow = box.top + n + 2;
  int col = box.left + (box.innerWidth - buttons) / 2 + 3;
  for (const std::string& c : choices) {
    box.buttonCols.push_back(col);
    col += static_cast<int>(c.size()) + 4;
  }
  return box;
}

int alert(std::string_view message, const std::vector<std::string>& givenChoices) {
  if (quitPending()) return 1;
  const std::vector<std::string> choices = usableChoices(givenChoices);
  Terminal& t = terminal();
  if (t.rows() < 5 || t.cols() < 5 || !t.canShowFullScreen()) {
    return lineAlert(splitAtSemicolons(message), choices);
  }
  const AlertLayout box = layoutAlert(message, choices, t.rows(), t.cols());
  // Must come before the first drawing, as it copies the cells to restore, and after box, which it
  // holds by reference until its destructor runs.
  SavedScreen saved(t, box);
  t.DispBegin();
  t.SetCursorStyle(kCursorHidden);
  t.DrawBox(box.top, box.left, box.bottom, box.right, kSingleFrame, kAlertColor);
  for (std::size_t i = 0; i < box.lines.size(); ++i) {
    t.PutText(box.top + 1 + static_cast<int>(i), box.lineCols[i], box.lines[i], kAlertColor);
  }
  t.DispEnd();
  if (ConsoleDriver* d = t.driver()) d->setMouseReporting(true);

  int current = 0;
  const int count = static_cast<int>(choices.size());
  while (true) {
    drawButtons(t, box, choices, current);
    const int code = INKEY(0, key::ClassKeyboard | key::ClassLeftDown);
    if (quitPending()) return 1;
    switch (code) {
      case key::Enter:
      case key::Space: return current + 1;
      case key::Right:
      case key::Tab: current = (current + 1) % count; continue;
      case key::Left:
      // Adding count keeps the operand from going negative: with three choices, Left from 0 gives
      // (0 + 3 - 1) % 3 = 2.
      case key::ShiftTab: current = (current + count - 1) % count; continue;
      case key::Esc: return 0;
      case key::LeftDown:
      case key::LeftDouble: {
        ConsoleDriver* d = t.driver();
        if (!d || d->mouseRow() != box.buttonRow) continue;
        for (int i = 0; i < count; ++i) {
          // buttonCols holds the column of the leading blank, so "Ok" drawn at 38 answers to
          // clicks on 39 and 40 but not on its padding.
          const int first = box.buttonCols[static_cast<std::size_t>(i)] + 1;
          const int last = first + static_cast<int>(choices[static_cast<std::size_t>(i)].size()) - 1;
          if (d->mouseCol() >= first && d->mouseCol() <= last) return i + 1;
        }
        continue;
      }
      default: break;
    }
    // The range must be tested before upperChar, which keeps just the low byte: a code of 345
    // would otherwise pass as 89, the letter Y. The first choice with a matching initial wins.
    if (code >= 32 && code <= 255) {
      for (int i = 0; i < count; ++i) {
        if (upperChar(code) == upperChar(choices[static_cast<std::size_t>(i)][0])) return i + 1;
      }
    }
  }
}

}  // namespace rankfreq::console
