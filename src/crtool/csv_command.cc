// crtool csv: a table as CSV on the standard output.
#include <string>

#include "cli/option_scanner.h"
#include "crtool/commands.h"
#include "exchange/csv_export.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kSummary = R"(csv     Writes a table as CSV (CR LF line ends, names on the first line) to
        the standard output, e.g.  crtool csv rankfreq.dbf > ranked.csv
)";

// csv has no options of its own, so each one the scanner yields goes to unknown().
void run(cli::OptionScanner& scan, std::FILE* out, std::FILE*) {
  while (scan.next()) scan.unknown();
  const std::vector<std::string>& tables = scan.operands();
  // Relies on error() not returning, since tables[0] is read next.
  if (tables.size() != 1) scan.error(tables.empty() ? "no table to write" : "csv writes one table at a time");
  exchange::exportCsv(tables[0], out);
}

}  // namespace

// The empty help makes `crtool csv --help` print the general usage.
const Command kCsvCommand = {"csv", "crtool csv TABLE.dbf", kSummary, {}, run};

}  // namespace rankfreq::crtool
