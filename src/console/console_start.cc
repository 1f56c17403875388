/*
 * Connects the terminal to the run-time and disconnects it again. startConsole makes and starts a
 * driver, then installs the signal handlers, binds the driver to the shared terminal and registers
 * the callbacks through which the run-time reaches it. releaseConsole withdraws the crash, polling
 * and cursor callbacks before it gives the device back. The run-time calls both through the hooks
 * that installConsoleHooks fills in.
 */
#include "console/console_start.h"

#include <csignal>

#include "console/alert.h"
#include "console/drivers.h"
#include "console/key_input.h"
#include "console/terminal.h"
#include "runtime/error_output.h"
#include "runtime/settings.h"
#include "runtime/work_poll.h"

namespace rankfreq::console {

namespace {

// The interrupt, terminate and hang-up signals only set the break flag, the
// way Ctrl+Break and closing the console window do.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Holds the earlier handlers in the order of kBreakSignals, so its size must follow that list.
struct sigaction g_previousBreak[3];
bool g_breakSignalsInstalled = false;

void onBreakSignal(int) { setBreakFlag(); }

void installBreakSignals() {
  // A second installation would save onBreakSignal as the earlier handler, and the real one could
  // no longer be restored.
  if (g_breakSignalsInstalled) return;
  struct sigaction sa {};
  sa.sa_handler = onBreakSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait wakes up at once
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) ::sigaction(kBreakSignals[i], &sa, &g_previousBreak[i]);
  g_breakSignalsInstalled = true;
}

void removeBreakSignals() {
  if (!g_breakSignalsInstalled) return;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i)
    ::sigaction(kBreakSignals[i], &g_previousBreak[i], nullptr);
  g_breakSignalsInstalled = false;
}

}  // namespace

runtime::ConsoleStart startConsole(const std::string& driverName) {
  std::unique_ptr<ConsoleDriver> driver = makeDriver(driverName);
  if (!driver) return runtime::ConsoleStart::NotFound;
  // A failed start returns before any handler or callback is in place, so there is nothing to
  // undo.
  if (!driver->start()) return runtime::ConsoleStart::InitFailed;
  installBreakSignals();
  clearQuitPending();
  Terminal& t = terminal();
  t.bind(std::move(driver), runtime::settings().color());
  runtime::settings().setCursorHooks([] { return terminal().GetCursorStyle(); },
                                     [](int style) { terminal().SetCursorStyle(style); });
  runtime::setErrorOutputWriter([](std::string_view bytes) {
    // The handle is fetched for each write, so redirected error output takes effect with the next
    // message.
    terminal().setErrorOutputHandle(runtime::errorOutputHandle());
    terminal().WriteErr(bytes);
  });
  runtime::setWorkPoller(pollDuringComputation);
  runtime::setCrashConsoleReleaser(giveBackTerminalAfterCrash);
  return runtime::ConsoleStart::Started;
}

std::string terminalVersion() {
  ConsoleDriver* d = terminal().driver();
  return d ? d->versionLine() : std::string();
}

void releaseConsole() {
  runtime::setCrashConsoleReleaser(nullptr);
  runtime::setWorkPoller(nullptr);
  runtime::settings().setCursorHooks(nullptr, nullptr);
  terminal().release();
  // The handlers go last, so that an interrupt during the release sets the break flag instead of
  // ending the program with the device half restored.
  removeBreakSignals();
}

void installConsoleHooks(runtime::ProgramHooks& hooks) {
  hooks.startConsole = startConsole;
  hooks.terminalVersion = terminalVersion;
  hooks.releaseConsole = releaseConsole;
  hooks.alert = alert;
}

}  // namespace rankfreq::console
