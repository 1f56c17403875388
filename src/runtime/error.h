// Error description and the hand-over to the error handler.
//
// Every failure builds an ErrorInfo at the point where it happens and calls
// raiseError(). The answer (retry, default, substitute) decides how the raiser
// goes on. "Quit" in the default handler, and a cancel by a break key, never
// return to the raiser: they throw ProgramExit, which only the start-up frame
// catches (it then runs the shutdown). Unrecoverable errors write their report
// and end the process without unwinding.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rankfreq::runtime {

struct ErrorFlag {
  static constexpr int CanRetry = 1;
  static constexpr int CanSubstitute = 2;
  static constexpr int CanDefault = 4;
};

// Generic codes used across the engines.
struct GenericCode {
  static constexpr int Argument = 1;
  static constexpr int ZeroDivisor = 5;
  static constexpr int NoVariable = 14;
  static constexpr int NoAlias = 15;
  static constexpr int IllegalAlias = 17;
  static constexpr int AliasInUse = 18;
  static constexpr int Create = 20;
  static constexpr int Open = 21;
  static constexpr int Close = 22;
  static constexpr int Read = 23;
  static constexpr int Write = 24;
  static constexpr int Unsupported = 30;
  static constexpr int Corruption = 32;
  static constexpr int DataType = 33;
  static constexpr int DataWidth = 34;
  static constexpr int NoWorkArea = 35;
  static constexpr int NotIndexed = 36;
  static constexpr int ExclusiveRequired = 37;
  static constexpr int LockRequired = 38;
  static constexpr int WriteNotAllowed = 39;
  static constexpr int AppendLock = 40;
  static constexpr int LockFailure = 41;
};

// Sub-codes of the "BASE" subsystem: the operators, the functions on values
// and the lookup of names and aliases.
struct BaseSubCode {
  static constexpr int NoAlias = 1002;       // an alias no work area holds
  static constexpr int NoVariable = 1003;    // a name that is neither a field nor a variable
  static constexpr int ExactEqual = 1070;    // == on operands it cannot compare
  static constexpr int Equal = 1071;         // = on operands it cannot compare
  static constexpr int NotEqual = 1072;      // <>
  static constexpr int Less = 1073;          // <
  static constexpr int LessEqual = 1074;     // <=
  static constexpr int Greater = 1075;       // >
  static constexpr int GreaterEqual = 1076;  // >=
  static constexpr int Negate = 1080;        // unary - on a value that is no number
  static constexpr int Plus = 1081;          // + on operands that neither add nor join
  static constexpr int Multiply = 1083;      // * on an operand that is no number
  static constexpr int Divide = 1084;        // / on an operand that is no number
  static constexpr int Val = 1098;           // VAL of a value that is no text
  static constexpr int Upper = 1102;         // UPPER of a value that is no text
  static constexpr int Lower = 1103;         // LOWER of a value that is no text
  static constexpr int ZeroDivide = 1340;    // / by zero
  static constexpr int SetArgument = 2020;   // SET of a negative DECIMALS or EPOCH
};

// One error, built where it happens with designated initialisers, so every
// code lands in the slot it names:
//   raiseError({.subSystem = "BASE", .genCode = GenericCode::Argument,
//               .subCode = BaseSubCode::Plus, .operation = "+", .flags = ErrorFlag::CanSubstitute});
// Designators must follow the order of the fields below.
struct ErrorInfo {
  std::string subSystem{};  // "BASE", "TERM", "DBCMD" or a driver's name
  int genCode = 0;          // one of GenericCode
  int subCode = 0;          // the subsystem's own code
  std::string operation{};  // shown after the description when there is no file name
  std::string fileName{};
  int osCode = 0;             // shown as "(DOS Error n)"; 0: none
  int flags = 0;              // ErrorFlag bits: the answers the raiser accepts
  std::string description{};  // empty: the generic code's text
  std::vector<Value> args{};
  Value cargo{};
  int severity = 2;  // 1 warning, 2 error
  int tries = 0;     // counted by raiseError for errors that can retry

