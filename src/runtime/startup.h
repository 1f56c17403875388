// Start-up and shutdown of the program.
//
// runProgram() brings the subsystems up in a fixed order, calls the main
// procedure, runs the shutdown and returns the exit code (the error level).
// The layers above the run-time plug in through ProgramHooks, filled by the
// process entry, so the run-time depends on nothing above it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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

// The switches in effect. A name is looked up among the command-line
// switches first; only when none matches, among the environment's (KORVANE,
// or TRESSEL when KORVANE is unset or empty).
struct Switches {
  // Finds switch `name` (upper case, case-insensitive prefix match on the
  // switch text); returns whether present and puts its value (the rest after
  // the name, one leading ":" skipped) into `value`.
  bool find(std::string_view name, std::string* value = nullptr) const;
  std::vector<std::string> commandLine;  // switch texts without their prefix
  std::vector<std::string> environment;
};

// True when `arg` is a run-time switch ("//", "--kv:", "//kv:" prefixes);
// `body` receives the text after the prefix.
bool isSwitchArgument(std::string_view arg, std::string* body = nullptr);
// Collects the switches of the command line and of the environment text
// (KORVANE when set and not empty, else TRESSEL; null means unset).
Switches parseSwitches(const std::vector<std::string>& args, const char* korvane, const char* tressel);
// The switches of the running program.
const Switches& programSwitches();

// Full path of the executable, found from argument 0 early in start-up
// (before the console starts); empty before that.
const std::string& programPath();

}  // namespace rankfreq::runtime
