// The console drivers and the choice among them.
//   "TRM"  ANSI terminal (raw termios, xterm/VT sequences, UTF-8 through
//          CP437); the default when standard input and output are terminals.
//   "STD"  plain stream: console output as text on standard output, keys
//          from standard input; end of input acts as the console being closed.
//          The default when standard input or output is not a terminal.
//   "NUL"  shows nothing and reads no keys.
#pragma once

#include <memory>
#include <string_view>

#include "console/console_driver.h"

namespace rankfreq::console {

std::unique_ptr<ConsoleDriver> makeTerminalDriver(int inFd, int outFd);
// Gives a started terminal back (attributes reset, cursor shown, modes
// restored) with async-signal-safe calls only, for the crash path; does
// nothing when no terminal is held.
void giveBackTerminalAfterCrash();
std::unique_ptr<ConsoleDriver> makeStreamDriver(int inFd, int outFd);
std::unique_ptr<ConsoleDriver> makeNullDriver();

// The driver registered under a name (case-insensitive); "" picks the
// default for the standard handles.  Null when no driver has that name.
std::unique_ptr<ConsoleDriver> makeDriver(std::string_view name);

}  // namespace rankfreq::console
