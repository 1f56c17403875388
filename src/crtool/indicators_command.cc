// crtool indicators: per-reference citation-time indicators as CSV.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/indicators.h"
#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/progress_line.h"
#include "cli/standard_output.h"
#include "crtool/commands.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kSummary = R"(indicators
        Writes one row per distinct cited reference of a table (default
        cr.dbf) as CSV: its count, its shares, and how its citations spread
        over the citing years, with labels such as "Hot paper"
        (see crtool indicators --help)
)";

// Printed for `crtool indicators --help` and named by its usage errors. The range 1 to 9999 is
// also written in parseIndicators.
constexpr std::string_view kHelp = R"(Usage: crtool indicators [--from YEAR] [--to YEAR] [TABLE.dbf]

Writes one row per distinct cited reference of a table (default cr.dbf; it
needs the fields CR, RPY and PY) as CSV on the standard output, most cited
first. References are the same when their texts are equal up to the case of
the letters a-z and they have the same year. Columns:
  CR, RPY          the reference (as its first record spells it) and its year
  N_CR             its records
  PERC_YR          its share of the records of its year, in percent
  PERC_ALL         its share of all records in range, in percent
  N_PYEARS         the citing years in which it is cited
  PERC_PYEARS      N_PYEARS over the citing years in which its year's
                   references are cited (0 to 1)
  N_TOP50 .. N_TOP0_1     the citing years in which it is among the top
                   50/25/10/1/0.1 % of its year's references
  N_TOP50+ .. N_TOP0_1+   those in which it is also cited more than expected
  SEQUENCE         per citing year from its own year (or the first citing
                   year) to the last: + above, - below, 0 as expected
  TYPE             Sleeping beauty, Constant performer, Hot paper, Life
                   cycle, joined with " + "

  --from YEAR      leave out references before YEAR (1 to 9999)
  --to YEAR        leave out references after YEAR
  --               what follows is the table

Citing years come from every record of the table. A report of the counts
goes to the standard error.
Exit codes: 0 done, 1 an error, 2 a usage error.
)";

// Each year must be from 1 to 9999. An option not given leaves the default of IndicatorOptions in
// place.
analysis::IndicatorOptions parseIndicators(cli::OptionScanner& scan) {
  analysis::IndicatorOptions options;
  while (scan.next()) {
    if (scan.is("--from")) options.from = scan.number("--from", 1, 9999);
    else if (scan.is("--to")) options.to = scan.number("--to", 1, 9999);
    else scan.unknown();
  }
  // Asked for after the loop, once all options are read; the command's name is passed along with
  // the request.
  options.table = scan.table("indicators");
  return options;
}

// Data goes to `out` and everything else to `err`, so the CSV can be redirected while progress and
// counts stay apart from it.
void run(cli::OptionScanner& scan, std::FILE* out, std::FILE* err) {
  analysis::IndicatorOptions options = parseIndicators(scan);
  cli::startTableEngine();
  cli::ProgressLine progress(err);
  // Must be set before the reader is built from these options. The progress object is declared
  // outside the try block and so outlives the reader that reports to it.
  options.progress = progress.recordsRead();
  cli::EngineErrorsAsFailures engineErrors(options.table);
  analysis::IndicatorCounts counts;
  try {
    analysis::IndicatorReader reader(options);
    // Copied out because the reader ends with the try block, while the counts are written after
    // it.
    counts = reader.counts();
    // Clears the progress line before rows appear, as both streams may share one terminal.
    progress.erase();
    // Nothing is written before every row is formed: a failure up to here
    // leaves the standard output empty.
    cli::StandardOutput output(out);
    // The buffer starts with the header, so a table that yields no rows still gives a valid CSV
    // with its column names.
    std::string text = analysis::indicatorHeader();
    analysis::IndicatorRow row;
    analysis::IndicatorCells cells;
    while (reader.next(row)) {
      analysis::appendIndicatorCsv(text, row, cells);
      // Rows are gathered and written in pieces of about 64 KiB (65536 bytes). The test follows a
      // whole row, so a piece may be larger: 65500 bytes plus a row of 200 go out as 65700.
      if (text.size() >= (1u << 16)) {
        output.write(text);
        text.clear();
      }
    }
    // Writes what the loop left below the limit, which for a small table is the whole output.
    output.write(text);
    output.finish();
  } catch (const cli::Failure&) {
    // The reader and the output are already destroyed here, as leaving the try block unwinds them.
    // The Failure is then thrown on, so that runCrtool prints it and picks the exit code.
    cli::closeAllAfterFailure();
    throw;
  }
  // Comes after finish(), so the counts appear only when the CSV has been written completely.
  cli::writeCounts(err, {
                            {"records read", counts.recordsRead},
                            {"records without a year", counts.withoutYear},
                            {"records outside the years", counts.outOfRange},
                            {"records without a citing year", counts.readWithoutCitingYear},
                            {"references", counts.references},
                            {"citing years", counts.readCitingYears},
                        });
}

}  // namespace

const Command kIndicatorsCommand = {"indicators", "crtool indicators [--from YEAR] [--to YEAR] [TABLE.dbf]", kSummary,
                                    kHelp, run};

}  // namespace rankfreq::crtool
