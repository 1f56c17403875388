/*
 * Runs a program in a detached tmux session and lets a test type keys, read the screen and wait
 * for results. Each run has its own tmux server, and a small shell script around the program
 * leaves its exit code, error output and terminal modes as files in the run's directory. Screens
 * come from tmux as text with colour sequences, which parseCapture turns into a grid of characters
 * and colour bytes. Waiting is done by polling, either fresh captures or the exit file.
 */
#include "support/tmux_run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// ANSI colour index (bit 0 red, 1 green, 2 blue) to the colour byte's order
// (bit 0 blue, 1 green, 2 red).
int fromAnsi(int index) { return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2); }

// Writes one to three bytes: U+2500 becomes E2 94 80.
void appendUtf8(std::string& s, char32_t ch) {
  if (ch < 0x80) {
    s += static_cast<char>(ch);
  } else if (ch < 0x800) {
    s += static_cast<char>(0xC0 | (ch >> 6));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (ch >> 12));
    s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

std::string Screen::text(int row) const {
  std::string s;
  if (row < 0 || row >= rows) return s;
  // Each cell gives exactly one character, so a position in the result is also the column;
  // anything outside ASCII shows as a question mark.
  for (const Cell& c : cells[static_cast<size_t>(row)]) s += c.ch < 128 ? static_cast<char>(c.ch) : '?';
  return s;
}

std::string Screen::text(int row, int col, int length) const {
  std::string s;
  if (row < 0 || row >= rows) return s;
  // `length` counts cells, not bytes, and the range is cut at the right edge.
  for (int c = col; c < col + length && c < cols; ++c)
    appendUtf8(s, cells[static_cast<size_t>(row)][static_cast<size_t>(c)].ch);
  return s;
}

bool Screen::contains(const std::string& needle) const {
  for (int r = 0; r < rows; ++r)
    if (text(r).find(needle) != std::string::npos) return true;
  return false;
}

Screen parseCapture(const std::string& capture, int rows, int cols) {
  Screen s;
  s.rows = rows;
  s.cols = cols;
  s.cells.assign(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(cols)));
  // Colours and attributes carry on across line ends until a sequence changes them, so they live
  // outside the loop.
  int fg = 7, bg = 0;
  bool bold = false, blink = false;
  int row = 0, col = 0;
  // The low four bits are the foreground and the high four the background; bold and blink set the
  // bright bit of each. Bold with ANSI foreground 3 and background 4 gives 6 + 8 = 14 and 1, so
  // 0x1E.
  auto colorByte = [&] {
    int fgBits = fromAnsi(fg & 7) | ((fg & 8) || bold ? 8 : 0);
    int bgBits = fromAnsi(bg & 7) | ((bg & 8) || blink ? 8 : 0);
    return fgBits | (bgBits << 4);
  };
  for (size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t j = i + 2;
      while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E)) ++j;
      // Only colour sequences, which end in m, have an effect; others are skipped whole.
      if (j < capture.size() && capture[j] == 'm') {
        std::vector<int> params;
        std::stringstream ps(capture.substr(i + 2, j - i - 2));
        std::string item;
        while (std::getline(ps, item, ';')) params.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        // A sequence without parameters means a reset, the same as 0.
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0) {
            fg = 7;
            bg = 0;
            bold = blink = false;
          } else if (p == 1) bold = true;
          else if (p == 22) bold = false;
          else if (p == 5) blink = true;
          else if (p == 25) blink = false;
          else if (p >= 30 && p <= 37) fg = p - 30;
          else if (p == 39) fg = 7;
          else if (p >= 40 && p <= 47) bg = p - 40;
          else if (p == 49) bg = 0;
          else if (p >= 90 && p <= 97) fg = p - 90 + 8;
          else if (p >= 100 && p <= 107) bg = p - 100 + 8;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? fg : bg) = params[k + 2] & 15;
            // Skips the 5 and the colour number, which would otherwise be read as codes of their
            // own, the 5 as blink.
            k += 2;
          }
        }
      }
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    // Decodes UTF-8: the lead byte gives the first bits and the number of bytes to follow, and
    // each of those adds six bits. E2 94 80 goes from 2 to 0x94 to 0x2500.
    char32_t cp = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    for (size_t k = 1; k <= extra && i + k < capture.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3F);
    i += 1 + extra;
    // Characters beyond the grid are dropped. Each code point advances one column, whatever its
    // display width.
    if (row < rows && col < cols) s.cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = {cp, colorByte()};
    ++col;
  }
  return s;
}

