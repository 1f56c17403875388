// Binds the process terminal to a recording driver for one test and gives it
// back afterwards, with the key state and the settings the tests touch reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "console/key_input.h"
#include "console/terminal.h"
#include "fake_driver.h"
#include "runtime/settings.h"

namespace rankfreq::console::testing {

class BoundTerminal : public ::testing::Test {
 protected:
  void bind(int rows, int cols, bool fullScreen = true) {
    terminal().release();
    runtime::settings().reset();
    terminal().typeAhead().clear();
    clearQuitPending();
    terminal().bind(std::make_unique<FakeDriver>(log, rows, cols, fullScreen), "");
    terminal().ScrollRegion(0, 0, rows - 1, cols - 1, 0x07, ' ', 0, 0);
    terminal().SetPos(0, 0);
  }
  void SetUp() override { bind(25, 80); }
  void TearDown() override {
    // Back to the unbound state other tests expect: 24 x 80, default colours.
    terminal().release();
    terminal().resize(24, 80);
    terminal().SetColorStr("");
    terminal().SetCursorStyle(1);
    terminal().typeAhead().clear();
    runtime::settings().reset();
  }
  void type(std::initializer_list<int> codes) { log.keys.insert(log.keys.end(), codes); }

  FakeDriverLog log;
};

}  // namespace rankfreq::console::testing
