/*
 * Turns crtool's arguments into an exit code by two routes. runCrtool looks the first argument up
 * in a table of runners; a runner found there gets the remaining arguments and parses them itself.
 * Otherwise parseCommandLine builds a Command, whose kind selects help, version, import or csv. A
 * usage error on the second route is a thrown Failure, which runCrtool prints and turns into the
 * exit code. Only the parsing stands inside that try block, so a Failure thrown by a runner,
 * runImport or runCsv would pass on to the caller.
 */
#include "crtool/command_line.h"

#include <cerrno>
#include <string_view>

#include "crtool/commands.h"
#include "exchange/csv_export.h"
#include "cli/failure.h"
#include "runtime/version.h"

namespace rankfreq::crtool {

using cli::Failure;
using cli::kExitClosedPipe;
using cli::kExitFailure;
using cli::kExitUsage;
using cli::reportFailure;

namespace {

// Commands beyond import and csv, by name.
struct CommandEntry {
  std::string_view name;
  CommandRunner run;
};
constexpr CommandEntry kCommands[] = {
    {"rpys", runRpys},
    {"merge", runMerge},
    {"indicators", runIndicators},
    {"report", runReport},
};

// A null result is no error here: runCrtool then goes on to parseCommandLine, which knows import,
// csv and the global options. An entry without a runner counts as absent, so the caller may call
// what it gets.
CommandRunner findCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands)
    if (entry.run != nullptr && entry.name == name) return entry.run;
  return nullptr;
}

constexpr std::string_view kVersion = "crtool " RANKFREQ_VERSION "\n";

// A raw string, written byte for byte by writeAll. The limits it states for --width are kept by
// parseWidth, so the two change together.
constexpr std::string_view kUsage = R"(Usage: crtool import [-o FILE] [--force] [--width N] FILE...
       crtool csv TABLE.dbf
       crtool rpys [--from YEAR] [--to YEAR] [--median N] [--by-citing-year]
                   [--svg FILE [--force] [--size WxH]] [TABLE.dbf]
       crtool merge [-o FILE] [--force] [--threshold T] [--decisions FILE] [--clusters FILE] [TABLE.dbf]
       crtool indicators [--from YEAR] [--to YEAR] [TABLE.dbf]
       crtool report [-o FILE] [--force] [--from YEAR] [--to YEAR] [--median N] [--top K]
                     [TABLE.dbf]
       crtool --help | --version

import  Reads Web of Science exports (plain text or tab-delimited, UTF-8 or
        UTF-16LE) and Scopus CSV exports, in the order given, and writes the
        table rankfreq reads: one record per cited reference, with the fields
        CR (the reference), RPY (its year), UT (the citing record's
        identifier) and PY (the citing record's year). A citing record whose
        identifier came before is skipped. The format is recognised from the
        file's content.
  -o FILE     the table to write (default cr.dbf)
  --force     replace the table when it exists
  --width N   width of CR, 1 to 256 (default: the longest reference, at most
              254); longer references are cut at a whole UTF-8 character
  --          what follows are files
  A report of the counts goes to the standard error.

csv     Writes a table as CSV (CR LF line ends, names on the first line) to
        the standard output, e.g.  crtool csv rankfreq.dbf > ranked.csv

rpys    Writes the reference publication year spectrum of a table (default
        cr.dbf) as CSV: per reference year the number of cited references,
        its deviation from the N-year median and the records per distinct
        reference; with --by-citing-year one spectrum per citing year;
        --svg FILE also draws it as an SVG chart, or as a map of the citing
        years (see crtool rpys --help)

merge   Joins the variant spellings of a cited reference in a table (default
        cr.dbf): references of one year whose first authors' names start
        alike are compared by name, source, title, volume and page; in each
        record of a cluster CR becomes the cluster's main text (CR_ORIG keeps
        the original). Writes cr.dbf or -o FILE (see crtool merge --help)

indicators
        Writes one row per distinct cited reference of a table (default
        cr.dbf) as CSV: its count, its shares, and how its citations spread
        over the citing years, with labels such as "Hot paper"
        (see crtool indicators --help)

report  Writes the whole analysis of a table (default cr.dbf) as one HTML
        page that opens in a browser with no network (default report.html):
        the spectrum chart, the map of the citing years, the first K
        references with their indicators in a table that sorts by a click
        (see crtool report --help)

Exit codes: 0 done, 1 an error (one line on the standard error), 2 a usage
error or an existing table without --force.
)";

// Adds the pointer to the help: "no command" becomes "no command (see crtool --help)". As it never
// returns, callers may use a checked value right after it and need no return of their own.
[[noreturn]] void usageError(const std::string& text) {
  throw Failure{"", 0, text + " (see crtool --help)", kExitUsage};
}

