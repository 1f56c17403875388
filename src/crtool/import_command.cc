// crtool import: exports in, the table of cited references out.
#include <string>
#include <vector>

#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/output_target.h"
#include "crtool/commands.h"
#include "exchange/import.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kSynopsis = R"(crtool import [-o FILE] [--force] [--width N] [--lookup PATH]...
                     [--unresolved FILE] FILE...)";

// import has no separate help text, so this paragraph is the only description of its options and
// must cover each one that readOptions accepts.
constexpr std::string_view kSummary = R"(import  Reads Web of Science exports (plain text or tab-delimited, UTF-8 or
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
  --lookup PATH
              works to resolve cited identifiers against (a file, or a folder
              read recursively: *.json, *.jsonl, *.csv, *.gz); repeatable
  --unresolved FILE
              list the identifiers left unresolved, one per line (replaced
              only with --force)
  --          what follows are files
  A report of the counts goes to the standard error.
)";

// Accepts plain digits only. Three characters at most keep the value at 999 or below, so it cannot
// overflow before the range test; "0256" is refused for its length, "300" for its value.
int parseWidth(const cli::OptionScanner& scan, std::string_view text) {
  int value = 0;
  bool ok = !text.empty() && text.size() <= 3;
  for (char c : text) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    for (char c : text) value = value * 10 + (c - '0');
    ok = value >= 1 && value <= 256;
  }
  if (!ok) scan.error("--width takes a number from 1 to 256, not '" + std::string(text) + "'");
  return value;
}

// For names whose absence means something: run takes an empty unresolved name as "no list wanted",
// so an empty value given by the user would otherwise be ignored silently.
std::string nonEmpty(cli::OptionScanner& scan, std::string_view option) {
  std::string value = scan.value(option);
  if (value.empty()) scan.error(std::string(option) + " takes a name, not an empty one");
  return value;
}

// Shared by run and importOptions, so both accept the same arguments. It only reads options and
// touches no output.
exchange::ImportOptions readOptions(cli::OptionScanner& scan) {
  exchange::ImportOptions options;
  while (scan.next()) {
    // "-o" and "--force" are compared as whole words, while the options with long names and values
    // go through scan.is. --lookup adds to a list; a repeated --output or --width replaces the
    // earlier value.
    const std::string& arg = scan.option();
    if (arg == "-o") options.output = scan.value("-o");
    else if (scan.is("--output")) options.output = scan.value("--output");
    else if (arg == "--force") options.force = true;
    else if (scan.is("--width")) options.width = parseWidth(scan, scan.value("--width"));
    else if (scan.is("--lookup")) options.lookups.push_back(nonEmpty(scan, "--lookup"));
    else if (scan.is("--unresolved")) options.unresolved = nonEmpty(scan, "--unresolved");
    else scan.unknown();
  }
  // Taken after the loop, when the scanner has gone through all arguments and files standing after
  // options are included.
  options.files = scan.operands();
  if (options.output.empty()) scan.error("the output name is empty");
  if (options.files.empty()) scan.error("no file to import");
  return options;
}

// The order matters: the output name gets its extension first, so that the check for an existing
// table looks at the name that will be written. With "-o refs" that is refs.dbf.
void run(cli::OptionScanner& scan, std::FILE*, std::FILE* err) {
  exchange::ImportOptions options = readOptions(scan);
  // A table name without an extension means NAME.dbf, as for every reader.
  options.output = cli::tableFileName(options.output);
  // The existing outputs are checked before anything is read.
  cli::refuseExistingTable(options.output, options.force);
  // The list is optional; the same --force covers it and the table.
  if (!options.unresolved.empty()) cli::refuseExisting(options.unresolved, options.force);
  const exchange::ImportCounts counts = exchange::importExports(options, err);
  // Reached only when the import has succeeded, as a Failure leaves run before any count is
  // written.
  cli::writeCounts(err, {
                            {"files", counts.files},
                            {"citing records read", counts.records},
                            {"duplicates skipped", counts.duplicates},
                            {"references written", counts.references},
                            {"references resolved", counts.resolved},
                            {"references left as an identifier", counts.leftAsIdentifier},
                            {"references left out", counts.leftOut},
                            {"references without a year", counts.withoutYear},
                            {"references cut", counts.cut},
                        });
}

}  // namespace

const Command kImportCommand = {"import", kSynopsis, kSummary, {}, run};

// Parses without importing. Exceptions from the scanner, for usage errors or a request for help,
// go to the caller, since nothing here catches them.
exchange::ImportOptions importOptions(const std::vector<std::string>& args) {
  cli::OptionScanner scan(args, "crtool --help");
  return readOptions(scan);
}

}  // namespace rankfreq::crtool
