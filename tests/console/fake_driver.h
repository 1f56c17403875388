// A console driver that records what the terminal sends it and hands out
// scripted key codes, for tests of the terminal and of key input.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console_driver.h"

namespace rankfreq::console::testing {

struct SentSpan {
  int row, col;
  std::string text;
};

struct FakeDriverLog {
  std::vector<SentSpan> spans;
  int cursorRow = -1, cursorCol = -1, cursorStyle = -1;
  int bells = 0;
  std::string consoleText;
  std::deque<int> keys;  // handed out one per readKey
  int mouseRow = -1, mouseCol = -1;
  bool released = false;
  std::function<void()> onRead;  // runs before each key is handed out
};

class FakeDriver : public ConsoleDriver {
 public:
  FakeDriver(FakeDriverLog& log, int rows = 25, int cols = 80, bool fullScreen = true)
      : log_(log), rows_(rows), cols_(cols), fullScreen_(fullScreen) {}
  std::string name() const override { return "FAKE"; }
  bool start() override { return true; }
  void release() override { log_.released = true; }
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool fullScreen() const override { return fullScreen_; }
  void writeCells(int row, int col, std::span<const ScreenCell> cells) override {
    std::string text;
    for (const ScreenCell& c : cells) text += static_cast<char>(c.ch);
    log_.spans.push_back({row, col, text});
  }
  void setCursor(int row, int col, int style) override {
    log_.cursorRow = row;
    log_.cursorCol = col;
    log_.cursorStyle = style;
  }
  void consoleText(std::string_view bytes) override { log_.consoleText += bytes; }
  void bell() override { ++log_.bells; }
  int readKey() override {
    if (log_.onRead) log_.onRead();
    if (log_.keys.empty()) return 0;
    const int code = log_.keys.front();
    log_.keys.pop_front();
    mouseRow_ = log_.mouseRow;
    mouseCol_ = log_.mouseCol;
    return code;
  }
  void waitForInput(int) override {}

 private:
  FakeDriverLog& log_;
  int rows_, cols_;
  bool fullScreen_;
};

}  // namespace rankfreq::console::testing