  bool canRetry() const { return (flags & ErrorFlag::CanRetry) != 0; }
  bool canSubstitute() const { return (flags & ErrorFlag::CanSubstitute) != 0; }
  bool canDefault() const { return (flags & ErrorFlag::CanDefault) != 0; }
};

// Text of a generic code in language "EN" ("" for codes without one).
std::string_view genericDescription(int genCode);

enum class ErrorAction { Retry, Default, Substitute };

struct ErrorOutcome {
  ErrorAction action = ErrorAction::Default;
  Value value;  // the substitute, for ErrorAction::Substitute
  bool retry() const { return action == ErrorAction::Retry; }
  bool isDefault() const { return action == ErrorAction::Default; }
  bool substitute() const { return action == ErrorAction::Substitute; }
};

// The hand-over: fills in an empty description, counts tries for errors that
// can retry, calls the installed handler and checks its answer (unrecoverable
// 9001 for an answer the error does not allow, 9002 without a handler, 9003
// for eight nested hand-overs). A raiser that retries keeps one ErrorInfo and
// passes it again, so its tries count up; a one-off error is passed as built.
ErrorOutcome raiseError(ErrorInfo& info);
ErrorOutcome raiseError(ErrorInfo&& info);

// Thrown by "Quit" and by a cancel; caught only by the start-up frame.
// Not derived from std::exception, so generic catch clauses never swallow it.
class ProgramExit {
 public:
  explicit ProgramExit(bool runExitProcedures) : runExitProcedures_(runExitProcedures) {}
  // false for a cancel by a break key: the shutdown skips the exit procedures.
  bool runExitProcedures() const { return runExitProcedures_; }

 private:
  bool runExitProcedures_;
};

// The error block: answers a logical (retry/default) or, for an error that
// can substitute, the substitute value. May throw ProgramExit.
using ErrorHandler = std::function<Value(ErrorInfo&)>;
void setErrorHandler(ErrorHandler handler);  // an empty function uninstalls

// The default handler (installed at start-up).
Value defaultErrorHandler(ErrorInfo& info);

// Pieces of the default handler's report, exposed for the alert box and tests.
std::string errorMessageLine(const ErrorInfo& info);           // "Error DBFNTX/1001  Open error: cr.dbf"
std::string errorOsLine(const ErrorInfo& info);                // "(DOS Error 2)" or ""
std::vector<std::string> errorChoices(const ErrorInfo& info);  // "Quit", ["Retry"], ["Default"]
// The bytes written to the error output on "Quit": CR LF, the message line,
// then CR LF "Called from NAME(LINE)  " per active procedure, newest first;
// no line end after the last line.
std::string quitReport(const ErrorInfo& info);

// The error dialog box. Receives the message (lines joined with ";") and the
// choices; returns the chosen 1-based number, or 0 when the user pressed Esc
// (the handler then shows the box again). Drawn by the console; without one
// (or with NOALERT) the handler goes straight to its "Quit" path.
using AlertFunction = std::function<int(std::string_view message, const std::vector<std::string>& choices)>;
void setAlertFunction(AlertFunction alert);

// Set by the default handler for an open sharing violation and an append
// lock failure; never read by this program.
bool networkError();
void setNetworkError(bool on);

// Requests the end of the program from a break key: writes nothing, throws
// ProgramExit(false). The caller writes its own "Cancelled at: " report first.
[[noreturn]] void cancelProgram();

// Unrecoverable errors: report to the error output and the log file, release
// the console, exit with code 1 without unwinding.
[[noreturn]] void unrecoverableError(int code, std::string_view text);

// Writes the unrecoverable-error report (error output and the KVOUTLOG file)
// without exiting; unrecoverableError and the crash report use it.
// Allocates nothing, so the crash handler can use it: the texts are put together
// in a fixed buffer (a report longer than it is cut). `direct` writes the error
// output straight to its handle instead of through the console's writer.
void writeUnrecoverableReport(int code, std::string_view text, bool direct = false);

}  // namespace rankfreq::runtime
