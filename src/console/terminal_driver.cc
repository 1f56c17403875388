// The ANSI terminal driver.  Raw input (no echo, no line editing, no signal
// keys: Ctrl+C arrives as code 3), output as xterm/VT sequences with the 16
// colours of the colour byte and characters converted from CP437 to UTF-8.
// The terminal is given back (termios restored, attributes reset, cursor
// shown) at release, at exit and on a crash signal; the screen content and
// the cursor place are left as the program left them.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console/byte_key_reader.h"
#include "console/code_page.h"
#include "console/drivers.h"
#include "console/key_input.h"
#include "runtime/error_output.h"

namespace rankfreq::console {

namespace {

// What a crash or exit path needs to give the terminal back; plain data so
// the signal handler can use it.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  int outFd = -1;
  termios modes{};
};
SavedTerminal g_saved;

constexpr char kGiveBack[] = "\x1b[0m\x1b[?1000l\x1b[?1006l\x1b[0 q\x1b[?25h";

// Async-signal-safe.
void giveBackTerminal() {
  if (!g_saved.active) return;
  g_saved.active = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_saved.outFd, kGiveBack, sizeof kGiveBack - 1);
  ::tcsetattr(g_saved.fd, TCSADRAIN, &g_saved.modes);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS, SIGTRAP};
struct sigaction g_previousCrash[sizeof kCrashSignals / sizeof kCrashSignals[0]];
bool g_crashHandlersInstalled = false;
bool g_atexitRegistered = false;

void onCrashSignal(int sig) {
  giveBackTerminal();
  // Hand the signal on to whoever handled it before (the crash report), or
  // to the default action.
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_previousCrash[i], nullptr);
  }
  ::raise(sig);
}

void installCrashHandlers() {
  if (g_crashHandlersInstalled) return;
  struct sigaction sa {};
  sa.sa_handler = onCrashSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &sa, &g_previousCrash[i]);
  }
  g_crashHandlersInstalled = true;
}

void removeCrashHandlers() {
  if (!g_crashHandlersInstalled) return;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &g_previousCrash[i], nullptr);
  }
  g_crashHandlersInstalled = false;
}

// Colour byte part (blue 1, green 2, red 4) to the ANSI colour number
// (red 1, green 2, blue 4).
int ansiColor(int bits) { return ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2); }

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

void giveBackTerminalAfterCrash() { giveBackTerminal(); }

namespace {

class TerminalDriver final : public ConsoleDriver {
 public:
  TerminalDriver(int inFd, int outFd) : inFd_(inFd), outFd_(outFd), reader_(inFd, {}) {}
  ~TerminalDriver() override { release(); }

  std::string name() const override { return "TRM"; }
  std::string versionLine() const override { return "Terminal driver TRM: ANSI terminal, 16 colours, UTF-8"; }

  bool start() override {
    if (!::isatty(inFd_) || !::isatty(outFd_)) return false;
    termios modes{};
    if (::tcgetattr(inFd_, &modes) != 0) return false;
    g_saved.fd = inFd_;
    g_saved.outFd = outFd_;
    g_saved.modes = modes;
    KeyDecoderOptions options;
    options.eraseByte = modes.c_cc[VERASE] == 8 ? 8 : 127;
    reader_ = ByteKeyReader(inFd_, options);

    termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | INPCK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(inFd_, TCSANOW, &raw) != 0) return false;
    g_saved.active = 1;
    started_ = true;
    installCrashHandlers();
    if (!g_atexitRegistered) {
      std::atexit(giveBackTerminal);
      g_atexitRegistered = true;
    }

    winsize ws{};
    if (::ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = ws.ws_row;
      cols_ = ws.ws_col;
    }
    return true;
  }

  void release() override {
    if (!started_) return;
    started_ = false;
    out_ += "\x1b[0m";
    if (mouse_) out_ += "\x1b[?1000l\x1b[?1006l";
    out_ += "\x1b[0 q\x1b[?25h";
    send();
    ::tcsetattr(inFd_, TCSADRAIN, &g_saved.modes);
    g_saved.active = 0;
    removeCrashHandlers();
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool fullScreen() const override { return true; }

  void writeCells(int row, int col, std::span<const ScreenCell> cells) override {
    moveTo(row, col);
    for (const ScreenCell& cell : cells) {
      if (cell.color != color_) setColor(cell.color);
      const auto ch = static_cast<std::uint8_t>(cell.ch);
      appendUtf8(out_, ch == 0 ? U' ' : cp437ToUnicode(ch));
    }
    // The device cursor now stands after the span (or in wrap limbo at the
    // right edge): it must be placed again.
    deviceRow_ = -1;
    foreign_ = false;
  }

  void setCursor(int row, int col, int style) override {
    if (style != shownStyle_) {
      if (style == 0) {
        out_ += "\x1b[?25l";
      } else {
        static constexpr const char* kShapes[5] = {"", "\x1b[3 q", "\x1b[1 q", "\x1b[2 q", "\x1b[5 q"};
        out_ += kShapes[style];
        if (shownStyle_ <= 0) out_ += "\x1b[?25h";
      }
      shownStyle_ = style;
    }
    // After output that was not ours the device cursor is where that output
    // left it; it only moves again when the program moves its cursor.
    const bool sameAsBefore = row == wantedRow_ && col == wantedCol_;
    wantedRow_ = row;
    wantedCol_ = col;
    if (style != 0 && !(foreign_ && sameAsBefore)) moveTo(row, col);
    send();
  }

  void bell() override {
    out_ += '\a';
    send();
  }

  void foreignOutput() override {
    foreign_ = true;
    deviceRow_ = -1;
  }

  int readKey() override {
    const int code = reader_.readKey(mouseRow_, mouseCol_);
    if (reader_.finished()) setBreakFlag();  // the terminal went away
    return code;
  }

  void waitForInput(int milliseconds) override { reader_.wait(milliseconds); }

  void setMouseReporting(bool on) override {
    if (on == mouse_) return;
    mouse_ = on;
    out_ += on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1000l\x1b[?1006l";
    send();
  }

 private:
  void moveTo(int row, int col) {
    if (row == deviceRow_ && col == deviceCol_) return;
    out_ += "\x1b[";
    appendNumber(out_, row + 1);
    out_ += ';';
    appendNumber(out_, col + 1);
    out_ += 'H';
    deviceRow_ = row;
    deviceCol_ = col;
  }

  void setColor(std::uint8_t color) {
    const int fore = color & 0x0F;
    const int back = (color >> 4) & 0x0F;
    out_ += "\x1b[0;";
    appendNumber(out_, ((fore & 8) ? 90 : 30) + ansiColor(fore & 7));
    out_ += ';';
    appendNumber(out_, ((back & 8) ? 100 : 40) + ansiColor(back & 7));
    out_ += 'm';
    color_ = color;
  }

  void send() {
    // A failed write means the terminal is gone; the input side then
    // reports the end and the break flag follows.
    runtime::writeAll(outFd_, out_);
    out_.clear();
  }

  int inFd_, outFd_;
  ByteKeyReader reader_;
  bool started_ = false;
  int rows_ = 24, cols_ = 80;
  std::string out_;
  int color_ = -1;
  int shownStyle_ = -1;
  int deviceRow_ = -1, deviceCol_ = -1;
  int wantedRow_ = -1, wantedCol_ = -1;
  bool foreign_ = false;
  bool mouse_ = false;
};

}  // namespace

std::unique_ptr<ConsoleDriver> makeTerminalDriver(int inFd, int outFd) {
  return std::make_unique<TerminalDriver>(inFd, outFd);
}

}  // namespace rankfreq::console
