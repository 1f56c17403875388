// crtool indicators: per-reference citation-time indicators as CSV.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/indicators.h"
#include "crtool/analysis_arguments.h"
#include "crtool/commands.h"
#include "cli/failure.h"
#include "cli/progress_line.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kIndicatorsHelp = R"(Usage: crtool indicators [--from YEAR] [--to YEAR] [TABLE.dbf]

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

struct IndicatorArguments {
  analysis::IndicatorOptions options;
  bool help = false;
};

IndicatorArguments parseIndicators(const std::vector<std::string>& args) {
  IndicatorArguments parsed;
  analysis::IndicatorOptions& options = parsed.options;
  OptionScanner scan(args, "indicators");
  while (scan.next()) {
    const std::string& arg = scan.option();
    if (arg == "--help" || arg == "-h") parsed.help = true;
    else if (scan.is("--from")) options.from = scan.number("--from", 1, 9999);
    else if (scan.is("--to")) options.to = scan.number("--to", 1, 9999);
    else scan.unknown();
  }
  options.table = scan.table();
  return parsed;
}

}  // namespace

int runIndicators(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  try {
    const IndicatorArguments parsed = parseIndicators(args);
    if (parsed.help) {
      CsvOutput output(out);
      output.write(kIndicatorsHelp);
      output.finish();
      return 0;
    }
    cli::startTableEngine();
    analysis::IndicatorOptions options = parsed.options;
    cli::ProgressLine progress(err);
    options.progress = [&progress](uint64_t done, uint64_t total) {
      progress.update([&] { return "reading " + std::to_string(done) + " of " + std::to_string(total) + " records"; });
    };
    cli::EngineErrorsAsFailures engineErrors(options.table);
    analysis::IndicatorCounts counts;
    try {
      analysis::IndicatorReader reader(options);
      counts = reader.counts();
      progress.erase();
      // Nothing is written before every row is formed: a failure up to here
      // leaves the standard output empty.
      CsvOutput output(out);
      std::string text = analysis::indicatorHeader();
      analysis::IndicatorRow row;
      analysis::IndicatorCells cells;
      while (reader.next(row)) {
        analysis::appendIndicatorCsv(text, row, cells);
        if (text.size() >= (1u << 16)) {
          output.write(text);
          text.clear();
        }
      }
      output.write(text);
      output.finish();
    } catch (const cli::Failure&) {
      cli::closeAllAfterFailure();
      throw;
    }
    writeCounts(err, {
                         {"records read", counts.recordsRead},
                         {"records without a year", counts.withoutYear},
                         {"records outside the years", counts.outOfRange},
                         {"records without a citing year", counts.readWithoutCitingYear},
                         {"references", counts.references},
                         {"citing years", counts.readCitingYears},
                     });
  } catch (const cli::Failure& failure) {
    cli::reportFailure(err, failure);
    return failure.exitCode;
  }
  return 0;
}

}  // namespace rankfreq::crtool
