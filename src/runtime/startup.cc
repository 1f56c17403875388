// Start-up and shutdown.
#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "runtime/crash_report.h"
#include "runtime/error_output.h"
#include "runtime/settings.h"
#include "runtime/switches.h"
#include "runtime/version.h"

namespace rankfreq::runtime {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Kept outside ProgramHooks because QUIT() takes no arguments and still has to reach it.
std::function<void()> exitProcedureHook;
bool exitProceduresDone = false;

void runExitProcedures() {
  if (exitProceduresDone) return;
  // Set before the call, so an exit procedure that quits does not start the exit procedures a
  // second time.
  exitProceduresDone = true;
  if (exitProcedureHook) exitProcedureHook();
}

void writeInfoReport() {
  std::string report = "Korvane run-time " RANKFREQ_VERSION;
  report += kLineEnd;
  report += "Platform: Linux";
  report += kLineEnd;
  char memory[160];
  std::snprintf(memory, sizeof memory, "DS avail=%luKB  OS avail=%luKB  EMM avail=%luKB  MemStat:%s  MT:%s",
                availableMemoryKb(), availableMemoryKb(), 0UL, "Off", "Off");
  report += memory;
  report += kLineEnd;
  writeErrorOutput(report);
}

void startConsole(const ProgramHooks& hooks) {
  std::string value;
  // A STDERR switch that is empty, "0" or "1" sends error output to descriptor 1; no switch or
  // another value means 2. This is settled before a driver is tried, so that start failures are
  // reported there too.
  const bool toStdout = programSwitches().find("STDERR", &value) && (value.empty() || value == "0" || value == "1");
  setErrorOutputHandle(toStdout ? 1 : 2);
  if (!hooks.startConsole) return;

  std::vector<std::string> candidates;
  if (programSwitches().find("GT", &value) && !value.empty()) candidates.push_back(value);
  if (const char* env = std::getenv("KV_GT"); env != nullptr && *env != '\0') candidates.emplace_back(env);
  candidates.emplace_back("");
  candidates.emplace_back("win");
  candidates.emplace_back("NUL");
  for (const std::string& name : candidates) {
    const ConsoleStart result = hooks.startConsole(name);
    if (result == ConsoleStart::Started) {
      // Registered only after a driver has started, as there is no terminal to give back before
      // that.
      setConsoleReleaser(hooks.releaseConsole);
      if (programSwitches().find("INFO") && hooks.terminalVersion) writeErrorOutput(hooks.terminalVersion() + kLineEnd);
      return;
    }
    if (result == ConsoleStart::InitFailed) unrecoverableError(9995, "Korvane terminal (GT) initialization failure");
  }
  unrecoverableError(9998, "Korvane terminal (GT) initialization failure");
}

// Work areas close before the variables are released, and the output files close last. Only
// ProgramExit is swallowed by a step; other exceptions leave this function.
void shutdown(const ProgramHooks& hooks, bool runExit) {
  // Every step runs even when an earlier one asks to quit again: the files
  // must be closed and the terminal given back whatever happens.
  auto step = [](const std::function<void()>& f) {
    if (!f) return;
    try {
      f();
    } catch (const ProgramExit&) {}
  };
  // Does nothing when QUIT() has already run the exit procedures, thanks to the flag they share.
  if (runExit) step(runExitProcedures);
  step(hooks.closeAllAreas);
  step(hooks.releaseVariables);
  // Dropped only now, so that errors raised while areas and variables go away still find the
  // handler.
  setErrorHandler(nullptr);
  setAlertFunction(nullptr);
  releaseConsole();
  step([] { settings().closeOutputFiles(); });
}

}  // namespace

[[noreturn]] void internal::QUIT() {
  // Runs while the callers' frames are still on the stack; the throw then unwinds them up to
  // runProgram().
  runExitProcedures();
  throw ProgramExit(true);
}

// Start-up order: the crash handler first, so that any later failure leaves
// its report; settings and the executable's path next, since the log entry
// of an unrecoverable error names the executable; the error handler only
// once the console can show its alerts; the table drivers before the main
// procedure opens a table.
int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
  installCrashHandler();
  settings().reset();
  setErrorLevel(0);
  internal::setProgramPath(argc > 0 ? argv[0] : nullptr);
  // Hook and flag are set together, before anything can quit, so each run starts with its exit
  // procedures pending.
  exitProcedureHook = hooks.exitProcedures;
  exitProceduresDone = false;

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  internal::setProgramSwitches(parseSwitches(args, std::getenv("KORVANE"), std::getenv("TRESSEL")));
  const Switches& activeSwitches = programSwitches();
  std::vector<std::string> programArgs;
  // The main procedure sees neither the program name nor the switches, only the remaining
  // arguments in their order.
  for (const std::string& arg : args)
    if (!isSwitchArgument(arg)) programArgs.push_back(arg);

  // Stays true on a normal return of the main procedure; only a ProgramExit can change it.
  bool runExit = true;
  try {
    startConsole(hooks);
    if (activeSwitches.find("INFO")) writeInfoReport();
    if (activeSwitches.find("BUILD")) writeErrorOutput(buildReport());
    setErrorHandler(defaultErrorHandler);
    setAlertFunction(hooks.alert);
    if (hooks.registerDrivers) hooks.registerDrivers();
    if (!hooks.mainProcedure) {
      if (hooks.mainName.empty()) unrecoverableError(9013, "No starting procedure");
      unrecoverableError(9012, "Can't locate the starting procedure: '" + hooks.mainName + "'");
    }
    hooks.mainProcedure(programArgs);
  } catch (const ProgramExit& exit) {
    runExit = exit.runExitProcedures();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler must come before the general one.
    unrecoverableError(9006, "Memory exhausted");
  } catch (const std::exception& e) {
    unrecoverableError(9000, std::string("Internal error: ") + e.what());
  }
  shutdown(hooks, runExit);
  // Read after the shutdown, so exit procedures can still change the exit code.
  return errorLevel();
}

}  // namespace rankfreq::runtime
