// The commands of crtool: one table (command_table.cc) lists them in the
// order `crtool --help` shows them, and each lives in a file of its own,
// `<name>_command.cc`, that defines its Command.
//
// To add a command: write `<name>_command.cc` defining `const Command
// kNameCommand` (its name, synopsis, summary, help and run function),
// declare it below and add it to the table. Its run function reads its
// options through the scanner it is given (OptionScanner), writes its
// results, and throws a cli::Failure for every fault; it returns only when
// the command has succeeded. Exit codes, error lines and help are the
// table's business, never the command's.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_scanner.h"
#include "exchange/import.h"

namespace rankfreq::crtool {

struct Command {
  std::string_view name;
  // Its lines in the usage of `crtool --help`, from "crtool NAME" on
  // (lines after the first indented to stand under it).
  std::string_view synopsis;
  // Its paragraph in `crtool --help`.
  std::string_view summary;
  // What `crtool NAME --help` prints; empty: the usage of `crtool --help`,
  // whose summary then describes every option.
  std::string_view help;
  // Reads the options through `scan` (whose usage errors point to the help)
  // and runs; `out` is the standard output, `err` the standard error.
  void (*run)(cli::OptionScanner& scan, std::FILE* out, std::FILE* err);
};

extern const Command kImportCommand;
extern const Command kCsvCommand;
extern const Command kRpysCommand;
extern const Command kMergeCommand;
extern const Command kIndicatorsCommand;
extern const Command kPeaksCommand;
extern const Command kReportCommand;

// The options of `crtool import ARGS...` (the arguments after its name).
exchange::ImportOptions importOptions(const std::vector<std::string>& args);

// The whole program: runs the command the arguments (without the program
// name) name and returns the exit code.
int runCrtool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rankfreq::crtool
