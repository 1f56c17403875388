/*
 * Keeps the screen in memory and sends only differences to the driver. Drawing calls change cells_
 * through putCell, which marks the row dirty, and then call FlushScreen; unless a display batch is
 * open, refresh compares the dirty rows with shown_, the copy of what was last sent, and writes
 * the changed stretch of each. The cursor follows at the end of every refresh. Without a bound
 * driver the buffer works the same and nothing is sent.
 */
#include "console/terminal.h"

#include <algorithm>

#include "console/colors.h"
#include "console/console_driver.h"
#include "runtime/error_output.h"

namespace rankfreq::console {

namespace {

// Upper limit of the text WriteCon gathers before showing it. On a screen narrower than this, the
// end of the row comes first.
constexpr std::size_t kBatchBytes = 512;

}  // namespace

Terminal::Terminal() {
  cells_.assign(static_cast<std::size_t>(rows_ * cols_), ScreenCell{clearChar_, clearColor_, 0});
  shown_ = cells_;
  lineDirty_.assign(static_cast<std::size_t>(rows_), false);
  applyColorString(colors_, "");
}

Terminal::~Terminal() { release(); }

// The driver must not be null, as its size is read at once. Content that fits the new size is kept
// and sent in full by the final flush, or later if a batch is open.
void Terminal::bind(std::unique_ptr<ConsoleDriver> driver, std::string_view colorString) {
  driver_ = std::move(driver);
  resize(driver_->rows(), driver_->cols());
  markAllForRedraw();
  SetColorStr(colorString);
  cursorStyle_ = kCursorNormal;
  FlushScreen();
}

void Terminal::release() {
  if (!driver_) return;
  // The batch count is set to 0 for one refresh, so that output held back by an open batch still
  // reaches the driver before it goes.
  const int batches = dispCount_;
  dispCount_ = 0;
  refresh();
  dispCount_ = batches;
  driver_->release();
  driver_.reset();
}

bool Terminal::canShowFullScreen() const { return driver_ && driver_->fullScreen(); }

void Terminal::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  // The old cells are copied while rows_ and cols_ still hold the old size, because at() depends
  // on them. A smaller screen keeps the top left part.
  std::vector<ScreenCell> cells(static_cast<std::size_t>(rows * cols), ScreenCell{clearChar_, clearColor_, 0});
  for (int r = 0; r < std::min(rows, rows_); ++r) {
    for (int c = 0; c < std::min(cols, cols_); ++c) {
      cells[static_cast<std::size_t>(r * cols + c)] = at(r, c);
    }
  }
  rows_ = rows;
  cols_ = cols;
  cells_ = std::move(cells);
  shown_ = cells_;
  lineDirty_.assign(static_cast<std::size_t>(rows_), false);
  markAllForRedraw();
  cursorRow_ = std::min(cursorRow_, maxRow());
  cursorCol_ = std::min(cursorCol_, maxCol());
}

void Terminal::markAllForRedraw() {
  // The flag is set only in shown_, so each cell now differs from its counterpart in cells_. When
  // refresh copies the cell over, the flag disappears again.
  for (ScreenCell& s : shown_) s.attr |= kAttrRedraw;
  std::fill(lineDirty_.begin(), lineDirty_.end(), true);
  anyDirty_ = true;
}

const ScreenCell& Terminal::cell(int row, int col) const { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }

std::string Terminal::text(int row, int col, int length) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  // A negative length means up to the right edge. A start left of the screen loses its hidden
  // part: column -2 with length 5 gives columns 0 to 2.
  const int end = length < 0 ? cols_ : std::min(cols_, col + length);
  for (int c = std::max(col, 0); c < end; ++c) s += static_cast<char>(cell(row, c).ch);
  return s;
}

// Does no bounds check; callers clip first. The row is marked even if the cell stays the same, and
// refresh sorts that out by comparing.
void Terminal::putCell(int row, int col, std::uint16_t ch, int color, std::uint8_t attr) {
  at(row, col) = ScreenCell{ch, static_cast<std::uint8_t>(color & 0xFF), attr};
  lineDirty_[static_cast<std::size_t>(row)] = true;
  anyDirty_ = true;
}

// --- output -----------------------------------------------------------------

