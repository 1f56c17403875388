// The error hand-over, the default error handler and unrecoverable errors.
#include "runtime/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/background_work.h"
#include "runtime/error_output.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "runtime/switches.h"

namespace rankfreq::runtime {

namespace {

ErrorHandler currentHandler;
AlertFunction alertFunction;
bool networkErrorFlag = false;
int handOvers = 0;  // hand-overs in progress

constexpr const char* kLineEnd = "\r\n";
// Compared with the count before a new hand-over starts: eight may be in progress at once, and a
// raise from inside the eighth handler ends the process with 9003.
constexpr int kMaxNestedHandOvers = 8;

// Counts down in the destructor because a handler may leave by throwing ProgramExit; the count
// must not stay raised while the shutdown runs.
struct HandOverGuard {
  HandOverGuard() { ++handOvers; }
  ~HandOverGuard() { --handOvers; }
};

// NOALERT is looked up once, when the first dialog would appear
// (-1: not looked up yet; installing an alert function starts afresh).
int noAlert = -1;

bool alertSuppressed() {
  if (noAlert < 0) noAlert = programSwitches().find("NOALERT") ? 1 : 0;
  return noAlert == 1;
}

}  // namespace

// Codes outside the table, such as 9 or 19, give an empty text. The results are literals, so the
// view stays valid for the life of the process.
std::string_view genericDescription(int genCode) {
  switch (genCode) {
    case 0: return "Unknown error";
    case 1: return "Argument error";
    case 2: return "Bound error";
    case 3: return "String overflow";
    case 4: return "Numeric overflow";
    case 5: return "Zero divisor";
    case 6: return "Numeric error";
    case 7: return "Syntax error";
    case 8: return "Operation too complex";
    case 11: return "Memory low";
    case 12: return "Undefined function";
    case 13: return "No exported method";
    case 14: return "Variable does not exist";
    case 15: return "Alias does not exist";
    case 16: return "No exported variable";
    case 17: return "Illegal characters in alias";
    case 18: return "Alias already in use";
    case 20: return "Create error";
    case 21: return "Open error";
    case 22: return "Close error";
    case 23: return "Read error";
    case 24: return "Write error";
    case 25: return "Print error";
    case 30: return "Operation not supported";
    case 31: return "Limit exceeded";
    case 32: return "Corruption detected";
    case 33: return "Data type error";
    case 34: return "Data width error";
    case 35: return "Workarea not in use";
    case 36: return "Workarea not indexed";
    case 37: return "Exclusive required";
    case 38: return "Lock required";
    case 39: return "Write not allowed";
    case 40: return "Append lock failed";
    case 41: return "Lock failure";
    case 45: return "Object destructor failure";
    default: return "";
  }
}

void setErrorHandler(ErrorHandler handler) { currentHandler = std::move(handler); }
void setAlertFunction(AlertFunction alert) {
  alertFunction = std::move(alert);
  noAlert = -1;
}
bool networkError() { return networkErrorFlag; }
void setNetworkError(bool on) { networkErrorFlag = on; }

// Settles other threads' work, completes the error's description and tries, runs the handler, then
// turns its answer into an outcome by the error's flags. An answer the flags do not allow never
// returns to the raiser.
ErrorOutcome raiseError(ErrorInfo& info) {
  // The settler may raise errors of its own. Those come through here again, and the settling flag
  // makes the inner call return at once instead of recursing.
  settleBackgroundWork();
  if (!currentHandler) unrecoverableError(9002, "No ERRORBLOCK() for error");
  if (handOvers >= kMaxNestedHandOvers) unrecoverableError(9003, "Too many recursive error handler calls");
  if (info.description.empty()) info.description = std::string(genericDescription(info.genCode));
  // Counted before the handler runs, so it sees 1 on the first attempt and 2 after one retry,
  // provided the raiser passes the same ErrorInfo again.
  if (info.canRetry()) ++info.tries;
  Value answer;
  {
    HandOverGuard guard;
    // A copy: the handler may replace itself while it runs.
    ErrorHandler handler = currentHandler;
    answer = handler(info);
  }
  ErrorOutcome outcome;
  // Tested first: for an error that can substitute, whatever the handler answers is the value,
  // even a logical, and the retry and default flags are not looked at.
  if (info.canSubstitute()) {
    outcome.action = ErrorAction::Substitute;
    outcome.value = std::move(answer);
    return outcome;
  }
  if (answer.isLogical()) {
    // True means retry and false means default, each only if its flag is set. True for an error
    // flagged CanDefault alone matches neither test and ends in 9001.
    if (answer.logical() && info.canRetry()) {
      outcome.action = ErrorAction::Retry;
      return outcome;
    }
    if (!answer.logical() && info.canDefault()) {
      outcome.action = ErrorAction::Default;
      return outcome;
    }
  }
  unrecoverableError(9001, "Error recovery failure");
}

// Inside the body `info` has a name and is therefore an lvalue, so this calls the overload above
// and not itself.
ErrorOutcome raiseError(ErrorInfo&& info) { return raiseError(info); }

std::string errorMessageLine(const ErrorInfo& info) {
  std::string line = info.severity > 1 ? "Error" : "Warning";
  line += ' ';
  line += info.subSystem;
  line += '/';
  line += std::to_string(info.subCode);
  line += "  ";
  line += info.description.empty() ? genericDescription(info.genCode) : std::string_view(info.description);
  // The file name wins over the operation; with both set, only the file name is shown.
  if (!info.fileName.empty()) line.append(": ").append(info.fileName);
  else if (!info.operation.empty()) line.append(": ").append(info.operation);
  return line;
}

std::string errorOsLine(const ErrorInfo& info) {
  if (info.osCode == 0) return std::string();
  return "(DOS Error " + std::to_string(info.osCode) + ")";
}

// The order matters, because the dialog answers with a position in this list. "Quit" is always
// first, while "Default" is second or third depending on whether a retry is allowed.
std::vector<std::string> errorChoices(const ErrorInfo& info) {
  std::vector<std::string> choices{"Quit"};
  if (info.canRetry()) choices.emplace_back("Retry");
  if (info.canDefault()) choices.emplace_back("Default");
  return choices;
}

std::string quitReport(const ErrorInfo& info) {
  std::string report = kLineEnd;
  report += errorMessageLine(info);
  const std::string osLine = errorOsLine(info);
  if (!osLine.empty()) report.append(" ").append(osLine);
  for (const ProcedureEntry& frame : procedureStack()) {
    report += kLineEnd;
    report += "Called from ";
    report += frame.name;
    report += '(';
    report += std::to_string(frame.line);
    report += ")  ";
  }
  return report;
}

// Answers a few errors silently, asks the user about the rest, and on "Quit" writes the report and
// throws. What it returns always fits the error's flags, so raiseError accepts it.
Value defaultErrorHandler(ErrorInfo& info) {
  if (info.genCode == GenericCode::ZeroDivisor && info.canSubstitute()) return Value::integer(0);
  // Retries without asking and without looking at `tries`, so the raiser keeps trying until the
  // lock is obtained or it stops raising.
  if (info.genCode == GenericCode::LockFailure && info.canRetry()) return Value::logical(true);
  // Sharing violations on open and failed append locks take the default without a dialog; the
  // network error flag is the trace they leave.
  if (info.genCode == GenericCode::Open && info.osCode == 32 && info.canDefault()) {
    networkErrorFlag = true;
    return Value::logical(false);
  }
  if (info.genCode == GenericCode::AppendLock && info.canDefault()) {
    networkErrorFlag = true;
    return Value::logical(false);
  }

  const std::vector<std::string> choices = errorChoices(info);
  if (!alertSuppressed() && alertFunction) {
    std::string message = errorMessageLine(info);
    const std::string osLine = errorOsLine(info);
    if (!osLine.empty()) message.append(";").append(osLine);
    int chosen = 0;
    while (chosen == 0) chosen = alertFunction(message, choices);
    // The number is mapped back to its text because positions shift: with "Quit" and "Default"
    // offered, 2 means "Default", but with all three it means "Retry". "Quit" or a number outside
    // the list falls through to the report below.
    if (chosen >= 1 && static_cast<std::size_t>(chosen) <= choices.size()) {
      const std::string& choice = choices[static_cast<std::size_t>(chosen - 1)];
      if (choice == "Retry") return Value::logical(true);
      if (choice == "Default") return Value::logical(false);
    }
  }

  writeErrorOutput(quitReport(info));
  setErrorLevel(1);
  // True lets the shutdown run the exit procedures, unlike cancelProgram().
  throw ProgramExit(true);
}

[[noreturn]] void cancelProgram() { throw ProgramExit(false); }

namespace {

// A text put together in a fixed buffer, so that a report can be written from
// a crash handler, where the heap may be in the middle of a change.
class FixedText {
 public:
  void append(std::string_view s) {
    // Text beyond the buffer is cut without notice: with 4 bytes left, a 10-byte text adds its
    // first 4, and later appends add nothing.
    const std::size_t n = std::min(s.size(), sizeof bytes_ - length_);
    if (n == 0) return;  // an empty view may carry a null pointer, which memcpy must never get
    std::memcpy(bytes_ + length_, s.data(), n);
    length_ += n;
  }
  void appendNumber(long value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%ld", value);
    append(std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  std::string_view view() const { return {bytes_, length_}; }
  void clear() { length_ = 0; }

 private:
  char bytes_[16 * 1024];
  std::size_t length_ = 0;
};

// Called by visitProcedureStack once per frame; `context` must be the FixedText that collects the
// report.
void appendCalledFrom(std::string_view prefix, std::string_view name, int line, void* context) {
  auto& body = *static_cast<FixedText*>(context);
  body.append("Called from ");
  body.append(prefix);
  body.append(name);
  body.append("(");
  body.appendNumber(line);
  body.append(")");
  body.append(kLineEnd);
}

}  // namespace

// Builds the report in one buffer and writes it to the error output first, then builds the log
// entry around the same text. A log that cannot be opened therefore costs only the log.
void writeUnrecoverableReport(int code, std::string_view text, bool direct) {
  // Static: a crash handler's stack is small, and only one report is ever written.
  static FixedText body;
  static FixedText log;
  body.clear();
  log.clear();

  body.append(kLineEnd);
  body.append("Unrecoverable error ");
  body.appendNumber(code);
  body.append(": ");
  body.append(text);
  body.append(kLineEnd);
  visitProcedureStack(appendCalledFrom, &body);
  if (direct) writeAll(errorOutputHandle(), body.view());
  else writeErrorOutput(body.view());

  char logName[1024];
  const std::string_view setting = settings().kvOutLog().empty() ? "kv_out.log" : settings().kvOutLog();
  // One byte is kept for the terminator that open() needs, so a longer name is cut to 1023 bytes.
  const std::size_t nameLength = std::min(setting.size(), sizeof logName - 1);
  std::memcpy(logName, setting.data(), nameLength);
  logName[nameLength] = '\0';
  // Opened for appending, so entries from earlier runs stay in the log.
  const int fd = ::open(logName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;

  log.append("Application Internal Error - ");
  log.append(programPath());
  log.append(kLineEnd);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // installCrashHandler() calls tzset() beforehand, so the time zone is already loaded when this
  // runs inside a crash handler.
  localtime_r(&now, &local);
  char stamp[64];
  const int stampLength = std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900,
                                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  log.append("Terminated at: ");
  log.append(std::string_view(stamp, stampLength > 0 ? static_cast<std::size_t>(stampLength) : 0));
  log.append(kLineEnd);
  if (!settings().kvOutLogInfo().empty()) {
    log.append("Info: ");
    log.append(settings().kvOutLogInfo());
    log.append(kLineEnd);
  }
  log.append(body.view().substr(std::string_view(kLineEnd).size()));  // the body without its leading line end
  for (int i = 0; i < 72; ++i) log.append("-");
  log.append(kLineEnd);
  writeAll(fd, log.view());
  ::close(fd);
}

[[noreturn]] void unrecoverableError(int code, std::string_view text) {
  writeUnrecoverableReport(code, text);
  releaseConsole();
  // _Exit does not flush stdio or run destructors and atexit handlers, so buffered output has to
  // be flushed here or it would be lost.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace rankfreq::runtime
