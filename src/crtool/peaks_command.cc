// crtool peaks: the peak years of the reference publication year spectrum
// and each peak's most cited references, as CSV.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/progress_line.h"
#include "cli/standard_output.h"
#include "crtool/commands.h"

namespace rankfreq::crtool {

namespace {

// The second line is indented by 20 blanks because usage() puts 7 more characters before the first
// line only.
constexpr std::string_view kSynopsis =
    R"(crtool peaks [--from YEAR] [--to YEAR] [--median N] [--top K] [--works M]
                    [TABLE.dbf])";

constexpr std::string_view kSummary = R"(peaks   Writes the peak years of the spectrum of a table (default cr.dbf)
        as CSV, highest first, each with its most cited references
        (see crtool peaks --help)
)";

constexpr std::string_view kHelp = R"(Usage: crtool peaks [--from YEAR] [--to YEAR] [--median N] [--top K] [--works M] [TABLE.dbf]

Writes the peaks of the reference publication year spectrum of a table of
cited references (default cr.dbf; it needs the fields CR and RPY) as CSV on
the standard output, each with its most cited references. The spectrum is
the one crtool rpys prints with the same options. A peak is the first year
of a run of years with equal deviation above 0 whose neighbours just before
and after the run both have a lower deviation (years outside the spectrum
count 0). Peaks rank by deviation, highest first, then by year.
Columns: PEAK,Year,NCR,Median-N,CR,N_CR,PERC_YR -- the peak's rank, its
year, NCR and deviation as rpys prints them, then a reference of that year,
its records and its share of the year's NCR in percent (as crtool
indicators prints PERC_YR), most cited first; one row per peak and
reference.

  --from YEAR   leave out references before YEAR (1 to 9999)
  --to YEAR     leave out references after YEAR
  --median N    the window of the median: odd, 3 to 99 (default 5)
  --top K       how many peaks to write, 1 to 1000 (default 10)
  --works M     how many references per peak, 1 to 100 (default 5)
  --            what follows is the table

A report of the counts goes to the standard error, its last line the
number of peaks of the whole spectrum.
Exit codes: 0 done, 1 an error, 2 a usage error.
)";

// The limits of --top and --works bound the output: with one row per peak and reference, at most
// 1000 x 100 = 100000 rows, and 10 x 5 = 50 with the defaults the help states.
analysis::PeakOptions parsePeaks(cli::OptionScanner& scan) {
  analysis::PeakOptions options;
  while (scan.next()) {
    if (scan.is("--from")) options.from = scan.number("--from", 1, 9999);
    else if (scan.is("--to")) options.to = scan.number("--to", 1, 9999);
    else if (scan.is("--median")) options.median = scan.median();
    else if (scan.is("--top")) options.top = scan.number("--top", 1, 1000);
    else if (scan.is("--works")) options.works = scan.number("--works", 1, 100);
    else scan.unknown();
  }
  options.table = scan.table("peaks");
  return options;
}

// The peaks are computed as a whole before the first byte is written, unlike a command that
// streams its rows. A Failure while reading the table therefore leaves the standard output empty.
void run(cli::OptionScanner& scan, std::FILE* out, std::FILE* err) {
  analysis::PeakOptions options = parsePeaks(scan);
  cli::startTableEngine();
  cli::ProgressLine progress(err);
  // Must be set before computePeaks, which gets its options, and with them the progress report, in
  // one call.
  options.progress = progress.recordsRead();
  cli::EngineErrorsAsFailures engineErrors(options.table);
  // Declared outside the try block because the report at the end still needs its counts.
  analysis::PeakTable peaks;
  try {
    peaks = analysis::computePeaks(options);
    progress.erase();
    cli::StandardOutput output(out);
    // The writer knows no stream and hands its bytes to this function. It captures `output` by
    // reference, so it may be used only during the call.
    analysis::writePeaksCsv(peaks.peaks, options.median, [&output](std::string_view bytes) { output.write(bytes); });
    // Must follow the last write. If it throws, the counts below are not printed.
    output.finish();
  } catch (const cli::Failure&) {
    // By now the try block has unwound and `output` is gone. Rethrowing leaves the error line and
    // the exit code to runCrtool.
    cli::closeAllAfterFailure();
    throw;
  }
  const analysis::SpectrumCounts& c = peaks.counts;
  // The last figure covers the whole spectrum, not just the peaks written: with 23 peaks and --top
  // 10 the CSV holds 10 of them and this line says 23.
  cli::writeCounts(err, {
                            {"records read", c.recordsRead},
                            {"records without a year", c.withoutYear},
                            {"records outside the years", c.outOfRange},
                            {"references", c.references},
                            {"years", peaks.years},
                            {"peaks", peaks.peaks.all},
                        });
}

}  // namespace

// Functions named run exist in several command files; each is local to its file and reached only
// through its Command.
const Command kPeaksCommand = {"peaks", kSynopsis, kSummary, kHelp, run};

}  // namespace rankfreq::crtool
