// Runs the console fixture in a real terminal emulator: its own tmux server
// (a socket per run, so tests run side by side), an 80 x 25 pane, a scratch
// directory.  The pane's shell records the terminal settings before and
// after the program, its exit code and its error output, and stays open so
// the final screen can be read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rankfreq::console::testing {

struct PaneCell {
  char32_t ch = U' ';
  int color = 0x07;  // colour byte: blue 1, green 2, red 4, intensity 8; background << 4
};

struct PaneScreen {
  std::vector<std::vector<PaneCell>> cells;  // 25 rows of 80
  int cursorRow = -1, cursorCol = -1;
  bool cursorVisible = false;
  std::string text(int row, int col = 0, int length = 80) const;  // non-ASCII as UTF-8
  bool contains(const std::string& needle) const;
};

std::string fixturePath();
bool haveTmux();
std::string readFile(const std::string& path);

class TmuxSession {
 public:
  explicit TmuxSession(const std::string& scenario);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("Enter", "M-c", "BTab") or, with literal, text.
  void send(const std::string& keys, bool literal = false);
  PaneScreen screen() const;
  // Waits (generously) until the condition holds; false if it never does.
  bool waitFor(const std::function<bool(const PaneScreen&)>& condition) const;
  bool waitForText(const std::string& text) const;
  // The exit code once the program has ended; -1 if it never does.
  int waitForExit() const;
  std::string errorOutput() const { return readFile(file("err.txt")); }
  // Whether the terminal settings after the program equal those before.
  bool terminalGivenBack() const;
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string tmux(const std::string& args) const;
  std::string socket_;
  std::string dir_;
};

}  // namespace rankfreq::console::testing
