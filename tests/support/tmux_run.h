// A program in a real terminal emulator: its own tmux server (a socket per
// run, no user configuration), an 80 x 25 pane, and the screen it shows read
// back cell by cell (characters and colour bytes).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace testsupport {

// One screen cell: the character (a Unicode code point) and the colour byte
// (bits 0..2 foreground blue/green/red, 3 intensity, 4..6 background, 7 blink).
struct Cell {
  char32_t ch = U' ';
  int color = 0x07;
};

struct Screen {
  int rows = 0, cols = 0;
  std::vector<std::vector<Cell>> cells;
  int cursorRow = 0, cursorCol = 0;
  bool cursorVisible = false;
  // A whole row, one byte per cell (code points above 127 as '?'), so column
  // arithmetic on the text matches the screen.
  std::string text(int row) const;
  // `length` cells of a row from `col`, as UTF-8.
  std::string text(int row, int col, int length) const;
  bool contains(const std::string& needle) const;
};

// Parses `capture-pane -p -e -N` output into cells.
Screen parseCapture(const std::string& capture, int rows, int cols);

class TmuxRun {
 public:
  // Runs the shell command line `command` in `dir`; standard error goes to
  // err.txt and the exit code to exit.txt there; the pane stays after the
  // program ends (until this object goes or the test process ends).
  TmuxRun(const ScratchDir& dir, const std::string& command);
  // The same in a scratch directory of its own.
  explicit TmuxRun(const std::string& command);
  ~TmuxRun();
  TmuxRun(const TmuxRun&) = delete;
  TmuxRun& operator=(const TmuxRun&) = delete;

  // Keys by tmux name ("Enter", "M-c", "BTab"...) or literal text with literal = true.
  void send(const std::string& keys, bool literal = false);
  Screen screen() const;
  // Waits until the condition holds; false when it never does (the limit is
  // generous: it only bounds a failing test on a loaded machine).
  bool waitFor(const std::function<bool(const Screen&)>& condition) const;
  bool waitForText(const std::string& text) const;
  // Waits for the program to end; its exit code, or -1 when it has not
  // ended within `limit`.
  int waitForExit(std::chrono::seconds limit = std::chrono::seconds(60)) const;
  std::string errorOutput() const;
  // After the program ended: the terminal modes are those it found.
  bool terminalGivenBack() const;
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  void start(const std::string& command);
  std::string tmux(const std::string& args) const;
  std::optional<ScratchDir> own_;
  std::string dir_;
  std::string socket_;
  std::string socketPath_;
};

}  // namespace testsupport
