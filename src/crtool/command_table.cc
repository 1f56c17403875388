/*
 * Runs crtool's commands from one table of Command pointers, which serves both the lookup by name
 * and the text of the general help. runCrtool calls run, which answers the global options itself
 * or passes the remaining arguments to the command through an OptionScanner. Commands return
 * nothing: reaching the end means exit code 0, and a thrown Failure becomes an error line and its
 * own code. A request for help inside a command also arrives as an exception and is answered here.
 */
#include <new>
#include <string>
#include <string_view>

#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/standard_output.h"
#include "crtool/commands.h"
#include "runtime/version.h"

namespace rankfreq::crtool {

namespace {

// In the order `crtool --help` shows them.
constexpr const Command* kCommands[] = {
    &kImportCommand, &kCsvCommand, &kRpysCommand, &kMergeCommand, &kIndicatorsCommand, &kPeaksCommand,
    &kReportCommand,
};

constexpr std::string_view kVersion = "crtool " RANKFREQ_VERSION "\n";
constexpr std::string_view kMainHelp = "crtool --help";

constexpr std::string_view kExitCodes = R"(Exit codes: 0 done, 1 an error (one line on the standard error), 2 a usage
error or an existing table without --force.
)";

// The usage of `crtool --help`: every command's synopsis, then its summary.
std::string usage() {
  std::string text;
  // "Usage: " and the blanks of the later lines are both 7 characters wide, so the synopses line
  // up.
  for (const Command* command : kCommands)
    text += (text.empty() ? "Usage: " : "       ") + std::string(command->synopsis) + "\n";
  text += "       crtool --help | --version\n";
  // The newline before each summary makes a blank line, as the text before it already ends in one.
  for (const Command* command : kCommands) text += "\n" + std::string(command->summary);
  text += "\n";
  text += kExitCodes;
  return text;
}

const Command* findCommand(std::string_view name) {
  for (const Command* command : kCommands)
    if (command->name == name) return command;
  return nullptr;
}

// finish() comes after the last write; commands that write results themselves keep the same order.
void writeOut(std::FILE* out, std::string_view text) {
  cli::StandardOutput output(out);
  output.write(text);
  output.finish();
}

void run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) cli::usageError("no command", kMainHelp);
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") return writeOut(out, usage());
  if (first == "--version") return writeOut(out, kVersion);
  const Command* command = findCommand(first);
  if (command == nullptr) {
    if (first.size() > 1 && first[0] == '-') cli::usageError("unknown option " + first, kMainHelp);
    cli::usageError("unknown command " + first, kMainHelp);
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Names the help that usage errors point to. A command without help of its own, such as csv,
  // points to "crtool --help", matching what the handler below prints for it.
  const std::string help =
      command->help.empty() ? std::string(kMainHelp) : "crtool " + std::string(command->name) + " --help";
  cli::OptionScanner scan(rest, help);
  try {
    command->run(scan, out, err);
  } catch (const cli::HelpRequested&) {
    writeOut(out, command->help.empty() ? usage() : std::string(command->help));
  }
}

}  // namespace

int runCrtool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  try {
    run(args, out, err);
  } catch (const cli::Failure& failure) {
    cli::reportFailure(err, failure);
    return failure.exitCode;
  } catch (const std::bad_alloc&) {
    // The command has unwound: its files under way are gone, its tables
    // closed.
    cli::reportFailure(err, cli::Failure{"", 0, "out of memory"});
    return cli::kExitFailure;
  }
  return 0;
}

}  // namespace rankfreq::crtool
