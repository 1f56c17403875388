/*
 * Tests start-up in two layers: switch parsing on its own, then runProgram as a whole with a fake
 * console and main procedure. ProgramRun supplies hooks that append to a trace, so a test can
 * compare the order of steps, or replace one hook to provoke an error, a quit or a cancel.
 * Redirect catches what reaches descriptors 1 and 2. Cases that end the process run inside
 * EXPECT_EXIT, in a child process, and the RunProgram fixture clears the environment variables
 * that would otherwise influence a run.
 */
#include "runtime/startup.h"
#include "runtime/switches.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/error_output.h"
#include "runtime/operators.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"

namespace rankfreq::runtime {
namespace {

// ---- switch parsing ------------------------------------------------------

struct SwitchCase {
  std::vector<std::string> args;
  // Null stands for a variable that is not set and "" for one that is set but empty; in both cases
  // TRESSEL is used instead.
  const char* korvane;
  const char* tressel;
  const char* name;
  bool found;
  // Compared only when `found` is true.
  const char* value;
};

// googletest calls this to describe a parameter. The null checks are required, since streaming a
// null char pointer is undefined.
void PrintTo(const SwitchCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
  if (c.korvane != nullptr) *os << "KORVANE=" << c.korvane << ' ';
  if (c.tressel != nullptr) *os << "TRESSEL=" << c.tressel << ' ';
  *os << "-> " << c.name;
}

class SwitchLookup : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchLookup, FindsNameAndValue) {
  const SwitchCase& c = GetParam();
  const Switches s = parseSwitches(c.args, c.korvane, c.tressel);
  // The placeholder proves that find() really writes the value: a switch without one must replace
  // "unset" with "".
  std::string value = "unset";
  EXPECT_EQ(s.find(c.name, &value), c.found);
  if (c.found) {
    EXPECT_EQ(value, c.value);
  }
}

// Names match as prefixes, ignoring case: "//INFOX" answers INFO with "X", but "//INF" is too
// short. Values keep their case ("nul"). Command line and environment are merged by name, so
// "//INFO" does not hide a GT from KORVANE, whereas a non-empty KORVANE hides TRESSEL completely.
// Environment text is split at blanks, tabs, ";" and ",", and its words need no "//":
// "info;stderr:1" holds two switches.
INSTANTIATE_TEST_SUITE_P(
    Forms, SwitchLookup,
    ::testing::Values(SwitchCase{{"//info"}, nullptr, nullptr, "INFO", true, ""},
                      SwitchCase{{"//INFOX"}, nullptr, nullptr, "INFO", true, "X"},
                      SwitchCase{{"//STDERR:1"}, nullptr, nullptr, "STDERR", true, "1"},
                      SwitchCase{{"//STDERR"}, nullptr, nullptr, "STDERR", true, ""},
                      SwitchCase{{"//stderr:2"}, nullptr, nullptr, "STDERR", true, "2"},
                      SwitchCase{{"//GTWIN"}, nullptr, nullptr, "GT", true, "WIN"},
                      SwitchCase{{"//GT::x"}, nullptr, nullptr, "GT", true, ":x"},  // only one ":" is skipped
                      SwitchCase{{"--kv:noalert"}, nullptr, nullptr, "NOALERT", true, ""},
                      SwitchCase{{"--KV:BATCH"}, nullptr, nullptr, "BATCH", true, ""},
                      SwitchCase{{"//kv:gtnul"}, nullptr, nullptr, "GT", true, "nul"},
                      SwitchCase{{"/info", "-info", "info", "--info"}, nullptr, nullptr, "INFO", false, ""},
                      SwitchCase{{"//INF"}, nullptr, nullptr, "INFO", false, ""},
                      // environment: KORVANE, else TRESSEL; the command line wins
                      SwitchCase{{}, "//GTNUL", nullptr, "GT", true, "NUL"},
                      SwitchCase{{"//GTWIN"}, "//GTNUL", nullptr, "GT", true, "WIN"},
                      SwitchCase{{"//INFO"}, "//GTNUL", nullptr, "GT", true, "NUL"},
                      SwitchCase{{}, "", "//GTSTD", "GT", true, "STD"},
                      SwitchCase{{}, nullptr, "//GTSTD", "GT", true, "STD"},
                      SwitchCase{{}, "//INFO", "//GTSTD", "GT", false, ""},
                      SwitchCase{{}, "info;stderr:1,--kv:batch\t//kv:gtx", nullptr, "STDERR", true, "1"},
                      SwitchCase{{}, "info;stderr:1,--kv:batch\t//kv:gtx", nullptr, "BATCH", true, ""},
                      SwitchCase{{}, "info;stderr:1,--kv:batch\t//kv:gtx", nullptr, "GT", true, "x"},
                      SwitchCase{{}, "  info  ", nullptr, "INFO", true, ""}));

// The body is what follows "//" or "--kv:", the latter in either case. The colon is part of the
// prefix, so "--kv" is an ordinary argument, while a bare "//" is already a switch. The body
// pointer may be omitted.
TEST(Switches, ArgumentsThatAreSwitches) {
  std::string body;
  EXPECT_TRUE(isSwitchArgument("//INFO", &body));
  EXPECT_EQ(body, "INFO");
  EXPECT_TRUE(isSwitchArgument("--Kv:x", &body));
  EXPECT_EQ(body, "x");
  EXPECT_TRUE(isSwitchArgument("//"));
  EXPECT_FALSE(isSwitchArgument("--kv"));
  EXPECT_FALSE(isSwitchArgument("1980"));
}

// ---- runProgram ------------------------------------------------------------

// Redirects a descriptor into a temporary file for the scope.
class Redirect {
 public:
  explicit Redirect(int fd) : fd_(fd) {
    // mkstemp writes the final name over the X's, so it needs a modifiable buffer. The name is
    // unlinked at once and the file is then reached only through its descriptor.
    std::string name = (std::filesystem::temp_directory_path() / "rf_redirect_XXXXXX").string();
    file_ = ::mkstemp(name.data());
    ::unlink(name.c_str());
    // Keep a duplicate of the real descriptor, because dup2 is about to replace it.
    saved_ = ::dup(fd_);
    ::dup2(file_, fd_);
  }
  ~Redirect() { restore(); }
  // Ends the redirection before reading, so later output, including failure messages, goes to the
  // real descriptor again. pread takes its own offset because the writes shared this file's
  // position and left it at the end.
  std::string text() {
    restore();
    std::string out;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = ::pread(file_, buffer, sizeof buffer, offset)) > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      offset += n;
    }
    return out;
  }

 private:
  void restore() {
    // Both text() and the destructor come here; -1 marks the descriptor as already put back.
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int file_;
  int saved_ = -1;
};

