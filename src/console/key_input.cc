#include "console/key_input.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>

#include "console/console_driver.h"
#include "console/key_codes.h"
#include "console/screen_ops.h"
#include "console/terminal.h"
#include "runtime/background_work.h"
#include "runtime/error.h"
#include "runtime/error_output.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"

namespace rankfreq::console {

namespace {

volatile std::sig_atomic_t g_breakFlag = 0;
int g_lastKey = 0;
bool g_quitPending = false;
int g_typeAheadSetting = -1;  // the TYPEAHEAD value the buffer was sized for
std::map<int, KeyBlock>& keyBlocks() {
  static std::map<int, KeyBlock> blocks;
  return blocks;
}

constexpr int kIdleMs = 20;

TypeAheadBuffer& buffer() {
  TypeAheadBuffer& b = terminal().typeAhead();
  // Changing TYPEAHEAD empties the ring and resizes it.
  const int setting = runtime::settings().typeAhead();
  if (setting != g_typeAheadSetting) {
    g_typeAheadSetting = setting;
    b.resize(setting);
  }
  return b;
}

// The "Cancelled at: " report, then the end of the program without the exit
// procedures; the error level stays as it is.
[[noreturn]] void cancel() {
  runtime::settleBackgroundWork();
  std::string report = "\r\nCancelled at: ";
  for (const runtime::ProcedureEntry& frame : runtime::procedureStack()) {
    report += frame.name + " (" + std::to_string(frame.line) + ")";
    if (!frame.module.empty()) report += " in " + frame.module;
    report += "\r\n";
  }
  g_quitPending = true;
  runtime::writeErrorOutput(report);
  runtime::cancelProgram();
}

int readDeviceKey() {
  if (takeBreakFlag()) return key::Break;
  ConsoleDriver* driver = terminal().driver();
  return driver ? driver->readKey() : 0;
}

// Reads one device event and queues it; the cancel codes end the program
// when CANCEL is on.
void readAndQueue() {
  const int code = readDeviceKey();
  if (code == 0) return;
  if ((code == key::Break || code == key::AltC) && runtime::settings().cancel()) cancel();
  if (code == key::AltD && runtime::settings().debug()) return;  // no debugger to hand it to
  buffer().put(code);
}

}  // namespace

void setBreakFlag() { g_breakFlag = 1; }

bool takeBreakFlag() {
  if (!g_breakFlag) return false;
  g_breakFlag = 0;
  return true;
}

void PollKeys() {
  buffer();  // follows a changed TYPEAHEAD even when it is now 0
  if (runtime::settings().typeAhead() != 0) readAndQueue();
}

void pollDuringComputation() { PollKeys(); }

bool quitPending() { return g_quitPending; }
void clearQuitPending() { g_quitPending = false; }

int INKEY(std::optional<double> seconds, std::optional<int> mask) {
  using Clock = std::chrono::steady_clock;
  const int eventMask = mask.value_or(runtime::settings().eventMask());
  const bool wait = seconds.has_value();
  const bool forever = wait && *seconds < 0.01;
  // Anything beyond a few decades is as good as for ever (and keeps the
  // conversion in range).
  const double limitMs = wait && !forever ? std::min(*seconds * 1000.0, 1e12) : 0.0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(limitMs));
  while (true) {
    readAndQueue();
    TypeAheadBuffer& keys = buffer();
    bool found = false;
    if (!keys.empty()) {
      const int code = keys.take();
      found = true;
      if (key::eventClass(code) & eventMask) {
        g_lastKey = code;
        return code;
      }
    }
    if (!wait || g_quitPending) return 0;
    if (found) continue;  // a code outside the mask was dropped: look again at once
    if (ConsoleDriver* driver = terminal().driver()) driver->waitForInput(kIdleMs);
    else ConsoleDriver::sleep(kIdleMs);
    if (!forever && Clock::now() >= deadline) return 0;
  }
}

std::string internal::WAIT(std::optional<std::string_view> prompt) {
  QOUT(prompt.value_or("Press any key to continue..."));
  int code = 0;
  while (true) {
    code = INKEY(0);
    const KeyBlock block = SETKEY(code);
    if (!block || code == 0) break;
    const std::vector<runtime::ProcedureEntry> frames = runtime::procedureStack();
    const std::string procedure = frames.empty() ? std::string() : frames.front().name;
    block(procedure, frames.empty() ? 0 : frames.front().line, "");
  }
  if (code >= 32 && code <= 255) {
    const char c = static_cast<char>(code);
    QQOUT(std::string_view(&c, 1));
  } else {
    code = 0;
  }
  return std::string(1, static_cast<char>(code));
}

int LASTKEY() { return g_lastKey; }

int NEXTKEY() {
  readAndQueue();
  TypeAheadBuffer& keys = buffer();
  return keys.peek();
}

KeyBlock SETKEY(int keyCode) {
  auto it = keyBlocks().find(keyCode);
  return it == keyBlocks().end() ? KeyBlock() : it->second;
}

KeyBlock SETKEY(int keyCode, KeyBlock block) {
  KeyBlock previous = SETKEY(keyCode);
  if (block) keyBlocks()[keyCode] = std::move(block);
  else keyBlocks().erase(keyCode);
  return previous;
}

}  // namespace rankfreq::console
