// Start-up and shutdown of the program.
//
// runProgram() brings the subsystems up in a fixed order, calls the main
// procedure, runs the shutdown and returns the exit code (the error level).
// The layers above the run-time plug in through ProgramHooks, filled by the
// process entry, so the run-time depends on nothing above it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace rankfreq::runtime {

// Result of trying one terminal driver.
enum class ConsoleStart { Started, NotFound, InitFailed };

struct ProgramHooks {
  // Starts the terminal through the named driver ("" = the registered default
  // driver). Called for each candidate in order until one is not NotFound:
  // the GT switch, KV_GT, "", "win", "NUL". InitFailed stops with error 9995,
  // all NotFound with 9998.
  std::function<ConsoleStart(const std::string& driverName)> startConsole;
  // The terminal driver's version line for INFO (without line end).
  std::function<std::string()> terminalVersion;
  // Gives the terminal back as it was found.
  std::function<void()> releaseConsole;
  // Table drivers register themselves (DBF, DBFFPT, DBFBLOB, DBFNTX).
  std::function<void()> registerDrivers;
  // Closes every work area and shuts the table drivers down.
  std::function<void()> closeAllAreas;
  // Releases the program's variables; shutdown calls it once every work
  // area is closed.
  std::function<void()> releaseVariables;
  // Exit procedures of the modules (run once).
  std::function<void()> exitProcedures;
  // The main procedure, called with the non-switch arguments.
  std::function<void(const std::vector<std::string>& args)> mainProcedure;
  // Name used for the main procedure (for 9012).
  std::string mainName = "RANKFREQ";
  // The error dialog box; empty: the NOALERT path.
  AlertFunction alert;
};

int runProgram(int argc, char** argv, const ProgramHooks& hooks);

namespace internal {
// __QUIT (C++ reserves names with a double underscore): runs the exit
// procedures now and unwinds to the shutdown.
[[noreturn]] void QUIT();
}  // namespace internal

}  // namespace rankfreq::runtime