void Terminal::WriteCon(std::string_view text) {
  if (driver_) driver_->consoleText(text);
  const int maxR = maxRow();
  const int maxC = maxCol();
  // SetPos accepts any position and WriteAt can leave the cursor past the right edge, so it is
  // brought back before text flows from it.
  if (cursorRow_ > maxR || cursorCol_ > maxC) {
    SetPos(std::min(cursorRow_, maxR), std::min(cursorCol_, maxC));
  }
  int row = cursorRow_;
  int col = cursorCol_;
  std::string pending;
  bool bell = false;

  // While text gathers, cursorRow_ and cursorCol_ stay at the start of `pending`, and row and col
  // run ahead to where output continues. Write needs the first pair; SetPos then installs the
  // second. On 25 rows, row 25 scrolls the screen up by 1 and becomes 24.
  auto endBatch = [&] {
    if (!pending.empty()) Write(pending);
    pending.clear();
    if (row > maxR) {
      ScrollRegion(0, 0, maxR, maxC, currentColor(), clearChar_, row - maxR, 0);
      row = maxR;
      col = 0;
    }
    SetPos(row, col);
    if (bell) Bell();
    bell = false;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case 7: bell = true; break;
      case 8: {
        bool moved = false;
        if (col > 0) {
          --col;
          moved = true;
        } else if (col == 0 && row > 0) {
          col = maxC;
          --row;
          moved = true;
        }
        if (moved) {
          // Destructive backspace: the character stepped over becomes a blank.
          if (!pending.empty()) {
            // The character stepped over is still waiting in `pending`, so it is blanked there.
            // Otherwise it is already on the screen, and the cursor moves back so that the single
            // blank lands on it.
            pending.back() = ' ';
          } else {
            cursorRow_ = row;
            cursorCol_ = col;
            pending = " ";
          }
        }
        break;
      }
      case 10:
        col = 0;
        if (row >= 0) ++row;
        break;
      case 13:
        col = 0;
        // CR LF is taken as a pair, so the batch ends once for both.
        if (i + 1 < text.size() && text[i + 1] == 10) {
          ++i;
          if (row >= 0) ++row;
        }
        break;
      default:
        pending += c;
        // Filling the last column wraps at once: on 80 columns, a character at 79 leads to column
        // 0 of the next row. Short of that, `continue` skips endBatch and keeps gathering.
        if (++col > maxC) {
          col = 0;
          ++row;
        } else if (pending.size() < kBatchBytes) {
          continue;
        }
        break;
    }
    endBatch();
  }
  if (!pending.empty()) endBatch();
}

void Terminal::Write(std::string_view text) { WriteAt(cursorRow_, cursorCol_, text); }

void Terminal::WriteAt(int row, int col, std::string_view text) {
  // Text is cut at the right edge but the cursor advances by its full length. Five characters at
  // column 78 of 80 show two and leave the cursor at 83, where refresh hides it.
  const int n = std::min<long>(static_cast<long>(text.size()), static_cast<long>(maxCol()) - col + 1);
  const int color = currentColor();
  for (int i = 0; i < n; ++i) {
    if (row < 0 || row >= rows_ || col + i < 0 || col + i >= cols_) break;
    putCell(row, col + i, static_cast<unsigned char>(text[static_cast<std::size_t>(i)]), color, 0);
  }
  cursorRow_ = row;
  cursorCol_ = col + static_cast<int>(text.size());
  FlushScreen();
}

// Unlike WriteAt, this leaves the cursor alone, so a status text can be drawn in the middle of an
// edit.
void Terminal::PutText(int row, int col, std::string_view text, int color) {
  if (color == -1) color = currentColor();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (row < 0 || row >= rows_ || c < 0 || c >= cols_) break;
    putCell(row, c, static_cast<unsigned char>(text[i]), color, 0);
  }
  FlushScreen();
}

