// How crtool fails: every fault, the table engine's included, becomes one line
// on standard error ("crtool: FILE:LINE: TEXT" or "crtool: FILE: TEXT") and an
// exit code, never a dialog box.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace rankfreq::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The reader of the standard output went away. Nothing is reported: once the
// command has unwound (its temporary files removed), the process entry ends
// the process by SIGPIPE, as a filter in a pipeline ends (status 141).
constexpr int kExitClosedPipe = 128 + 13;

// A fault that ends the command. `file` empty: the line has no file part.
struct Failure {
  std::string file;
  long line = 0;
  std::string text;
  int exitCode = kExitFailure;
};

// "crtool: FILE:LINE: TEXT" (without the line part when line is 0).
std::string failureLine(const Failure& failure);
// Writes the failure's line; a closed output pipe writes nothing.
void reportFailure(std::FILE* err, const Failure& failure);

// The system's reason for an errno value.
std::string systemReason(int errnoValue);

// Installs the error handler that turns every error the engine raises into a
// thrown Failure (file: the file the error names, else `fallbackFile`).
// No handler is left installed when the guard ends.
class EngineErrorsAsFailures {
 public:
  explicit EngineErrorsAsFailures(std::string fallbackFile);
  ~EngineErrorsAsFailures();
  EngineErrorsAsFailures(const EngineErrorsAsFailures&) = delete;
  EngineErrorsAsFailures& operator=(const EngineErrorsAsFailures&) = delete;
};

// Closes every work area after a failure; a second fault while closing (a
// header write on a full disk) is dropped, the first one is what is reported.
void closeAllAfterFailure();

// Brings the table engine up once: drivers registered, default settings.
void startTableEngine();

}  // namespace rankfreq::cli
