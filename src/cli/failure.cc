/*
 * Turns faults into Failure exceptions and those into one line of text. While an
 * EngineErrorsAsFailures guard lives, an engine error reaches its handler, which words the reason
 * and throws. The exception then unwinds to whoever catches it and calls reportFailure(). The
 * handler and its fallback file name are process-wide state.
 */
#include "cli/failure.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "table/work_area.h"

namespace rankfreq::cli {

std::string failureLine(const Failure& failure) {
  std::string out = "crtool: ";
  if (!failure.file.empty()) {
    out += failure.file;
    if (failure.line > 0) out += ":" + std::to_string(failure.line);
    out += ": ";
  }
  out += failure.text;
  return out;
}

void reportFailure(std::FILE* err, const Failure& failure) {
  if (failure.exitCode == kExitClosedPipe) return;
  const std::string line = failureLine(failure) + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

std::string systemReason(int errnoValue) { return std::strerror(errnoValue); }

namespace {

// The engine reports file faults with its own codes (see table/file_io.h);
// users are told the system's words for them.
std::string engineReason(const runtime::ErrorInfo& info) {
  // Code 0 leaves the switch for the engine's own description; codes without a case are taken as
  // errno values unchanged.
  switch (info.osCode) {
    case 0: break;
    case 2:
    case 3: return systemReason(ENOENT);
    case 4: return systemReason(EMFILE);
    case 5: return systemReason(EACCES);
    case 32: {
      // The engine takes a directory opened as a table for one in use.
      struct stat st {};
      // Only a stat() that succeeds and shows a directory changes the wording.
      if (::stat(info.fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return systemReason(EISDIR);
      return "in use by another program";
    }
    case 33: return "locked by another program";
    case 112: return systemReason(ENOSPC);
    default: return systemReason(info.osCode);
  }
  std::string text =
      info.description.empty() ? std::string(runtime::genericDescription(info.genCode)) : info.description;
  // Guarantees at least one character for the text[0] access below. A description "Read error"
  // with operation "open" ends as "read error (open)".
  if (text.empty()) text = "error " + std::to_string(info.genCode);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (!info.operation.empty()) text += " (" + info.operation + ")";
  return text;
}

// Static storage keeps the name reachable for the handler, which captures nothing.
std::string& fallbackFile() {
  static std::string name;
  return name;
}

}  // namespace

EngineErrorsAsFailures::EngineErrorsAsFailures(std::string fallback) {
  fallbackFile() = std::move(fallback);
  runtime::setErrorHandler([](runtime::ErrorInfo& info) -> runtime::Value {
    throw Failure{info.fileName.empty() ? fallbackFile() : info.fileName, 0, engineReason(info)};
  });
}

// Removes the handler outright instead of restoring an earlier one, so guards must not be nested.
EngineErrorsAsFailures::~EngineErrorsAsFailures() { runtime::setErrorHandler({}); }

void closeAllAfterFailure() {
  try {
    table::workAreas().closeAll();
  } catch (const Failure&) {
    table::workAreas().closeAll();
  }
}

void startTableEngine() {
  // The static's initializer runs on the first call only, so later calls leave the settings as
  // they are.
  static const bool started = [] {
    table::registerTableDrivers();
    runtime::settings().reset();
    return true;
  }();
  (void)started;
}

}  // namespace rankfreq::cli