TmuxRun::TmuxRun(const ScratchDir& dir, const std::string& command) : dir_(dir.path()) { start(command); }

// dir_ is read from own_, so own_ has to be declared before dir_ in the class: members are
// initialised in declaration order.
TmuxRun::TmuxRun(const std::string& command) : own_(std::in_place, "rankfreq-tmux"), dir_(own_->path()) {
  start(command);
}

void TmuxRun::start(const std::string& command) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at the same time, and the counter separates
  // runs within one of them.
  socket_ = "rf-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // The pane records the terminal modes before and after the program, its
  // error output and exit code, then stays open so the last screen can be
  // read, but no longer than the test process lives: a test killed on its
  // timeout leaves no server behind. The script runs under sh whatever the
  // user's shell, and -f /dev/null keeps the user's tmux configuration out.
  const std::string script = "stty -g >stty-before.txt; " + command +
                             " 2>err.txt; echo $? >exit.tmp; stty -g >stty-after.txt; mv exit.tmp exit.txt; "
                             "while kill -0 " +
                             std::to_string(::getpid()) + " 2>/dev/null; do sleep 1; done";
  // The script is quoted twice, once for the inner sh -c and once for the shell that starts tmux.
  // The size of 80 by 25 has to agree with the one screen() parses.
  tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + shellQuote(dir_) + " " +
       shellQuote("exec sh -c " + shellQuote(script)));
  // Asked for while the server is up, because the destructor needs the path after the server has
  // gone.
  socketPath_ = tmux("display-message -p '#{socket_path}'");
  while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
}

TmuxRun::~TmuxRun() {
  tmux("kill-server");
  // The server leaves its socket file behind; remove it so runs do not pile up.
  std::error_code ec;
  if (!socketPath_.empty()) std::filesystem::remove(socketPath_, ec);
}

std::string TmuxRun::tmux(const std::string& args) const {
  // Error output is dropped, so a failed tmux command looks like one that printed nothing.
  return captureShell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxRun::send(const std::string& keys, bool literal) {
  // With -l the text is typed character by character; without it tmux reads key names such as
  // Enter.
  tmux(std::string("send-keys -t 0 ") + (literal ? "-l " : "") + shellQuote(keys));
}

Screen TmuxRun::screen() const {
  // -e keeps the colour sequences and -N the trailing spaces, whose background may matter.
  Screen s = parseCapture(tmux("capture-pane -p -e -N -t 0"), 25, 80);
  // The cursor is a second query, so a program still drawing may have moved it since the capture.
  std::istringstream cursor(tmux("display-message -p -t 0 '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
  int flag = 0;
  cursor >> s.cursorCol >> s.cursorRow >> flag;
  s.cursorVisible = flag != 0;
  return s;
}

bool TmuxRun::waitFor(const std::function<bool(const Screen&)>& condition) const {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition(screen())) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

bool TmuxRun::waitForText(const std::string& text) const {
  return waitFor([&](const Screen& s) { return s.contains(text); });
}

int TmuxRun::waitForExit(std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string path = file("exit.txt");
  while (std::chrono::steady_clock::now() < deadline) {
    // The script renames exit.tmp to exit.txt as its last step after the program ends, so once
    // this file exists the code, error output and later terminal modes are complete.
    if (fileExists(path)) return std::atoi(readFile(path).c_str());
    std::this_thread::sleep_for(kPollInterval);
  }
  return -1;
}

std::string TmuxRun::errorOutput() const { return readFile(file("err.txt")); }

bool TmuxRun::terminalGivenBack() const {
  const std::string before = readFile(file("stty-before.txt"));
  // Meaningful only after waitForExit has seen the program end. An empty first record counts as
  // failure, so two missing files do not pass as equal.
  return !before.empty() && before == readFile(file("stty-after.txt"));
}

}  // namespace testsupport
