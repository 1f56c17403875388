// The device behind the Terminal.  A driver reports the screen size it has at
// start-up, shows spans of cells, places and shapes the cursor, delivers key
// codes and the break flag, and gives the device back at release.  Drivers:
// the ANSI terminal driver, the plain stream driver and the null driver.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/screen_cell.h"

namespace rankfreq::console {

class ConsoleDriver {
 public:
  virtual ~ConsoleDriver() = default;

  virtual std::string name() const = 0;
  virtual std::string versionLine() const { return "Terminal driver: " + name(); }

  // Takes over the device; false when it cannot be started.
  virtual bool start() = 0;
  // Gives the device back (idempotent).
  virtual void release() = 0;

  // Screen size at start-up.
  virtual int rows() const { return 24; }
  virtual int cols() const { return 80; }
  // Whether full-screen output (the alert box) is visible on this device.
  virtual bool fullScreen() const { return false; }

  // One changed span of a row.
  virtual void writeCells(int row, int col, std::span<const ScreenCell> cells) {
    (void)row;
    (void)col;
    (void)cells;
  }
  // Called at the end of every refresh: where the cursor is and how it looks
  // (style 0 when hidden or outside the screen).
  virtual void setCursor(int row, int col, int style) {
    (void)row;
    (void)col;
    (void)style;
  }
  // Console output text (QOUT/QQOUT), as given; used by devices that show a
  // plain stream of text instead of a screen.
  virtual void consoleText(std::string_view bytes) { (void)bytes; }
  virtual void bell() {}
  // Something other than the driver wrote to the device (the error output):
  // the driver no longer knows where the device's cursor is.
  virtual void foreignOutput() {}

  // One key code from the device, 0 when none is waiting.  Never blocks for
  // longer than the few milliseconds that tell a lone Esc from a sequence.
  virtual int readKey() { return 0; }
  // Blocks until input may be waiting or the time is up (the idle sleep).
  virtual void waitForInput(int milliseconds) { sleep(milliseconds); }
  // Gives up the processor for the given time.
  static void sleep(int milliseconds);
  // Mouse reporting on or off (on only while something reads mouse clicks).
  virtual void setMouseReporting(bool on) { (void)on; }
  // Screen cell of the last mouse event read (-1 when none).
  int mouseRow() const { return mouseRow_; }
  int mouseCol() const { return mouseCol_; }

 protected:
  int mouseRow_ = -1;
  int mouseCol_ = -1;
};

}  // namespace rankfreq::console