void Terminal::ScrollRegion(int top, int left, int bottom, int right, int color, std::uint16_t fillChar, int vertical,
                            int horizontal) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, maxRow());
  right = std::min(right, maxCol());
  if (bottom < top || right < left) return;
  const int height = bottom - top + 1;
  const int width = right - left + 1;
  // Work from a copy so the direction of the move does not matter.
  std::vector<ScreenCell> region;
  region.reserve(static_cast<std::size_t>(height * width));
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) region.push_back(at(r, c));
  }
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // Each cell takes its content from (r + vertical, c + horizontal), so positive amounts move
      // the text up and left. With vertical 1 the bottom row has no source and is filled; with
      // both amounts 0 every cell is filled, which clears the region.
      const long sr = static_cast<long>(r) + vertical;
      const long sc = static_cast<long>(c) + horizontal;
      if ((vertical != 0 || horizontal != 0) && sr >= top && sr <= bottom && sc >= left && sc <= right) {
        const ScreenCell& s = region[static_cast<std::size_t>((sr - top) * width + (sc - left))];
        putCell(r, c, s.ch, s.color, s.attr);
      } else {
        putCell(r, c, fillChar, color, 0);
      }
    }
  }
  FlushScreen();
}

void Terminal::DrawBox(int top, int left, int bottom, int right, std::string_view frame, int color) {
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  if (bottom < 0 || right < 0 || top > maxRow() || left > maxCol()) return;
  std::uint16_t f[8];
  bool hasFill = false;
  std::uint16_t fill = clearChar_;
  if (frame.empty()) {
    std::fill(std::begin(f), std::end(f), clearChar_);
  } else {
    // Frame characters run clockwise from the top left corner: 0 corner, 1 top, 2 corner, 3 right,
    // 4 corner, 5 bottom, 6 corner, 7 left. A short frame repeats its last character, so "*" draws
    // every side with it. Only a ninth character overwrites the interior.
    for (std::size_t i = 0; i < 8; ++i) {
      f[i] = static_cast<unsigned char>(frame[std::min(i, frame.size() - 1)]);
    }
    if (frame.size() >= 9) {
      hasFill = true;
      fill = static_cast<unsigned char>(frame[8]);
    }
  }
  auto put = [&](int r, int c, std::uint16_t ch, std::uint8_t attr) {
    if (r >= 0 && r < rows_ && c >= 0 && c < cols_) putCell(r, c, ch, color, attr);
  };
  if (top == bottom) {
    for (int c = left; c <= right; ++c) put(top, c, f[1], kAttrLineDraw);
  } else if (left == right) {
    for (int r = top; r <= bottom; ++r) put(r, left, f[3], kAttrLineDraw);
  } else {
    put(top, left, f[0], kAttrLineDraw);
    put(top, right, f[2], kAttrLineDraw);
    put(bottom, right, f[4], kAttrLineDraw);
    put(bottom, left, f[6], kAttrLineDraw);
    for (int c = left + 1; c < right; ++c) {
      put(top, c, f[1], kAttrLineDraw);
      put(bottom, c, f[5], kAttrLineDraw);
    }
    for (int r = top + 1; r < bottom; ++r) {
      put(r, right, f[3], kAttrLineDraw);
      put(r, left, f[7], kAttrLineDraw);
      if (hasFill) {
        for (int c = left + 1; c < right; ++c) put(r, c, fill, 0);
      }
    }
  }
  FlushScreen();
}

SavedRect Terminal::SaveRect(int top, int left, int bottom, int right) const {
  SavedRect copy{top, left, bottom, right, {}};
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // Cells off the screen are stored as blanks, so the copy has no gaps and RestRect can
      // compute its indexes.
      const bool inside = r >= 0 && r < rows_ && c >= 0 && c < cols_;
      copy.cells.push_back(inside ? cell(r, c) : ScreenCell{clearChar_, clearColor_, 0});
    }
  }
  return copy;
}

void Terminal::RestRect(int top, int left, int bottom, int right, const SavedRect& copy) {
  const int width = copy.right - copy.left + 1;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // The index uses the width of the copy, not of the target: with width 10, the cell 2 rows
      // down and 3 to the right is number 23. Target cells beyond the copy stay as they are.
      const long i = static_cast<long>(r - top) * width + (c - left);
      if (c - left >= width || i >= static_cast<long>(copy.cells.size())) continue;
      if (r < 0 || r >= rows_ || c < 0 || c >= cols_) continue;
      const ScreenCell& s = copy.cells[static_cast<std::size_t>(i)];
      putCell(r, c, s.ch, s.color, s.attr);
    }
  }
  FlushScreen();
}

