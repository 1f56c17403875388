// Process entry: hands the run over to the start-up frame with the hooks of the
// layers above the run-time. `--help` and `--version` are answered here, before
// the terminal is taken over, and end the process with code 0.
#include <cstdio>
#include <string_view>

#include "console/console_start.h"
#include "index/ntx_area.h"
#include "report/rankfreq_dialogue.h"
#include "report/report_variables.h"
#include "runtime/startup.h"
#include "runtime/version.h"
#include "table/commands.h"
#include "table/work_area.h"

namespace {

// Joined from adjacent literals at compile time, so RANKFREQ_VERSION must expand to a string
// literal.
constexpr std::string_view kVersion = "rankfreq " RANKFREQ_VERSION "\n";

// Printed exactly as laid out here, including indentation. The text starts right after the opening
// parenthesis to avoid a blank first line, and a closing parenthesis directly followed by a double
// quote would end the literal early.
constexpr std::string_view kUsage = R"(Usage: rankfreq [//SWITCH ...]

Ranks the cited references of cr.dbf (field CR: the reference text, field RPY:
its publication year) by frequency, for a range of publication years asked for
in a two-field form. Everything happens in the current directory.

Reads:   cr.dbf
Writes:  rankfreq.dbf (CR C 160, N_CR N 6, PERC_YR N 7.2, RPY N 5, PERC_ALL N 7.2),
         most frequent reference first; leaves cr.ntx, irpy.ntx, temp.ntx and
         temp.dbf beside it.

Keys in the form:
  digits, letters      type over the field (Ins toggles insert mode, shown as
                       "Ins" at the top right)
  Enter                next field; Enter on the last field starts the run
  Up/Down, Tab/Shift+Tab  previous/next field
  PgDn, PgUp, Ctrl+W   start the run at once, keeping the edits
  Esc                  undo the current field and start the run
  Left/Right, Home/End, Ctrl+Left/Right   move the cursor
  Backspace, Del, Ctrl+T, Ctrl+Y, Ctrl+U   delete left, delete, delete word,
                       delete to end, undo the field
  Alt+C (or Ctrl+Break, the interrupt key)  cancel the program

Switches (also read from the environment variable KORVANE, else TRESSEL):
  //NOALERT    no error box: an error is written to the error output at once
  //STDERR[:n] with no value, 0 or 1: error output to the standard output
  //GT<name>   terminal driver: TRM (terminal), STD (plain stream), NUL (none)
  //INFO, //BUILD  version and build report on the error output
  The environment variable KV_GT names the terminal driver too.

Unattended runs: when standard input or output is not a terminal the program
reads its keys from standard input and writes plain text, e.g.
  printf '19801995x' | rankfreq
types 1980 and 1995 into the form and answers the final "Any key >" with x.

Exit codes: 0 after a run (also after a cancel), 1 after an error that was
answered with "Quit" or an unrecoverable error.

Options (answered without starting the program):
  --help       this text
  --version    the version
)";

// A short count means the write failed. Since stdout may buffer, success here does not yet prove
// that the text has left the process; the caller has to flush as well.
bool writeAll(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace rankfreq;
  // The whole command line is scanned before anything starts, so either option works in any
  // position, even after switches. With both given, the first one decides.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "--version") {
      const bool ok = writeAll(arg == "--help" ? kUsage : kVersion);
      // The flush runs even after a failed write, and either failure gives exit code 1, so a
      // script redirecting the text to a full disk notices.
      return std::fflush(stdout) == 0 && ok ? 0 : 1;
    }
  }

  // The hooks must be complete before runProgram receives them, as they are its link to the table,
  // index and report layers.
  runtime::ProgramHooks hooks;
  console::installConsoleHooks(hooks);
  hooks.registerDrivers = [] {
    table::registerTableDrivers();
    index::registerNtxDriver();
    report::installFormNameLookup();
  };
  hooks.closeAllAreas = [] { table::DBCLOSEALL(); };
  // Empties both containers that outlive the main procedure, the report variables and the form's
  // GetList.
  hooks.releaseVariables = [] {
    report::reportVariables().clear();
    report::GetList().clear();
  };
  // The argument list is accepted to fit the hook's signature and ignored; RANKFREQ takes no
  // parameters.
  hooks.mainProcedure = [](const std::vector<std::string>&) { report::RANKFREQ(); };
  hooks.mainName = "RANKFREQ";
  return runtime::runProgram(argc, argv, hooks);
}
