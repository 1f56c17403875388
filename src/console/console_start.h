// Bringing the console up and down inside the run-time's start-up and
// shutdown.  installConsoleHooks fills the console's part of ProgramHooks:
// starting a named driver, its version line, giving the device back, and the
// error dialog box.
#pragma once

#include <string>

#include "runtime/startup.h"

namespace rankfreq::console {

// Starts the terminal through the named driver ("" = the default for the
// standard handles).  NotFound for a name no driver has; InitFailed when the
// driver cannot take over its device.
runtime::ConsoleStart startConsole(const std::string& driverName);
std::string terminalVersion();
// Gives the device back; safe to call more than once.
void releaseConsole();

void installConsoleHooks(runtime::ProgramHooks& hooks);

}  // namespace rankfreq::console
