/*
 * Runs a program inside a private tmux server, turns what the terminal shows into comparable
 * cells, and builds and reads small DBF tables. TmuxRun starts the program through a shell script
 * that leaves error output, exit code and terminal modes as files in the scratch directory; later
 * calls read those files or ask tmux for the screen. tmux is driven through the shell, so paths
 * and literal keys are quoted first. Waits poll up to a fixed limit. The exit code file appears
 * last, so error output and terminal modes are read after waitForExit.
 */
#include "harness.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// Long enough for any run on a loaded machine; waits end as soon as the
// condition holds, so this only bounds a failing test.
constexpr auto kWaitLimit = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// An environment variable, or the path the build put in when it is unset.
std::string env(const char* name, const char* built) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? v : built;
}

#ifndef RANKFREQ_E2E_BIN
#define RANKFREQ_E2E_BIN ""
#endif
#ifndef RANKFREQ_E2E_TOOLS
#define RANKFREQ_E2E_TOOLS ""
#endif

std::string captureShell(const std::string& command) {
  std::string out;
  // Only standard output comes back. The exit status is dropped, and a pipe that cannot be opened
  // gives the same empty text as a command that prints nothing.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

void putLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getLe(const std::string& in, size_t at, int bytes) {
  uint32_t v = 0;
  // Goes from the highest byte to the lowest. The cast keeps bytes from 0x80 up from being
  // sign-extended where char is signed. The caller makes sure that the bytes exist.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// ANSI colour index (bit 0 red, 1 green, 2 blue) to the colour byte's order
// (bit 0 blue, 1 green, 2 red).
int fromAnsi(int index) { return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2); }

}  // namespace

std::string rankfreqBinary() { return env("RANKFREQ_BIN", RANKFREQ_E2E_BIN); }
std::string toolsDirectory() { return env("RANKFREQ_TOOLS", RANKFREQ_E2E_TOOLS); }
bool haveTmux() { return runShell("command -v tmux >/dev/null 2>&1") == 0; }

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rankfreq-e2e-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the pattern becomes the real path. On failure the path
  // stays empty, which a caller can test and which makes the destructor remove nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as empty text; fileExists tells the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string shellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // No escape works inside single quotes, so a quote closes the text, adds an escaped quote and
    // opens it again: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

int runShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::vector<std::string>>& sevenReferenceRows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"Smith J, 1990, Nature", "1990"}, {"SMITH J, 1990, NATURE", "1990"}, {"Jones A, 1985, Science", "1985"},
      {"smith j, 1990, nature", "1991"}, {"Brown K, 1970, Cell", "1970"},   {"Jones A, 1985, Science", "1985"},
      {"Adams P, 1990, Lancet", "1990"}};
  return rows;
}

std::string dbfBytes(const std::vector<DbfField>& fields, const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& deleted) {
  // Each record starts with a one-byte deletion flag. Fields of 40 and 4 bytes give records of 1 +
  // 40 + 4 = 45 bytes and a header of 32 + 64 + 2 = 98 bytes, the last two being the 0x0D end mark
  // and a zero byte.
  int recordLength = 1;
  for (const DbfField& f : fields) recordLength += f.length;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 2;
  std::string out;
  out += static_cast<char>(0x03);
  out += static_cast<char>(126);
  out += static_cast<char>(1);
  out += static_cast<char>(1);
  putLe(out, static_cast<uint32_t>(rows.size()), 4);
  putLe(out, static_cast<uint32_t>(headerLength), 2);
  putLe(out, static_cast<uint32_t>(recordLength), 2);
  out.append(20, '\0');
  for (const DbfField& f : fields) {
    std::string name = f.name.substr(0, 10);
    name.resize(11, '\0');
    out += name;
    out += f.type;
    out.append(4, '\0');
    out += static_cast<char>(f.length & 0xFF);
    // A character field has no decimals, so this byte carries the high part of its length: 300 is
    // stored as 44 and 1. dbfRows puts the two together again.
    out += static_cast<char>(f.type == 'C' ? (f.length >> 8) : f.decimals);
    out.append(14, '\0');
  }
  out += '\x0D';
  out += '\0';
  for (size_t r = 0; r < rows.size(); ++r) {
    out += (r < deleted.size() && deleted[r]) ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string text = i < rows[r].size() ? rows[r][i] : "";
      const size_t len = static_cast<size_t>(fields[i].length);
      // Long values lose their right end and missing ones are blank, so each record keeps its
      // stated length. Text is padded on the right, other types on the left.
      text = text.substr(0, len);
      if (fields[i].type == 'C') out += text + std::string(len - text.size(), ' ');
      else out += std::string(len - text.size(), ' ') + text;
    }
  }
  out += '\x1A';
  return out;
}