// The hooks capture `this`, so an instance must stay where it was built: the hooks of a copy would
// still write to the original's trace.
struct ProgramRun {
  std::vector<std::string> trace;
  ProgramHooks hooks;
  ProgramRun() {
    hooks.startConsole = [this](const std::string& name) {
      // The driver name follows the colon, so a bare "start:" means that an empty name was asked
      // for.
      trace.push_back("start:" + name);
      return ConsoleStart::Started;
    };
    hooks.terminalVersion = [] { return std::string("Test terminal 1.0"); };
    hooks.releaseConsole = [this] { trace.push_back("release"); };
    hooks.registerDrivers = [this] { trace.push_back("drivers"); };
    hooks.closeAllAreas = [this] { trace.push_back("close"); };
    hooks.releaseVariables = [this] { trace.push_back("variables"); };
    hooks.exitProcedures = [this] { trace.push_back("exit"); };
    hooks.mainProcedure = [this](const std::vector<std::string>& args) {
      std::string line = "main";
      for (const std::string& a : args) line += " " + a;
      trace.push_back(line);
    };
  }
  // Builds a C-style argv: program name first, null pointer last. The pointers refer to the
  // strings in `args`, so they are taken only after the insert, which may move those strings, and
  // `args` lives until runProgram returns.
  int operator()(std::vector<std::string> args) {
    args.insert(args.begin(), "rankfreq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return runProgram(static_cast<int>(args.size()), argv.data(), hooks);
  }
};

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KORVANE");
    ::unsetenv("TRESSEL");
    ::unsetenv("KV_GT");
  }
  // Clearing again keeps a variable set by one test from reaching the next.
  void TearDown() override { SetUp(); }
};

// Switches are taken out before the main procedure sees its arguments, so only "1980" and "x"
// remain. The console is released last, after the steps that might still need it.
TEST_F(RunProgram, NormalRunOrderAndExitCode) {
  ProgramRun run;
  EXPECT_EQ(run({"1980", "//INFO", "x", "--kv:BATCH"}), 0);
  EXPECT_EQ(run.trace,
            (std::vector<std::string>{"start:", "drivers", "main 1980 x", "exit", "close", "variables", "release"}));
}

