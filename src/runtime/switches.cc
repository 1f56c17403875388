// Run-time switches and the executable's path.
#include "runtime/switches.h"

#include <unistd.h>

#include <climits>
#include <utility>

#include "runtime/operators.h"

namespace rankfreq::runtime {

namespace {

Switches activeSwitches;
std::string executablePath;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upperChar(text[i]) != upperChar(prefix[i])) return false;
  return true;
}

// Takes the first item in list order that begins with `name`, so a longer switch text matches as
// well: asking for "SW" finds "SWAP:5" with the value "AP:5". Without a match `value` is left
// untouched.
bool matchSwitch(const std::vector<std::string>& items, std::string_view name, std::string* value) {
  for (const std::string& item : items) {
    if (!startsWithNoCase(item, name)) continue;
    if (value != nullptr) {
      std::string_view rest = std::string_view(item).substr(name.size());
      // Exactly one colon is dropped: for the name "F", "F:12" yields "12", "F::12" yields ":12"
      // and a bare "F" yields an empty value.
      if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
      *value = std::string(rest);
    }
    return true;
  }
  return false;
}

// Strips one switch prefix from an environment item (which may have none).
std::string_view stripPrefix(std::string_view item) {
  // Has to come before the bare "//" test, or "//kv:x" would yield "kv:x" instead of "x".
  if (startsWithNoCase(item, "//kv:") || startsWithNoCase(item, "--kv:")) return item.substr(5);
  if (item.substr(0, 2) == "//") return item.substr(2);
  return item;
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
    // Runs of separators produce empty items, which are dropped: "F:12;;//B" is cut into "F:12",
    // "" and "//B" and stored as "F:12" and "B".
    while (start < text.size()) {
      std::size_t end = text.find_first_of(" ;,\t", start);
      // The last item has no separator after it; `end` becomes the text size and `start` then
      // passes it, which ends the loop.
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

void internal::setProgramSwitches(Switches switches) { activeSwitches = std::move(switches); }

void internal::setProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the returned count sets the string's length. If the link
  // cannot be read, argument 0 serves as given, and a null one leaves the path empty.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) executablePath.assign(buffer, static_cast<std::size_t>(n));
  else executablePath = argv0 != nullptr ? std::string(argv0) : std::string();
}

}  // namespace rankfreq::runtime
