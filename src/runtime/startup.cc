// Start-up, switches and shutdown.
#include "runtime/startup.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "runtime/crash_report.h"
#include "runtime/error_output.h"
#include "runtime/settings.h"
#include "runtime/version.h"

namespace rankfreq::runtime {

namespace {

constexpr const char* kLineEnd = "\r\n";

Switches activeSwitches;
std::string executablePath;
std::function<void()> exitProcedureHook;
bool exitProceduresDone = false;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

bool matchSwitch(const std::vector<std::string>& items, std::string_view name, std::string* value) {
  for (const std::string& item : items) {
    if (!startsWithNoCase(item, name)) continue;
    if (value != nullptr) {
      std::string_view rest = std::string_view(item).substr(name.size());
      if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
      *value = std::string(rest);
    }
    return true;
  }
  return false;
}

// Strips one switch prefix from an environment item (which may have none).
std::string_view stripPrefix(std::string_view item) {
  if (startsWithNoCase(item, "//kv:") || startsWithNoCase(item, "--kv:")) return item.substr(5);
  if (item.substr(0, 2) == "//") return item.substr(2);
  return item;
}

void runExitProcedures() {
  if (exitProceduresDone) return;
  exitProceduresDone = true;
  if (exitProcedureHook) exitProcedureHook();
}

std::string findExecutablePath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  return argv0 != nullptr ? std::string(argv0) : std::string();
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
  const bool toStdout = activeSwitches.find("STDERR", &value) && (value.empty() || value == "0" || value == "1");
  setErrorOutputHandle(toStdout ? 1 : 2);
  if (!hooks.startConsole) return;

  std::vector<std::string> candidates;
  if (activeSwitches.find("GT", &value) && !value.empty()) candidates.push_back(value);
  if (const char* env = std::getenv("KV_GT"); env != nullptr && *env != '\0') candidates.emplace_back(env);
  candidates.emplace_back("");
  candidates.emplace_back("win");
  candidates.emplace_back("NUL");
  for (const std::string& name : candidates) {
    const ConsoleStart result = hooks.startConsole(name);
    if (result == ConsoleStart::Started) {
      setConsoleReleaser(hooks.releaseConsole);
      if (activeSwitches.find("INFO") && hooks.terminalVersion) writeErrorOutput(hooks.terminalVersion() + kLineEnd);
      return;
    }
    if (result == ConsoleStart::InitFailed) unrecoverableError(9995, "Korvane terminal (GT) initialization failure");
  }
  unrecoverableError(9998, "Korvane terminal (GT) initialization failure");
}

void shutdown(const ProgramHooks& hooks, bool runExit) {
  // Every step runs even when an earlier one asks to quit again: the files
  // must be closed and the terminal given back whatever happens.
  auto step = [](const std::function<void()>& f) {
    if (!f) return;
    try {
      f();
    } catch (const ProgramExit&) {}
  };
  if (runExit) step(runExitProcedures);
  step(hooks.closeAllAreas);
  step(hooks.releaseVariables);
  setErrorHandler(nullptr);
  setAlertFunction(nullptr);
  releaseConsole();
  step([] { settings().closeOutputFiles(); });
}

}  // namespace

bool Switches::find(std::string_view name, std::string* value) const {
  return matchSwitch(commandLine, name, value) || matchSwitch(environment, name, value);
}

bool isSwitchArgument(std::string_view arg, std::string* body) {
  std::string_view rest;
  if (startsWithNoCase(arg, "//kv:") || startsWithNoCase(arg, "--kv:")) rest = arg.substr(5);
  else if (arg.substr(0, 2) == "//") rest = arg.substr(2);
  else return false;
  if (body != nullptr) *body = std::string(rest);
  return true;
}

Switches parseSwitches(const std::vector<std::string>& args, const char* korvane, const char* tressel) {
  Switches switches;
  std::string body;
  for (const std::string& arg : args)
    if (isSwitchArgument(arg, &body)) switches.commandLine.push_back(body);
  const char* env = (korvane != nullptr && *korvane != '\0') ? korvane : tressel;
  if (env != nullptr) {
    std::string_view text(env);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of(" ;,\t", start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view item = stripPrefix(text.substr(start, end - start));
      if (!item.empty()) switches.environment.emplace_back(item);
      start = end + 1;
    }
  }
  return switches;
}

const Switches& programSwitches() { return activeSwitches; }
const std::string& programPath() { return executablePath; }

[[noreturn]] void internal::QUIT() {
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
  executablePath = findExecutablePath(argc > 0 ? argv[0] : nullptr);
  exitProcedureHook = hooks.exitProcedures;
  exitProceduresDone = false;

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  activeSwitches = parseSwitches(args, std::getenv("KORVANE"), std::getenv("TRESSEL"));
  std::vector<std::string> programArgs;
  for (const std::string& arg : args)
    if (!isSwitchArgument(arg)) programArgs.push_back(arg);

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
    unrecoverableError(9006, "Memory exhausted");
  } catch (const std::exception& e) {
    unrecoverableError(9000, std::string("Internal error: ") + e.what());
  }
  shutdown(hooks, runExit);
  return errorLevel();
}

}  // namespace rankfreq::runtime
