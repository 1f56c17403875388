// Support for end-to-end runs of the real rankfreq binary: scratch
// directories, small DBF fixtures, a tmux terminal the program runs in, and the
// screen it shows (characters and colour bytes, cell by cell).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The program and the tools directory: the environment variables RANKFREQ_BIN
// and RANKFREQ_TOOLS when set, else the paths of this build.
std::string rankfreqBinary();
std::string toolsDirectory();
bool haveTmux();

// A fresh directory, removed with its files at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Single-quotes a text for the shell.
std::string shellQuote(const std::string& text);
// Runs a shell command; returns its exit status.
int runShell(const std::string& command);

// A DBF field and a whole table, written the way the format lays them out.
struct DbfField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};
std::string dbfBytes(const std::vector<DbfField>& fields, const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& deleted = {});
// The seven-reference sample (CR, RPY): seven citations of three references in all.
const std::vector<std::vector<std::string>>& sevenReferenceRows();
// The rows of a DBF file as field texts (no deletion flag); empty on a bad file.
std::vector<std::vector<std::string>> dbfRows(const std::string& bytes);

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
  // The characters of a row (code points above 127 as '?').
  std::string text(int row) const;
  bool contains(const std::string& needle) const;
};

// Parses `capture-pane -p -e -N` output into cells.
Screen parseCapture(const std::string& capture, int rows, int cols);

// A program running in its own tmux server (own socket), 80 x 25.
class TmuxRun {
 public:
  // Runs `arguments` of rankfreq in `dir`; standard error goes to err.txt and
  // the exit code to exit.txt there; the pane stays after the program ends.
  TmuxRun(const ScratchDir& dir, const std::string& arguments = "");
  ~TmuxRun();
  TmuxRun(const TmuxRun&) = delete;
  TmuxRun& operator=(const TmuxRun&) = delete;

  // Keys by tmux name ("Enter", "M-c", "BTab"...) or literal text with literal = true.
  void send(const std::string& keys, bool literal = false);
  Screen screen() const;
  // Waits until the condition holds; false when it never does (generous limit).
  bool waitFor(const std::function<bool(const Screen&)>& condition) const;
  bool waitForText(const std::string& text) const;
  // Waits for the program to end; its exit code, or -1 when it never ends.
  int waitForExit() const;
  std::string errorOutput() const;
  // After the program ended: the terminal modes are those it found.
  bool terminalModesRestored() const;

 private:
  std::string tmux(const std::string& args) const;
  std::string socket_;
  std::string socketPath_;
  std::string dir_;
};

}  // namespace e2e
