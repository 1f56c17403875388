/*
 * Follows a runtime error from its text to its end. The first tests build the message line, the
 * DOS error line and the choices from an ErrorInfo; the next ones pass it through raiseError to
 * the installed handler and check which answers are accepted. Then the default handler is run with
 * and without an alert box, up to the "Quit" report and the ProgramExit it throws, and last come
 * the unrecoverable errors, which end the process and write a log. Handlers, the alert function,
 * the network flag and the error level outlive a single test, so many tests set them at the start
 * and reset them at the end.
 */
#include "runtime/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "runtime/block.h"
#include "runtime/error_output.h"
#include "runtime/operators.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "runtime_test_support.h"

namespace rankfreq::runtime {
namespace {

// A filter whose field turned out to be text: raises BASE/1076.
bool greaterEqualFails() { return greaterEqual(Value::character("1980"), Value::integer(1980)); }

// The sample error of many tests below. It allows both retry and default, and has a file name as
// well as an operation, so the message has to choose between them.
ErrorInfo openError() {
  return ErrorInfo{.subSystem = "DBFNTX",
                   .genCode = GenericCode::Open,
                   .subCode = 1001,
                   .operation = "DBUSEAREA",
                   .fileName = "cr.dbf",
                   .osCode = 2,
                   .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault};
}

// ---- message line ------------------------------------------------------

struct MessageCase {
  // The two texts are kept apart because the callers join them differently: with a semicolon in
  // the alert box, with a blank in the written report.
  ErrorInfo info;
  const char* line;
  const char* osLine;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the message line for a
// failing case, where it would otherwise dump the bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.line; }

class MessageLine : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageLine, Composition) {
  EXPECT_EQ(errorMessageLine(GetParam().info), GetParam().line);
  EXPECT_EQ(errorOsLine(GetParam().info), GetParam().osLine);
}

// Works on its own copy and returns it, so that a case can be written as one expression inside the
// Values list.
ErrorInfo withSeverity(ErrorInfo info, int severity) {
  info.severity = severity;
  return info;
}

ErrorInfo withDescription(ErrorInfo info, std::string description) {
  info.description = std::move(description);
  return info;
}

// The cases fix the rules of the line. The file name wins over the operation, as in the first
// case, where DBUSEAREA does not appear. Severity 1 turns "Error" into "Warning". A description
// set by the caller replaces the generic text, and without an OS code the second line is empty.
INSTANTIATE_TEST_SUITE_P(
    Examples, MessageLine,
    ::testing::Values(
        MessageCase{openError(), "Error DBFNTX/1001  Open error: cr.dbf", "(DOS Error 2)"},
        MessageCase{ErrorInfo{.subSystem = "BASE",
                              .genCode = 1,
                              .subCode = 1076,
                              .operation = ">=",
                              .flags = ErrorFlag::CanSubstitute},
                    "Error BASE/1076  Argument error: >=", ""},
        MessageCase{ErrorInfo{.subSystem = "DBCMD", .genCode = 35, .subCode = 2001, .operation = "DBSKIP"},
                    "Error DBCMD/2001  Workarea not in use: DBSKIP", ""},
        MessageCase{ErrorInfo{.subSystem = "DBFNTX",
                              .genCode = 34,
                              .subCode = 1021,
                              .operation = "N_CR",
                              .flags = ErrorFlag::CanDefault},
                    "Error DBFNTX/1021  Data width error: N_CR", ""},
        MessageCase{
            withSeverity(ErrorInfo{.subSystem = "BASE", .genCode = 14, .subCode = 1003, .operation = "VCR", .flags = 1},
                         1),
            "Warning BASE/1003  Variable does not exist: VCR", ""},
        // an empty description, no file name and no operation: ends with the two blanks
        MessageCase{ErrorInfo{.subSystem = "BASE", .genCode = 9, .subCode = 9}, "Error BASE/9  ", ""},
        MessageCase{withDescription(ErrorInfo{.subSystem = "TERM",
                                              .genCode = 20,
                                              .subCode = 2013,
                                              .operation = "SET",
                                              .fileName = "out.txt",
                                              .osCode = 5,
                                              .flags = 5},
                                    "Custom"),
                    "Error TERM/2013  Custom: out.txt", "(DOS Error 5)"}));

// "Quit" stands first whatever the flags are, and the positions matter, since the alert box
// answers with a number. CanSubstitute adds no choice of its own.
TEST(ErrorChoices, FollowTheFlags) {
  EXPECT_EQ(errorChoices(openError()), (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_EQ(
      errorChoices(ErrorInfo{.subSystem = "BASE", .genCode = 1, .subCode = 1081, .flags = ErrorFlag::CanSubstitute}),
      (std::vector<std::string>{"Quit"}));
  EXPECT_EQ(
      errorChoices(ErrorInfo{.subSystem = "DBFNTX", .genCode = 34, .subCode = 1021, .flags = ErrorFlag::CanDefault}),
      (std::vector<std::string>{"Quit", "Default"}));
}

TEST(GenericDescriptions, TableAndGaps) {
  EXPECT_EQ(genericDescription(0), "Unknown error");
  EXPECT_EQ(genericDescription(21), "Open error");
  EXPECT_EQ(genericDescription(45), "Object destructor failure");
  // These codes have no text. The result is an empty string, unlike code 0, which gives "Unknown
  // error".
  for (int code : {9, 10, 19, 26, 27, 28, 29, 42, 43, 44}) EXPECT_EQ(genericDescription(code), "") << code;
}

// Each named generic code stands for the number its text belongs to.
TEST(GenericDescriptions, NamesMatchTheirTexts) {
  const std::pair<int, const char*> named[] = {
      {GenericCode::Argument, "Argument error"},
      {GenericCode::ZeroDivisor, "Zero divisor"},
      {GenericCode::NoVariable, "Variable does not exist"},
      {GenericCode::NoAlias, "Alias does not exist"},
      {GenericCode::IllegalAlias, "Illegal characters in alias"},
      {GenericCode::AliasInUse, "Alias already in use"},
      {GenericCode::Create, "Create error"},
      {GenericCode::Open, "Open error"},
      {GenericCode::Close, "Close error"},
      {GenericCode::Read, "Read error"},
      {GenericCode::Write, "Write error"},
      {GenericCode::Unsupported, "Operation not supported"},
      {GenericCode::Corruption, "Corruption detected"},
      {GenericCode::DataType, "Data type error"},
      {GenericCode::DataWidth, "Data width error"},
      {GenericCode::NoWorkArea, "Workarea not in use"},
      {GenericCode::NotIndexed, "Workarea not indexed"},
      {GenericCode::ExclusiveRequired, "Exclusive required"},
      {GenericCode::LockRequired, "Lock required"},
      {GenericCode::WriteNotAllowed, "Write not allowed"},
      {GenericCode::AppendLock, "Append lock failed"},
      {GenericCode::LockFailure, "Lock failure"},
  };
  for (const auto& [code, text] : named) EXPECT_EQ(genericDescription(code), text) << code;
}

// ---- the hand-over -----------------------------------------------------

TEST(HandOver, CountsTriesOnlyForRetryableErrors) {
  // The handler answers true, true, false, so the loop raises the error three times and leaves on
  // the third, when false means "Default". The count of tries is kept in the ErrorInfo that the
  // caller passes in again, hence the same object in every round.
  int calls = 0;
  setErrorHandler([&](ErrorInfo&) { return Value::logical(++calls < 3); });
  ErrorInfo info = openError();
  while (raiseError(info).retry()) {}
  EXPECT_EQ(info.tries, 3);
  // By now calls is 3, so the handler answers false, which this error accepts as a default.
  // Without CanRetry the count of tries stays at 0.
  ErrorInfo noRetry{.subSystem = "DBFNTX", .genCode = 34, .subCode = 1021, .flags = ErrorFlag::CanDefault};
  EXPECT_TRUE(raiseError(noRetry).isDefault());
  EXPECT_EQ(noRetry.tries, 0);
  // The handler refers to the local counter, so it must not stay installed after the test returns.
  setErrorHandler(nullptr);
}

TEST(HandOver, FillsMissingDescription) {
  SubstituteHandler handler(Value::integer(1));
  // The description is left empty on purpose: the handler should receive the generic text for code
  // 5.
  ErrorInfo info;
  info.genCode = 5;
  info.flags = ErrorFlag::CanSubstitute;
  const ErrorOutcome outcome = raiseError(info);
  // With CanSubstitute the handler's value is itself the result, here the integer 1, and not a
  // choice between retry and default.
  EXPECT_TRUE(outcome.substitute());
  EXPECT_EQ(outcome.value.asInt64(), 1);
  EXPECT_EQ(handler.last().description, "Zero divisor");
}

using HandOverDeathTest = ::testing::Test;

// A logical answer must match a flag: true needs CanRetry and false needs CanDefault. An integer
// needs CanSubstitute, which the third case lacks. An answer that does not match ends the process
// with error 9001.
TEST(HandOverDeathTest, RefusedAnswersAreUnrecoverable) {
  const struct {
    int flags;
    Value answer;
  } cases[] = {
      {ErrorFlag::CanDefault, Value::logical(true)},  // retry not allowed
      {ErrorFlag::CanRetry, Value::logical(false)},   // default not allowed
      {ErrorFlag::CanRetry, Value::integer(1)},       // not a logical
  };
  for (const auto& c : cases) {
    // The block runs in a child process, so its exit and the settings it changes do not reach the
    // other cases. The log goes to /dev/null to leave no file in the working directory.
    EXPECT_EXIT(
        {
          settings().reset();
          SET(SET_KVOUTLOG, Value::character("/dev/null"));
          SubstituteHandler handler(c.answer);
          // Parenthesised: the commas sit inside a macro argument.
          ErrorInfo info = (ErrorInfo{.subSystem = "X", .genCode = 1, .subCode = 1, .flags = c.flags});
          raiseError(info);
        },
        ::testing::ExitedWithCode(1), "Unrecoverable error 9001: Error recovery failure");
  }
}

TEST(HandOverDeathTest, NoHandlerAndNestedHandOvers) {
  EXPECT_EXIT(
      {
        setErrorHandler(nullptr);
        SET(SET_KVOUTLOG, Value::character("/dev/null"));
        ErrorInfo info = openError();
        raiseError(info);
      },
      ::testing::ExitedWithCode(1), "Unrecoverable error 9002: No ERRORBLOCK\\(\\) for error");
  EXPECT_EXIT(
      {
        SET(SET_KVOUTLOG, Value::character("/dev/null"));
        int depth = 0;
        setErrorHandler([&](ErrorInfo&) {
          ++depth;
          // Raising this error calls the same handler again, one level deeper, and no level ever
          // returns. The nesting limit is what ends it, with error 9003.
          ErrorInfo inner{.subSystem = "BASE", .genCode = 1, .subCode = 1, .flags = ErrorFlag::CanSubstitute};
          return raiseError(inner).value;  // the handler itself fails again and again
        });
        ErrorInfo info =
            (ErrorInfo{.subSystem = "BASE", .genCode = 1, .subCode = 1, .flags = ErrorFlag::CanSubstitute});
        raiseError(info);
      },
      ::testing::ExitedWithCode(1), "Unrecoverable error 9003: Too many recursive error handler calls");
}

// ---- the default handler -----------------------------------------------

TEST(DefaultHandler, SilentAnswers) {
  CapturedErrorOutput output;
  int alerts = 0;
  // Answers 1, "Quit", should a box be shown after all, and counts the call; the count must still
  // be 0 at the end.
  setAlertFunction([&](std::string_view, const std::vector<std::string>&) { return ++alerts, 1; });
  setNetworkError(false);

  ErrorInfo zero{
      .subSystem = "BASE", .genCode = 5, .subCode = 1340, .operation = "/", .flags = ErrorFlag::CanSubstitute};
  // A zero divisor is replaced by the integer 0 without asking. The kind is checked as well,
  // because a logical false would mean something else to the caller.
  EXPECT_EQ(defaultErrorHandler(zero).kind(), ValueKind::Integer);
  EXPECT_EQ(defaultErrorHandler(zero).asInt64(), 0);

  ErrorInfo lock{.subSystem = "DBFNTX", .genCode = 41, .subCode = 1038, .flags = ErrorFlag::CanRetry};
  // This retryable error is answered with true at once, so the caller tries again with no box
  // shown.
  EXPECT_TRUE(defaultErrorHandler(lock).logical());

  // The same open error as in the other tests except for OS code 32 in place of 2. That code alone
  // makes the handler choose the default silently and set the network error flag.
  ErrorInfo shared{.subSystem = "DBFNTX",
                   .genCode = 21,
                   .subCode = 1001,
                   .fileName = "cr.dbf",
                   .osCode = 32,
                   .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault};
  EXPECT_TRUE(defaultErrorHandler(shared).isLogical());
  EXPECT_FALSE(defaultErrorHandler(shared).logical());
  EXPECT_TRUE(networkError());

  // The flag is still set from the open error. Clearing it makes the last check prove that the
  // append error sets it too.
  setNetworkError(false);
  ErrorInfo append{.subSystem = "DBFNTX", .genCode = 40, .subCode = 1024, .flags = ErrorFlag::CanDefault};
  EXPECT_FALSE(defaultErrorHandler(append).logical());
  EXPECT_TRUE(networkError());

  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(output.text(), "");
  setAlertFunction(nullptr);
}

TEST(DefaultHandler, BoxRepeatsOnEscAndMapsChoices) {
  std::vector<std::string> messages;
  // Choices count from 1, so 2 is "Retry" and 3 is "Default", while 0 stands for Esc and brings
  // the box back. The first call uses up three answers and the second call the fourth.
  std::vector<int> answers{0, 0, 2, 3};  // Esc, Esc, Retry; then Default
  std::size_t next = 0;
  std::vector<std::string> shownChoices;
  setAlertFunction([&](std::string_view message, const std::vector<std::string>& choices) {
    messages.emplace_back(message);
    shownChoices = choices;
    return answers[next++];
  });
  ErrorInfo info = openError();
  EXPECT_TRUE(defaultErrorHandler(info).logical());
  // Three answers consumed means that the box was shown again after each Esc and was closed by the
  // third answer.
  EXPECT_EQ(next, 3u);
  EXPECT_FALSE(defaultErrorHandler(info).logical());
  // The semicolon parts the message from the DOS error line within the one text given to the box.
  EXPECT_EQ(messages.front(), "Error DBFNTX/1001  Open error: cr.dbf;(DOS Error 2)");
  EXPECT_EQ(shownChoices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  setAlertFunction(nullptr);
}

TEST(DefaultHandler, QuitWritesReportSetsErrorLevelAndExits) {
  CapturedErrorOutput output;
  // Starts from 0 so that the 1 found later must come from the handler.
  setErrorLevel(0);
  setAlertFunction([](std::string_view, const std::vector<std::string>&) { return 1; });
  ProcedureFrame main("RANKFREQ", 29);
  {
    // The frame belongs to the inner block and leaves the stack at its end. No line was given, so
    // the report shows DBUSEAREA(0).
    ProcedureFrame command("DBUSEAREA");
    ErrorInfo info = openError();
    // "Quit" is an exception rather than a process exit, which lets the frames unwind and the test
    // go on to read what was written.
    EXPECT_THROW(defaultErrorHandler(info), ProgramExit);
  }
  EXPECT_EQ(output.text(),
            "\r\nError DBFNTX/1001  Open error: cr.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  "
            "\r\nCalled from RANKFREQ(29)  ");
  EXPECT_EQ(errorLevel(), 1);
  setErrorLevel(0);
  setAlertFunction(nullptr);
}

TEST(DefaultHandler, WithoutBoxGoesStraightToQuit) {
  CapturedErrorOutput output;
  setAlertFunction(nullptr);
  // No procedure frame is open in this test, so the expected report ends after the message, with
  // no "Called from" line.
  ErrorInfo info{
      .subSystem = "BASE", .genCode = 1, .subCode = 1076, .operation = ">=", .flags = ErrorFlag::CanSubstitute};
  try {
    defaultErrorHandler(info);
    // Reached only if the handler returns, which it must not do for an error that ends in "Quit".
    FAIL() << "no exit";
  } catch (const ProgramExit& exit) {
    EXPECT_TRUE(exit.runExitProcedures());
  }
  EXPECT_EQ(output.text(), "\r\nError BASE/1076  Argument error: >=");
  setErrorLevel(0);
}

TEST(DefaultHandler, BlockFramesNameTheirProcedure) {
  CapturedErrorOutput output;
  DefaultHandlerScope scope;
  ProcedureFrame main("RANKFREQ", 30);
  // The block records the procedure and line where it was made, 30. The line of main then moves to
  // 31, so the two numbers in the report can be told apart: (b)RANKFREQ(30) for the block,
  // RANKFREQ(31) for the procedure that runs the command.
  const Block filter{[] { return Value::logical(greaterEqualFails()); }, "RPY>=1980", "RANKFREQ", 30};
  main.setLine(31);
  {
    ProcedureFrame command("DBGOTOP");
    EXPECT_THROW(filter.evaluate(), ProgramExit);
  }
  EXPECT_EQ(output.text(),
            "\r\nError BASE/1076  Argument error: >="
            "\r\nCalled from (b)RANKFREQ(30)  "
            "\r\nCalled from DBGOTOP(0)  "
            "\r\nCalled from RANKFREQ(31)  ");
  // The exception passed through the block's frame and the command's, and only main is left. A
  // frame left behind would show up in the reports of later tests.
  EXPECT_EQ(procedureDepth(), 1);  // the block's and the command's frames are gone
  setErrorLevel(0);
}

// ---- unrecoverable errors ----------------------------------------------

class ScratchDirectory : public ::testing::Test {
 protected:
  // The old working directory is saved before the change, as TearDown needs it to get back.
  void SetUp() override {
    original_ = std::filesystem::current_path();
    // The process id and the test name keep test programs running at the same time out of each
    // other's directories.
    dir_ = std::filesystem::temp_directory_path() / ("rf_runtime_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same process id would bring an old log along,
    // and the entry counts would be wrong.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    settings().reset();
  }
  void TearDown() override {
    // The working directory is moved back first, so the scratch directory is not in use when it is
    // removed.
    std::filesystem::current_path(original_);
    std::filesystem::remove_all(dir_);
    settings().reset();
  }
  // Binary mode keeps the CR LF pairs that the log checks compare. A missing file gives an empty
  // string.
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path original_;
  std::filesystem::path dir_;
};

using UnrecoverableDeathTest = ScratchDirectory;

TEST_F(UnrecoverableDeathTest, WritesErrorOutputAndAppendsLog) {
  // Each round ends a child process of its own, which inherits the scratch directory. Two rounds
  // must therefore leave two entries in one log, which shows that the file is appended to and not
  // overwritten.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EXIT(
        {
          SET(SET_KVOUTLOGINFO, Value::character("sample info"));
          ProcedureFrame main("RANKFREQ", 12);
          ProcedureFrame inner("DBUSEAREA");
          unrecoverableError(9012, "Can't locate the starting procedure: 'MAIN'");
        },
        ::testing::ExitedWithCode(1),
        "^\r\nUnrecoverable error 9012: Can't locate the starting procedure: 'MAIN'\r\n"
        "Called from DBUSEAREA\\(0\\)\r\nCalled from RANKFREQ\\(12\\)\r\n$");
  }
  const std::string log = readFile("kv_out.log");
  // The date and time vary, so they are matched by their form; all other lines are fixed. The
  // parentheses and dots are escaped because the text is a regular expression.
  const std::regex entry(
      "Application Internal Error - [^\r\n]*\r\n"
      "Terminated at: [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"
      "Info: sample info\r\n"
      "Unrecoverable error 9012: Can't locate the starting procedure: 'MAIN'\r\n"
      "Called from DBUSEAREA\\(0\\)\r\n"
      "Called from RANKFREQ\\(12\\)\r\n" +
      std::string(72, '-') + "\r\n");
  std::smatch m;
  std::string rest = log;
  int entries = 0;
  // Eats the log one entry at a time. A match must start at position 0, so bytes between entries
  // are reported, and the check on rest after the loop catches bytes behind the last one.
  while (std::regex_search(rest, m, entry)) {
    EXPECT_EQ(m.position(0), 0) << "unexpected bytes in the log";
    // The suffix is made into a string of its own before rest is overwritten. After that, m points
    // into the old text and must not be read until the next search fills it.
    rest = m.suffix();
    ++entries;
  }
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(rest, "");
}

TEST_F(UnrecoverableDeathTest, LogWithoutInfoLineAndCustomName) {
  EXPECT_EXIT(
      {
        SET(SET_KVOUTLOG, Value::character("other.log"));
        unrecoverableError(9013, "No starting procedure");
      },
      ::testing::ExitedWithCode(1), "Unrecoverable error 9013: No starting procedure");
  const std::string log = readFile("other.log");
  // SetUp has reset the settings and no info text is set here, so the entry must leave the line
  // out altogether.
  EXPECT_EQ(log.find("Info:"), std::string::npos);
  // No procedure frame is open, so the row of 72 dashes follows the error line directly.
  EXPECT_NE(log.find("\r\nUnrecoverable error 9013: No starting procedure\r\n" + std::string(72, '-') + "\r\n"),
            std::string::npos);
  // The new name replaces the default one; the log must not be written to both files.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "kv_out.log"));
}

}  // namespace
}  // namespace rankfreq::runtime
