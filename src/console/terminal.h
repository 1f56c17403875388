// The in-memory screen.  Every text the user sees goes through this one
// Terminal: a grid of cells with a cursor, a colour table and display batches.
// The cells live in memory; each operation that changes the screen, the cursor
// or the cursor style ends with FlushScreen, which sends only the changed span
// of each dirty row to the bound ConsoleDriver (nothing is sent while a display
// batch is open).  Without a driver the screen is 24 x 80 and shows nothing.
//
// Invariants: cells.size() == shown.size() == rows * cols; a row whose cells
// may differ from "shown" has its lineDirty flag set; the cursor may lie
// outside the screen (it is then hidden but kept, so ROW()/COL() report it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_cell.h"
#include "console/type_ahead.h"

namespace rankfreq::console {

class ConsoleDriver;

// Cursor styles.
inline constexpr int kCursorHidden = 0;
inline constexpr int kCursorNormal = 1;
inline constexpr int kCursorInsert = 2;
inline constexpr int kCursorSpecial1 = 3;
inline constexpr int kCursorSpecial2 = 4;

// Colour table entries.
inline constexpr int kColorStandard = 0;
inline constexpr int kColorEnhanced = 1;
inline constexpr int kColorBorder = 2;
inline constexpr int kColorBackground = 3;
inline constexpr int kColorUnselected = 4;

// A copy of a rectangle of cells made by SaveRect.
struct SavedRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<ScreenCell> cells;  // row-major, (bottom-top+1) x (right-left+1)
};

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // --- binding -------------------------------------------------------------
  // Takes the driver, sizes the screen to it, marks every cell for redraw
  // (the device's earlier content is unknown), applies the given colour
  // string and cursor style 1 and flushes.
  void bind(std::unique_ptr<ConsoleDriver> driver, std::string_view colorString);
  // Refreshes (even inside a display batch) and gives the device back.
  void release();
  ConsoleDriver* driver() const { return driver_.get(); }
  // Whether the bound device can show a full screen (the alert box needs it).
  bool canShowFullScreen() const;

  // --- geometry and cells ----------------------------------------------------
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int maxRow() const { return rows_ - 1; }
  int maxCol() const { return cols_ - 1; }
  // Keeps what still fits, fills the rest with the clear character in
  // clearColor, marks every cell for redraw, pulls the cursor back on screen.
  void resize(int rows, int cols);
  const ScreenCell& cell(int row, int col) const;
  // The characters of columns [col, col+length) of a row (for checks).
  std::string text(int row, int col = 0, int length = -1) const;

  // --- output ----------------------------------------------------------------
  void WriteCon(std::string_view text);
  void Write(std::string_view text);
  void WriteAt(int row, int col, std::string_view text);
  // color -1: the current colour.  The cursor does not move.
  void PutText(int row, int col, std::string_view text, int color = -1);
  void ScrollRegion(int top, int left, int bottom, int right, int color, std::uint16_t fillChar, int vertical,
                    int horizontal);
  void DrawBox(int top, int left, int bottom, int right, std::string_view frame, int color);
  SavedRect SaveRect(int top, int left, int bottom, int right) const;
  void RestRect(int top, int left, int bottom, int right, const SavedRect& copy);
  void Bell();
  // Flushes the screen and writes the bytes unchanged to the error output.
  // The device keeps that text and its cursor where the text left it until
  // the program changes the screen or moves its cursor.
  void WriteErr(std::string_view text);
  // The error output: 2 (standard error) unless start-up chose 1.
  void setErrorOutputHandle(int fd) { errorFd_ = fd; }
  int errorOutputHandle() const { return errorFd_; }

  // --- cursor ----------------------------------------------------------------
  void SetPos(int row, int col);
  void GetPos(int& row, int& col) const {
    row = cursorRow_;
    col = cursorCol_;
  }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  // Stores 0..4; anything else is stored as 1.
  void SetCursorStyle(int style);
  int GetCursorStyle() const { return cursorStyle_; }

  // --- colours ---------------------------------------------------------------
  void SetColorStr(std::string_view colorString);
  std::string GetColorStr() const;
  // The colour of plain output: entry colorIndex of the table, or clearColor
  // when the table is empty.
  int currentColor() const;
  int colorEntry(int index) const;
  int colorCount() const { return static_cast<int>(colors_.size()); }
  void setColorIndex(int index) { colorIndex_ = index; }
  // The raw table, for saving and restoring it around a one-off colour.
  const std::vector<int>& colorTable() const { return colors_; }
  void setColorTable(std::vector<int> table, int index) {
    colors_ = std::move(table);
    colorIndex_ = index;
  }
  int colorIndex() const { return colorIndex_; }
  std::uint16_t clearChar() const { return clearChar_; }
  std::uint8_t clearColor() const { return clearColor_; }

  // --- display batches -------------------------------------------------------
  void DispBegin() { ++dispCount_; }
  void DispEnd();
  // Refreshes the device when no batch is open.
  void FlushScreen();

  // --- keys ------------------------------------------------------------------
  TypeAheadBuffer& typeAhead() { return typeAhead_; }

 private:
  void refresh();
  bool rowDiffers(int row) const;
  void putCell(int row, int col, std::uint16_t ch, int color, std::uint8_t attr);
  void markAllForRedraw();
  ScreenCell& at(int row, int col) { return cells_[row * cols_ + col]; }

  int rows_ = 24, cols_ = 80;
  std::vector<ScreenCell> cells_, shown_;
  std::vector<bool> lineDirty_;
  bool anyDirty_ = false;
  int cursorRow_ = 0, cursorCol_ = 0;
  int cursorStyle_ = kCursorNormal;
  std::vector<int> colors_;
  int colorIndex_ = 0;
  std::uint16_t clearChar_ = ' ';
  std::uint8_t clearColor_ = 0x07;
  int dispCount_ = 0;
  int errorFd_ = 2;
  // Text that did not come from the cells went to the device (error output
  // on the same terminal); the device can't be read back, so the first real
  // change after it repaints the whole screen.
  bool foreignOutput_ = false;
  std::unique_ptr<ConsoleDriver> driver_;
  TypeAheadBuffer typeAhead_;
};

// The one terminal of the process.
Terminal& terminal();

}  // namespace rankfreq::console