int parseWidth(std::string_view text) {
  int value = 0;
  // At most three characters keep the value at 999 or below, so the sum cannot overflow. It also
  // refuses "0256", though its value is in range, while "007" passes as 7. The digit test refuses
  // signs and spaces.
  bool ok = !text.empty() && text.size() <= 3;
  for (char c : text) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    // For "256" the value goes 2, 25, 256.
    for (char c : text) value = value * 10 + (c - '0');
    ok = value >= 1 && value <= 256;
  }
  if (!ok) usageError("--width takes a number from 1 to 256, not '" + std::string(text) + "'");
  return value;
}

// args[0] is the word "import" itself, so reading starts at index 1. Files keep the order in which
// they are given, wherever options stand between them.
Command parseImport(const std::vector<std::string>& args) {
  Command command;
  command.kind = Command::Kind::Import;
  ImportOptions& options = command.import;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it again.
    // The value is not examined: "-o --force" names the output "--force".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usageError(arg + " needs a value");
      return args[++i];
    };
    // An empty argument and a lone "-" are too short to be options and count as files. After "--"
    // everything does, even "-o".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-o" || arg == "--output") {
      options.output = value();
    } else if (arg.rfind("--output=", 0) == 0) {
      // Skips the 9 characters of "--output=". With nothing after them the name is empty, which
      // the check after the loop refuses.
      options.output = arg.substr(9);
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--width") {
      options.width = parseWidth(value());
    } else if (arg.rfind("--width=", 0) == 0) {
      options.width = parseWidth(std::string_view(arg).substr(8));
    } else if (arg == "--help" || arg == "-h") {
      // Help ends the parsing at once, so the checks for an output and files are skipped. Order
      // matters: "import --help --bad" gives help, but "import --bad --help" is a usage error.
      command.kind = Command::Kind::Help;
      return command;
    } else {
      usageError("unknown option " + arg);
    }
  }
  // Checked after the loop because a later -o replaces an earlier one; only the last name counts.
  if (options.output.empty()) usageError("the output name is empty");
  if (options.files.empty()) usageError("no file to import");
  return command;
}

// Follows the same rules for "--" and a lone "-" as parseImport. For --help it returns a default
// Command, whose kind is Help.
Command parseCsv(const std::vector<std::string>& args) {
  Command command;
  command.kind = Command::Kind::Csv;
  bool optionsEnded = false;
  std::vector<std::string> tables;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') tables.push_back(arg);
    else if (arg == "--") optionsEnded = true;
    else if (arg == "--help" || arg == "-h") return Command{};
    else usageError("unknown option " + arg);
  }
  // Ensures exactly one table, so tables[0] below exists.
  if (tables.size() != 1) usageError(tables.empty() ? "no table to write" : "csv writes one table at a time");
  command.table = tables[0];
  return command;
}

// 0 when `text` is written, else the exit code of the failed write.
int writeAll(std::FILE* out, std::string_view text) {
  // fwrite may only fill the buffer, so a full count does not prove that the text went out. The
  // flush brings a late error to light, and both results must be good.
  const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fflush(out) == 0 && ok) return 0;
  // A pipe closed by its reader gets a code of its own, apart from other failures such as a full
  // disk.
  return errno == EPIPE ? kExitClosedPipe : kExitFailure;
}

}  // namespace

// The empty list is refused before args[0] is touched. The names in kCommands are unknown here, so
// they must be looked up first, as runCrtool does.
Command parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) usageError("no command");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") return Command{};
  if (first == "--version") return Command{Command::Kind::Version, {}, {}};
  if (first == "import") return parseImport(args);
  if (first == "csv") return parseCsv(args);
  // A lone "-" has length 1 and is reported as an unknown command, not as an option.
  if (first.size() > 1 && first[0] == '-') usageError("unknown option " + first);
  usageError("unknown command " + first);
}

int runCrtool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (!args.empty()) {
    // The runner gets the arguments without its own name: {"rpys", "--from", "1950"} becomes
    // {"--from", "1950"}.
    if (CommandRunner run = findCommand(args[0])) return run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  }
  Command command;
  try {
    command = parseCommandLine(args);
  } catch (const Failure& failure) {
    reportFailure(err, failure);
    return failure.exitCode;
  }
  switch (command.kind) {
    case Command::Kind::Help: return writeAll(out, kUsage);
    case Command::Kind::Version: return writeAll(out, kVersion);
    case Command::Kind::Import: return exchange::runImport(command.import, err);
    case Command::Kind::Csv: return exchange::runCsv(command.table, out, err);
  }
  // Reached only if kind holds none of the four enumerators, since each case returns.
  return kExitFailure;
}

}  // namespace rankfreq::crtool