std::vector<std::vector<std::string>> dbfRows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  if (bytes.size() < 32) return rows;
  const uint32_t count = getLe(bytes, 4, 4);
  const uint32_t headerLength = getLe(bytes, 8, 2);
  const uint32_t recordLength = getLe(bytes, 10, 2);
  std::vector<int> lengths;
  for (size_t at = 32; at + 32 <= headerLength && bytes[at] != '\x0D'; at += 32) {
    const int len = static_cast<unsigned char>(bytes[at + 16]);
    lengths.push_back(bytes[at + 11] == 'C' ? len + 256 * static_cast<unsigned char>(bytes[at + 17]) : len);
  }
  for (uint32_t r = 0; r < count; ++r) {
    // The added 1 steps over the deletion flag, so deleted rows are returned like the others. With
    // a 98-byte header and 45-byte records, row 1 starts at 98 + 45 + 1 = 144.
    size_t at = headerLength + static_cast<size_t>(r) * recordLength + 1;
    if (at + recordLength - 1 > bytes.size()) break;
    std::vector<std::string> row;
    for (int len : lengths) {
      row.push_back(bytes.substr(at, static_cast<size_t>(len)));
      at += static_cast<size_t>(len);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Screen::text(int row) const {
  std::string s;
  if (row < 0 || row >= rows) return s;
  // One byte per cell, so a position in the text is also a screen column.
  for (const Cell& c : cells[static_cast<size_t>(row)]) s += c.ch < 128 ? static_cast<char>(c.ch) : '?';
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
  int fg = 7, bg = 0;
  bool bold = false, blink = false;
  int row = 0, col = 0;
  auto colorByte = [&] {
    // Bold and blink supply the bright bits of foreground and background. For 1;37;41 the
    // foreground is 7 with bit 3 set, 0x0F, and ANSI red, 1, becomes 4, so the byte is 0x4F.
    int fgBits = fromAnsi(fg & 7) | ((fg & 8) || bold ? 8 : 0);
    int bgBits = fromAnsi(bg & 7) | ((bg & 8) || blink ? 8 : 0);
    return fgBits | (bgBits << 4);
  };
  for (size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      // Finds the final byte of the sequence, 0x40 to 0x7E. Only m sets colours; other sequences
      // are skipped without taking a cell.
      size_t j = i + 2;
      while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E)) ++j;
      if (j < capture.size() && capture[j] == 'm') {
        std::vector<int> params;
        std::stringstream ps(capture.substr(i + 2, j - i - 2));
        std::string item;
        while (std::getline(ps, item, ';')) params.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0) { fg = 7; bg = 0; bold = blink = false; }
          else if (p == 1) bold = true;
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
            // Steps over the 5 and the index of 38;5;n, which would otherwise be read as codes of
            // their own: the 5 would turn blink on.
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
    char32_t cp = c;
    // UTF-8: the first byte tells how many follow, each adding six bits. E2 94 80 gives 2, then
    // 0x94, then 0x2500.
    size_t extra = 0;
    if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
    for (size_t k = 1; k <= extra && i + k < capture.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3F);
    i += 1 + extra;
    if (row < rows && col < cols) s.cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = {cp, colorByte()};
    ++col;
  }
  return s;
}

TmuxRun::TmuxRun(const ScratchDir& dir, const std::string& arguments) : dir_(dir.path()) {
  static int counter = 0;
  // The process number and the counter keep parallel test processes and several runs in one
  // process on separate sockets, so kill-server ends only this run.
  socket_ = "rf-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  const std::string program = shellQuote(rankfreqBinary()) + (arguments.empty() ? "" : " " + arguments);
  // The modes are saved on both sides of the program. The exit code is written under another name
  // and renamed last, so once exit.txt exists it is complete and the other files are there. The
  // sleep keeps the pane open, so that its last screen can still be captured.
  const std::string script = "stty -g >stty-before.txt; " + program +
                             " 2>err.txt; echo $? >exit.tmp; stty -g >stty-after.txt; mv exit.tmp exit.txt; "
                             "exec sleep 100000";
  tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + shellQuote(dir_) + " " + shellQuote(script));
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
  return captureShell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxRun::send(const std::string& keys, bool literal) {
  // Literal text is quoted and typed as it stands. Key names go to the shell unquoted, so several
  // names separated by spaces are several keys.
  tmux(std::string("send-keys -t 0 ") + (literal ? "-l " : "") + (literal ? shellQuote(keys) : keys));
}

Screen TmuxRun::screen() const {
  // -e keeps the colours and -N the trailing spaces. Cells and cursor come from two calls, so a
  // program still drawing can change the screen between them; wait for a settled screen before
  // comparing.
  Screen s = parseCapture(tmux("capture-pane -p -e -N -t 0"), 25, 80);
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

int TmuxRun::waitForExit() const {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  const std::string path = dir_ + "/exit.txt";
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileExists(path)) return std::atoi(readFile(path).c_str());
    std::this_thread::sleep_for(kPollInterval);
  }
  return -1;
}

std::string TmuxRun::errorOutput() const { return readFile(dir_ + "/err.txt"); }

bool TmuxRun::terminalModesRestored() const {
  const std::string before = readFile(dir_ + "/stty-before.txt");
  // Two empty files would be equal too, so a stty that failed at the start must not count as
  // restored.
  return !before.empty() && before == readFile(dir_ + "/stty-after.txt");
}

}  // namespace e2e