TEST_F(RunProgram, QuitEndsWithErrorLevelOneOnStandardError) {
  ProgramRun run;
  run.hooks.mainProcedure = [](const std::vector<std::string>&) {
    // The frame supplies the name and line that appear as "Called from RANKFREQ(73)".
    ProcedureFrame main("RANKFREQ", 73);
    greaterEqual(Value::character("a"), Value::integer(1));
  };
  Redirect err(2), out(1);
  const int code = run({});
  const std::string errText = err.text(), outText = out.text();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(errText, "\r\nError BASE/1076  Argument error: >=\r\nCalled from RANKFREQ(73)  ");
  EXPECT_EQ(outText, "");
  // Even after an error quit, shutdown runs through to releasing the console.
  EXPECT_EQ(run.trace.back(), "release");
  EXPECT_EQ(errorLevel(), 1);
}

// A bare "//STDERR", ":1" and ":0" send error output to standard output; ":2" or an unrelated
// switch leaves it on standard error. The other stream must stay empty.
TEST_F(RunProgram, StderrSwitchRoutesErrorOutput) {
  const struct {
    const char* arg;
    bool toStdout;
  } cases[] = {
      {"//STDERR", true}, {"//STDERR:1", true}, {"//STDERR:0", true}, {"//STDERR:2", false}, {"//nothing", false}};
  for (const auto& c : cases) {
    ProgramRun run;
    run.hooks.mainProcedure = [](const std::vector<std::string>&) {
      divide(Value::integer(1), Value::integer(0));  // silent: substitutes 0
      negate(Value::character("x"));
    };
    Redirect err(2), out(1);
    EXPECT_EQ(run({c.arg}), 1);
    const std::string errText = err.text(), outText = out.text();
    const std::string expected = "\r\nError BASE/1080  Argument error: -";
    EXPECT_EQ(c.toStdout ? outText : errText, expected) << c.arg;
    EXPECT_EQ(c.toStdout ? errText : outText, "") << c.arg;
  }
}

