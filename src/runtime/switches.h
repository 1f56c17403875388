// Run-time switches and the executable's path.
//
// The start-up fills both once, before anything else can fail; the error
// hand-over and the crash report only read them. Keeping them apart from the
// start-up lets those readers depend on this small module alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::runtime {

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

namespace internal {
// Called by the start-up only: records the switches and the executable's
// path of this run.
void setProgramSwitches(Switches switches);
void setProgramPath(const char* argv0);
}  // namespace internal

}  // namespace rankfreq::runtime
