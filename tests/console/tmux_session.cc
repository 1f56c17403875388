/*
 * Drives the fixture through the tmux command line and turns what tmux shows into cells. The
 * constructor starts a shell in a detached pane; send types into it, screen parses a captured
 * picture, and the wait functions poll until a condition holds or time runs out. Results of the
 * program itself come back through files in the scratch directory, which the pane's shell writes.
 * terminalGivenBack and errorOutput are therefore meant to be asked after waitForExit.
 */
#include "tmux_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef CONSOLE_FIXTURE
#define CONSOLE_FIXTURE ""
#endif

namespace rankfreq::console::testing {

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  ::pclose(p);
  return out;
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Colour byte part (blue 1, green 2, red 4) from an ANSI colour number.
int colorBits(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

// Changes color in place, so it builds on what earlier sequences set; numbers not listed are
// skipped. From 0x07, 93;44 gives first 0x0E, then 0x1E.
void applySgr(const std::string& params, int& color) {
  std::stringstream in(params.empty() ? "0" : params);
  std::string item;
  while (std::getline(in, item, ';')) {
    const int n = item.empty() ? 0 : std::atoi(item.c_str());
    if (n == 0) color = 0x07;
    else if (n >= 30 && n <= 37) color = (color & 0xF0) | colorBits(n - 30);
    else if (n >= 90 && n <= 97) color = (color & 0xF0) | 8 | colorBits(n - 90);
    else if (n == 39) color = (color & 0xF0) | 0x07;
    else if (n >= 40 && n <= 47) color = (color & 0x0F) | colorBits(n - 40) << 4;
    else if (n >= 100 && n <= 107) color = (color & 0x0F) | 0x80 | colorBits(n - 100) << 4;
    else if (n == 49) color = color & 0x0F;
  }
}

}  // namespace

std::string fixturePath() { return CONSOLE_FIXTURE; }

bool haveTmux() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes length cells, not bytes, and stops early at the row's end; a row outside the screen gives
// an empty string.
std::string PaneScreen::text(int row, int col, int length) const {
  std::string s;
  if (row < 0 || row >= static_cast<int>(cells.size())) return s;
  const auto& r = cells[static_cast<std::size_t>(row)];
  for (int c = col; c < col + length && c < static_cast<int>(r.size()); ++c) {
    const char32_t ch = r[static_cast<std::size_t>(c)].ch;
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
  return s;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool PaneScreen::contains(const std::string& needle) const {
  for (int r = 0; r < static_cast<int>(cells.size()); ++r)
    if (text(r).find(needle) != std::string::npos) return true;
  return false;
}

TmuxSession::TmuxSession(const std::string& scenario) {
  char dir[] = "/tmp/rankfreq-console-XXXXXX";
  dir_ = ::mkdtemp(dir) ? dir : "/tmp";
  socket_ = "rfcon-" + std::to_string(::getpid()) + "-" + dir_.substr(dir_.size() - 6);
  // exit.txt appears last and by renaming, so whoever sees it finds the code whole and after.txt
  // already written.
  const std::string script = "cd " + quote(dir_) + "; stty -g > before.txt; " + quote(fixturePath()) + " " +
                             scenario + " 2> err.txt; echo $? > exit.tmp; stty -g > after.txt; " +
                             "mv exit.tmp exit.txt; exec sleep 600";
  // Quoted twice, once for the shell that popen starts and once for the shell in which tmux runs
  // the command.
  tmux("new-session -d -x 80 -y 25 " + quote("sh -c " + quote(script)));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::system(("rm -rf " + quote(dir_)).c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
  return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::send(const std::string& keys, bool literal) {
  tmux("send-keys -t 0 " + std::string(literal ? "-l " : "") + quote(keys));
}

PaneScreen TmuxSession::screen() const {
  PaneScreen s;
  const std::string capture = tmux("capture-pane -t 0 -p -e -N");
  int color = 0x07;
  std::vector<PaneCell> row;
  for (std::size_t i = 0; i < capture.size();) {
    const auto b = static_cast<unsigned char>(capture[i]);
    if (b == '\n') {
      s.cells.push_back(row);
      row.clear();
      ++i;
    } else if (b == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A sequence ends at its first byte from 0x40 to 0x7E. One ending in m sets colours; others
      // are stepped over.
      std::size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') applySgr(capture.substr(i + 2, end - i - 2), color);
      i = end + 1;
    } else {
      std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The mask keeps the payload bits of the lead byte: é is C3 A9, so 0xC3 & 0x1F is 3, and 3
      // << 6 with 0x29 gives 0xE9.
      char32_t ch = len == 1 ? b : (b & (0x3F >> (len - 1)));
      for (std::size_t k = 1; k < len && i + k < capture.size(); ++k)
        ch = (ch << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3F);
      row.push_back({ch, color});
      i += len;
    }
  }
  if (!row.empty()) s.cells.push_back(row);
  // Callers index cells directly, so a short or empty capture is filled up with default cells to
  // 25 x 80.
  s.cells.resize(25);
  for (auto& r : s.cells) r.resize(80);
  std::stringstream cursor(tmux("display -p -t 0 '#{cursor_y} #{cursor_x} #{cursor_flag}'"));
  int visible = 0;
  cursor >> s.cursorRow >> s.cursorCol >> visible;
  s.cursorVisible = visible != 0;
  return s;
}

bool TmuxSession::waitFor(const std::function<bool(const PaneScreen&)>& condition) const {
  // 400 rounds with 25 ms pauses are at least ten seconds, plus the time of the captures.
  for (int i = 0; i < 400; ++i) {
    if (condition(screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool TmuxSession::waitForText(const std::string& text) const {
  return waitFor([&](const PaneScreen& s) { return s.contains(text); });
}

int TmuxSession::waitForExit() const {
  struct stat st{};
  for (int i = 0; i < 400; ++i) {
    if (::stat(file("exit.txt").c_str(), &st) == 0) return std::atoi(readFile(file("exit.txt")).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

bool TmuxSession::terminalGivenBack() const {
  const std::string before = readFile(file("before.txt"));
  // An empty before.txt must not count: two missing files would otherwise compare as equal.
  return !before.empty() && before == readFile(file("after.txt"));
}

}  // namespace rankfreq::console::testing