TEST_F(RunProgram, InfoReportLines) {
  ProgramRun run;
  Redirect err(2);
  EXPECT_EQ(run({"//info"}), 0);
  const std::string text = err.text();
  // rfind with position 0 only matches at the start, so this checks the first line. The memory
  // figures vary between runs, so just the text around them is compared.
  EXPECT_EQ(text.rfind("Test terminal 1.0\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nDS avail="), std::string::npos);
  EXPECT_NE(text.find("KB  MemStat:Off  MT:Off\r\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(RunProgram, AlertBoxUnlessNoAlert) {
  // The empty string is passed as a real, empty argument and stands for the run without the
  // switch.
  for (const char* arg : {"", "//NOALERT"}) {
    ProgramRun run;
    int boxes = 0;
    // The comma expression counts the box and then answers 1.
    run.hooks.alert = [&](std::string_view, const std::vector<std::string>&) { return ++boxes, 1; };
    run.hooks.mainProcedure = [](const std::vector<std::string>&) { UPPER(Value::integer(1)); };
    Redirect err(2);
    EXPECT_EQ(run({arg}), 1);
    // The text is written in both runs; the switch suppresses only the box.
    EXPECT_EQ(err.text(), "\r\nError BASE/1102  Argument error: UPPER");
    EXPECT_EQ(boxes, *arg ? 0 : 1) << arg;
  }
}

// Same effect as giving the switch on the command line: the error still ends the run with 1, but
// no box appears.
TEST_F(RunProgram, KorvaneSwitchTakesEffect) {
  ::setenv("KORVANE", "//NOALERT", 1);
  ProgramRun run;
  int boxes = 0;
  run.hooks.alert = [&](std::string_view, const std::vector<std::string>&) { return ++boxes, 1; };
  run.hooks.mainProcedure = [](const std::vector<std::string>&) { LOWER(Value::nil()); };
  Redirect err(2);
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(boxes, 0);
}

// NotFound moves on to the next candidate. Accepting only "NUL" exposes the whole order: the
// switch, then KV_GT, the empty name, "win" and finally "NUL".
TEST_F(RunProgram, TerminalDriverChoice) {
  ::setenv("KV_GT", "ENVDRV", 1);
  ProgramRun run;
  std::vector<std::string> tried;
  run.hooks.startConsole = [&](const std::string& name) {
    tried.push_back(name);
    return name == "NUL" ? ConsoleStart::Started : ConsoleStart::NotFound;
  };
  EXPECT_EQ(run({"//GTMINE"}), 0);
  EXPECT_EQ(tried, (std::vector<std::string>{"MINE", "ENVDRV", "", "win", "NUL"}));
}

// Unlike a quit, a cancel leaves "exit" out of the trace, yet areas, variables and console are
// still released. The error level was never raised, so the run returns 0.
TEST_F(RunProgram, CancelSkipsExitProceduresAndKeepsErrorLevel) {
  ProgramRun run;
  run.hooks.mainProcedure = [](const std::vector<std::string>&) { cancelProgram(); };
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(run.trace, (std::vector<std::string>{"start:", "drivers", "close", "variables", "release"}));
}

// QUIT unwinds out of the main procedure, and "exit" must still appear exactly once. The level set
// by ERRORLEVEL(3) becomes the exit code.
TEST_F(RunProgram, QuitRunsExitProceduresOnce) {
  ProgramRun run;
  run.hooks.mainProcedure = [](const std::vector<std::string>&) {
    ERRORLEVEL(3);
    internal::QUIT();
  };
  EXPECT_EQ(run({}), 3);
  EXPECT_EQ(run.trace, (std::vector<std::string>{"start:", "drivers", "exit", "close", "variables", "release"}));
}

TEST_F(RunProgram, ShutdownClosesAlternateFile) {
  ProgramRun run;
  const std::string name =
      (std::filesystem::temp_directory_path() / ("rf_alt_" + std::to_string(::getpid()) + ".txt")).string();
  // The main procedure leaves the file open on purpose: the trailing \x1a shows that shutdown
  // closed it.
  run.hooks.mainProcedure = [&](const std::vector<std::string>&) {
    SET(SET_ALTFILE, Value::character(name));
    writeAll(settings().alternateHandle(), "x");
  };
  EXPECT_EQ(run({}), 0);
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "x\x1a");
  ::unlink(name.c_str());
}

using RunProgramDeathTest = RunProgram;

// Both failures print the same text and differ only in the number: 9998 when no driver is found,
// 9995 when one fails to initialize. The messages are regular expressions, hence the escaped
// parentheses. googletest runs suites whose names end in DeathTest before the others.
TEST_F(RunProgramDeathTest, TerminalFailures) {
  const struct {
    ConsoleStart result;
    const char* message;
  } cases[] = {
      {ConsoleStart::NotFound, "Unrecoverable error 9998: Korvane terminal \\(GT\\) initialization failure"},
      {ConsoleStart::InitFailed, "Unrecoverable error 9995: Korvane terminal \\(GT\\) initialization failure"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ProgramRun run;
          run.hooks.startConsole = [&](const std::string&) {
            SET(SET_KVOUTLOG, Value::character("/dev/null"));  // after the start-up reset
            return c.result;
          };
          ::setenv("KORVANE", "", 1);
          run({});
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

// A null main hook means there is nothing to start. The log is redirected in registerDrivers,
// which runs after the start-up reset and before the main procedure is needed.
TEST_F(RunProgramDeathTest, MissingMainProcedure) {
  EXPECT_EXIT(
      {
        ProgramRun run;
        run.hooks.mainProcedure = nullptr;
        run.hooks.registerDrivers = [] { SET(SET_KVOUTLOG, Value::character("/dev/null")); };
        run({});
      },
      ::testing::ExitedWithCode(1), "Unrecoverable error 9012: Can't locate the starting procedure: 'RANKFREQ'");
}

// With "//BATCH" the crash is reported with its call stack and the process exits normally with
// code 1. Without it the report is still written, but the process then dies from the signal
// itself, which KilledBySignal checks.
TEST_F(RunProgramDeathTest, CrashSignalIsReported) {
  EXPECT_EXIT(
      {
        ProgramRun run;
        run.hooks.mainProcedure = [](const std::vector<std::string>&) {
          ProcedureFrame main("RANKFREQ", 5);
          SET(SET_KVOUTLOG, Value::character("/dev/null"));
          ::raise(SIGSEGV);
        };
        run({"//BATCH"});
      },
      ::testing::ExitedWithCode(1),
      "Unrecoverable error 6005: Exception error: SIGSEGV \\(11\\)\r\n(.|\r|\n)*Called from RANKFREQ\\(5\\)");
  EXPECT_EXIT(
      {
        ProgramRun run;
        run.hooks.mainProcedure = [](const std::vector<std::string>&) {
          SET(SET_KVOUTLOG, Value::character("/dev/null"));
          rlimit noCore = {};
          ::setrlimit(RLIMIT_CORE, &noCore);  // the system's default action must not leave a core file
          ::raise(SIGSEGV);
        };
        run({});
      },
      ::testing::KilledBySignal(SIGSEGV), "Unrecoverable error 6005");
}

}  // namespace
}  // namespace rankfreq::runtime