void Terminal::Bell() {
  if (driver_) driver_->bell();
}

void Terminal::WriteErr(std::string_view text) {
  // Screen output is sent first, even inside a batch, so that the error text appears after what
  // the program had already written.
  const int batches = dispCount_;
  dispCount_ = 0;
  refresh();
  dispCount_ = batches;
  runtime::writeAll(errorFd_, text);
  if (driver_) {
    driver_->foreignOutput();
    foreignOutput_ = true;
  }
}

// --- cursor -----------------------------------------------------------------

void Terminal::SetPos(int row, int col) {
  cursorRow_ = row;
  cursorCol_ = col;
  FlushScreen();
}

void Terminal::SetCursorStyle(int style) {
  cursorStyle_ = (style >= 0 && style <= 4) ? style : kCursorNormal;
  FlushScreen();
}

// --- colours ----------------------------------------------------------------

void Terminal::SetColorStr(std::string_view colorString) {
  applyColorString(colors_, colorString);
  colorIndex_ = 0;
}

std::string Terminal::GetColorStr() const { return colorTableToString(colors_); }

int Terminal::currentColor() const {
  if (colors_.empty()) return clearColor_;
  const int i = std::clamp(colorIndex_, 0, colorCount() - 1);
  return colors_[static_cast<std::size_t>(i)] & 0xFF;
}

int Terminal::colorEntry(int index) const {
  if (index < 0 || index >= colorCount()) return clearColor_;
  return colors_[static_cast<std::size_t>(index)];
}

void Terminal::DispEnd() {
  // Only the end of the outermost batch flushes, and a call without an open batch does nothing.
  if (dispCount_ > 0 && --dispCount_ == 0) FlushScreen();
}

void Terminal::FlushScreen() {
  if (dispCount_ == 0) refresh();
}

bool Terminal::rowDiffers(int row) const {
  const auto begin = static_cast<long>(row) * cols_;
  return !std::equal(cells_.begin() + begin, cells_.begin() + begin + cols_, shown_.begin() + begin);
}

void Terminal::refresh() {
  // After foreign output the physical screen no longer matches shown_. The full redraw waits for a
  // row that really changes, so until then the foreign text stays visible.
  if (foreignOutput_ && anyDirty_) {
    for (int r = 0; r < rows_; ++r) {
      if (lineDirty_[static_cast<std::size_t>(r)] && rowDiffers(r)) {
        markAllForRedraw();
        foreignOutput_ = false;
        break;
      }
    }
  }
  if (anyDirty_) {
    for (int r = 0; r < rows_; ++r) {
      if (!lineDirty_[static_cast<std::size_t>(r)]) continue;
      lineDirty_[static_cast<std::size_t>(r)] = false;
      if (!rowDiffers(r)) continue;
      const std::size_t base = static_cast<std::size_t>(r * cols_);
      int first = -1, last = -1;
      // One stretch per row is sent: changes at columns 5 and 9 send 5 to 9, unchanged cells
      // between them included.
      for (int c = 0; c < cols_; ++c) {
        if (cells_[base + static_cast<std::size_t>(c)] != shown_[base + static_cast<std::size_t>(c)]) {
          if (first < 0) first = c;
          last = c;
        }
      }
      if (first < 0) continue;
      std::copy(cells_.begin() + static_cast<long>(base) + first, cells_.begin() + static_cast<long>(base) + last + 1,
                shown_.begin() + static_cast<long>(base) + first);
      if (driver_) {
        driver_->writeCells(r, first,
                            std::span<const ScreenCell>(&cells_[base + static_cast<std::size_t>(first)],
                                                        static_cast<std::size_t>(last - first + 1)));
      }
    }
    anyDirty_ = false;
  }
  if (driver_) {
    // A cursor off the screen is kept as set but shown hidden.
    const bool inside = cursorRow_ >= 0 && cursorRow_ < rows_ && cursorCol_ >= 0 && cursorCol_ < cols_;
    driver_->setCursor(cursorRow_, cursorCol_, inside ? cursorStyle_ : kCursorHidden);
  }
}

Terminal& terminal() {
  static Terminal instance;
  return instance;
}

}  // namespace rankfreq::console
