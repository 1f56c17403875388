/*
 * Carries the program's output calls to their destinations. QOUT and QQOUT turn values into one
 * text and pass it through consoleOutput, which copies the bytes to the screen and the open files;
 * DEVOUT and DISPOUT go through positionedOut to either the terminal or the printer. Cursor,
 * colour and scrolling calls convert their arguments and hand over to the one Terminal. The
 * printer paths share a head position, kept here because a file cannot report it.
 */
#include "console/screen_ops.h"

#include <algorithm>

#include "console/terminal.h"
#include "runtime/error_output.h"
#include "runtime/number_text.h"
#include "runtime/operators.h"
#include "runtime/settings.h"

namespace rankfreq::console {

namespace {

// The head position as counted from what was written. It is shared by console and positioned
// output, so each path that writes to the printer has to keep it current.
int g_printerRow = 0;
int g_printerCol = 0;

// Clamping comes before the cast so that a huge number cannot overflow int: 5000000000 becomes
// 1000000000. Values that are not numeric, nil included, give the fallback.
int whole(const Value& v, int fallback) {
  return v.isNumeric() ? static_cast<int>(std::clamp<std::int64_t>(v.asInt64(), -1000000000, 1000000000)) : fallback;
}

bool deviceIsPrinter() {
  const std::string_view device = runtime::settings().device();
  if (device.size() < 4) return false;
  return runtime::upperText(device.substr(0, 4)) == "PRIN";
}

// Counts every byte as one column, line-end bytes too, which is why lineEnd sets the column to 0
// after its output. Without an open printer file the counter stays put.
void printerWrite(std::string_view bytes) {
  const int fd = runtime::settings().printerHandle();
  if (fd < 0) return;
  runtime::writeAll(fd, bytes);
  g_printerCol += static_cast<int>(bytes.size());
}

// Positioned output on the printer: moves the head forward with line ends
// and blanks (a printer cannot go back), then writes.
void printerMoveTo(int row, int col) {
  const int fd = runtime::settings().printerHandle();
  if (fd < 0) return;
  std::string moves;
  // From row 2, column 10 to row 4, column 5, this emits two line ends and five blanks. On the
  // same row, a target to the left needs a carriage return first. A smaller row number leaves the
  // head on its row.
  while (g_printerRow < row) {
    moves += runtime::settings().eol();
    ++g_printerRow;
    g_printerCol = 0;
  }
  if (col < g_printerCol) {
    moves += '\r';
    g_printerCol = 0;
  }
  moves.append(static_cast<std::size_t>(std::max(0, col - g_printerCol)), ' ');
  runtime::writeAll(fd, moves);
  g_printerCol = std::max(col, g_printerCol);
}

// Text of a value for positioned output: logicals are "T"/"F".
std::string positionedText(const Value& value) {
  if (value.isLogical()) return value.logical() ? "T" : "F";
  return runtime::generalText(value);
}

void positionedOut(const Value& value, const Value& colorString, bool toPrinter) {
  const std::string text = positionedText(value);
  if (toPrinter) {
    printerWrite(text);
    return;
  }
  Terminal& t = terminal();
  if (colorString.isCharacter()) {
    // SetColorStr changes the table in place and resets the colour index, so both are saved and
    // put back around this write.
    const std::vector<int> saved = t.colorTable();
    const int savedIndex = t.colorIndex();
    t.SetColorStr(colorString.text());
    t.Write(text);
    t.setColorTable(saved, savedIndex);
  } else {
    t.Write(text);
  }
}

std::string joinedText(std::span<const Value> values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ' ';
    text += runtime::generalText(values[i]);
  }
  return text;
}

void lineEnd() {
  const runtime::Settings& s = runtime::settings();
  consoleOutput(s.eol());
  if (s.printer() && s.printerHandle() >= 0) {
    // Runs after consoleOutput, whose printer write has just added the line-end bytes to the
    // column. The margin blanks then go to the printer alone and move the column to the margin.
    ++g_printerRow;
    g_printerCol = 0;
    if (s.margin() > 0) printerWrite(std::string(static_cast<std::size_t>(s.margin()), ' '));
  }
}

}  // namespace

void consoleOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  const runtime::Settings& s = runtime::settings();
  if (s.console()) terminal().WriteCon(bytes);
  if (s.alternate() && s.alternateHandle() >= 0) runtime::writeAll(s.alternateHandle(), bytes);
  if (s.extraHandle() >= 0) runtime::writeAll(s.extraHandle(), bytes);
  if (s.printer()) printerWrite(bytes);
}

int printerCol() { return g_printerCol; }

void SCROLL(const Value& top, const Value& left, const Value& bottom, const Value& right, const Value& vertical,
            const Value& horizontal) {
  Terminal& t = terminal();
  const int maxR = t.maxRow(), maxC = t.maxCol();
  // Absent corners mean the whole screen, and given ones are pulled inside it: top -3 and bottom
  // 99 on 25 rows become 0 and 24.
  t.ScrollRegion(std::clamp(whole(top, 0), 0, maxR), std::clamp(whole(left, 0), 0, maxC),
                 std::clamp(whole(bottom, maxR), 0, maxR), std::clamp(whole(right, maxC), 0, maxC), t.currentColor(),
                 t.clearChar(), whole(vertical, 0), whole(horizontal, 0));
}

Value SETPOS(const Value& row, const Value& col) {
  if (row.isNumeric() && col.isNumeric()) terminal().SetPos(whole(row, 0), whole(col, 0));
  return row;
}

void SETPOS(int row, int col) { terminal().SetPos(row, col); }
int ROW() { return terminal().cursorRow(); }
int COL() { return terminal().cursorCol(); }
int MAXROW(const Value&) { return terminal().maxRow(); }
int MAXCOL(const Value&) { return terminal().maxCol(); }

Value DEVPOS(const Value& row, const Value& col) {
  if (row.isNumeric() && col.isNumeric()) DEVPOS(whole(row, 0), whole(col, 0));
  return row;
}

void DEVPOS(int row, int col) {
  if (deviceIsPrinter()) printerMoveTo(row, col);
  else terminal().SetPos(row, col);
}

void DEVOUT(const Value& value, const Value& colorString) { positionedOut(value, colorString, deviceIsPrinter()); }

void DISPOUT(const Value& value, const Value& colorString) { positionedOut(value, colorString, false); }

void QOUT() { lineEnd(); }
// The line end is written first, so the cursor stays behind the text and a following QQOUT
// continues the same line.
void QOUT(std::string_view text) {
  lineEnd();
  consoleOutput(text);
}
void QOUT(std::initializer_list<Value> values) { QOUT(std::span<const Value>(values.begin(), values.size())); }
void QOUT(std::span<const Value> values) {
  lineEnd();
  QQOUT(values);
}

void QQOUT() {}
void QQOUT(std::string_view text) { consoleOutput(text); }
void QQOUT(std::initializer_list<Value> values) { QQOUT(std::span<const Value>(values.begin(), values.size())); }
void QQOUT(std::span<const Value> values) { consoleOutput(joinedText(values)); }

std::string SETCOLOR() { return terminal().GetColorStr(); }

std::string SETCOLOR(std::string_view colorString) {
  std::string previous = terminal().GetColorStr();
  terminal().SetColorStr(colorString);
  return previous;
}

int SETCURSOR(std::optional<int> style) {
  const int previous = terminal().GetCursorStyle();
  if (style) terminal().SetCursorStyle(*style);
  return previous;
}

}  // namespace rankfreq::console
