// crtool rpys: the reference publication year spectrum of a table as CSV.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/standard_output.h"
#include "crtool/commands.h"
#include "render/analysis_pictures.h"

namespace rankfreq::crtool {

namespace {

// The same usage lines open kHelp below, so a change to the options has to be made in both texts.
constexpr std::string_view kSynopsis = R"(crtool rpys [--from YEAR] [--to YEAR] [--median N] [--by-citing-year]
                   [--svg FILE [--force] [--size WxH]] [TABLE.dbf])";

constexpr std::string_view kSummary = R"(rpys    Writes the reference publication year spectrum of a table (default
        cr.dbf) as CSV: per reference year the number of cited references,
        its deviation from the N-year median and the records per distinct
        reference; with --by-citing-year one spectrum per citing year;
        --svg FILE also draws it as an SVG chart, or as a map of the citing
        years (see crtool rpys --help)
)";

// The limits named here are enforced elsewhere: the years by the calls in parseRpys, the sides of
// the picture by render::kMinChartSide and render::kMaxChartSide in parseSize, whose error message
// spells them out once more.
constexpr std::string_view kHelp = R"(Usage: crtool rpys [--from YEAR] [--to YEAR] [--median N] [--by-citing-year]
                  [--svg FILE [--force] [--size WxH]] [TABLE.dbf]

Writes the reference publication year spectrum of a table of cited
references (default cr.dbf; it needs the fields CR and RPY) as CSV on the
standard output: for every year from the lowest to the highest reference
year counted, the number of cited references of that year (NCR), the
deviation of NCR from the median of the N years around it (outside years
count 0), and the average number of records per distinct reference (AVG).
Columns: Year,NCR,Median-N,AVG.

  --from YEAR        leave out references before YEAR (1 to 9999)
  --to YEAR          leave out references after YEAR
  --median N         the window of the median: odd, 3 to 99 (default 5)
  --by-citing-year   one spectrum per citing year (field PY) on the same
                     year grid; columns PY,Year,NCR,Median-N
  --svg FILE         also draw the result as an SVG picture: the spectrum as
                     a chart, with --by-citing-year a map of the citing
                     years; --svg - writes it to the standard output
                     instead of the CSV
  --force            replace the picture when it exists
  --size WxH         the picture's size, each from 200 to 10000 (default
                     800x450)
  --                 what follows is the table

A reference's year that is not a whole number from 1 to 9999 leaves the
record out. A report of the counts goes to the standard error.
Exit codes: 0 done, 1 an error, 2 a usage error.
)";

struct RpysArguments {
  analysis::SpectrumOptions options;
  std::string svg;  // empty: no picture; "-": the picture instead of the CSV
  bool force = false;
  // Set by --size. The size alone cannot tell whether the option was given, because it has a value
  // either way.
  bool sized = false;
  render::ChartSize size;
};

// WxH, each side from 200 to 10000.
render::ChartSize parseSize(const cli::OptionScanner& scan, const std::string& text) {
  // The first x splits the text, so a second one ends up in the height and is refused there as a
  // character that is no digit: 800x450x2 leaves 450x2.
  const size_t x = text.find('x');
  // Reads one side. At most five digits are accepted and a bad character stops the sum, so for a
  // text of accepted length the int cannot overflow, and the range test then catches values such
  // as 00100 or 99999.
  const auto side = [&](std::string_view digits) {
    bool ok = !digits.empty() && digits.size() <= 5;
    int value = 0;
    for (char c : digits) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) value = value * 10 + (c - '0');
    }
    if (!ok || value < render::kMinChartSide || value > render::kMaxChartSide)
      scan.error("--size takes WIDTHxHEIGHT, each from 200 to 10000, not '" + text + "'");
    return value;
  };
  // Without an x this call fails on the empty text and reports the error. The line below must not
  // be reached then: npos + 1 wraps to 0, both sides would read the whole text, and 800 would pass
  // as 800x800. It relies on scan.error not returning.
  if (x == std::string::npos) side("");
  return render::ChartSize{side(std::string_view(text).substr(0, x)), side(std::string_view(text).substr(x + 1))};
}

// Each value option is assigned as it is met, so the last of several wins. Checks that involve two
// options wait until the loop is over, which lets --force and --size stand before --svg.
RpysArguments parseRpys(cli::OptionScanner& scan) {
  RpysArguments parsed;
  analysis::SpectrumOptions& options = parsed.options;
  while (scan.next()) {
    const std::string& arg = scan.option();
    if (scan.is("--from")) options.from = scan.number("--from", 1, 9999);
    else if (scan.is("--to")) options.to = scan.number("--to", 1, 9999);
    else if (scan.is("--median")) options.median = scan.median();
    else if (arg == "--by-citing-year") options.byCitingYear = true;
    else if (scan.is("--svg")) {
      parsed.svg = scan.value("--svg");
      // An empty name has to be refused here, since an empty svg means that no picture was asked
      // for and the option would be dropped without a word.
      if (parsed.svg.empty()) scan.error("the SVG file name is empty");
    } else if (arg == "--force") parsed.force = true;
    else if (scan.is("--size")) parsed.size = parseSize(scan, scan.value("--size")), parsed.sized = true;
    else scan.unknown();
  }
  options.table = scan.table("rpys");
  // Both options act on the picture alone. When both are given without --svg, the message names
  // --force.
  if (parsed.svg.empty() && (parsed.force || parsed.sized))
    scan.error(std::string(parsed.force ? "--force" : "--size") + " goes with --svg");
  return parsed;
}

// Goes to the error stream, so the counts never mix with a CSV or a picture on the standard
// output. The two citing-year counts are added only for a run by citing year.
void writeReport(std::FILE* err, const analysis::Spectrum& spectrum, bool byCitingYear) {
  const analysis::SpectrumCounts& c = spectrum.counts;
  std::vector<std::pair<std::string, uint64_t>> lines = {
      {"records read", c.recordsRead},
      {"records without a year", c.withoutYear},
      {"records outside the years", c.outOfRange},
      {"references", c.references},
      {"years", spectrum.years.size()},
  };
  if (byCitingYear) {
    lines.push_back({"records without a citing year", c.countedWithoutCitingYear});
    lines.push_back({"citing years", c.countedCitingYears});
  }
  cli::writeCounts(err, lines);
}

// The steps run from the cheapest refusal to the final effect: arguments, existing picture,
// reading the table, picture bytes, CSV, rename, counts. A failure throws out of the sequence, so
// nothing after it happens.
void run(cli::OptionScanner& scan, std::FILE* out, std::FILE* err) {
  const RpysArguments parsed = parseRpys(scan);
  // An existing picture stays unless replacing it was asked for, checked
  // before the table is read.
  if (!parsed.svg.empty() && parsed.svg != "-") cli::refuseExisting(parsed.svg, parsed.force);
  cli::startTableEngine();
  // A copy, because parsed is const and the progress callback still has to be added.
  analysis::SpectrumOptions options = parsed.options;
  cli::ProgressLine progress(err);
  options.progress = progress.recordsRead();
  analysis::Spectrum spectrum;
  {
    // The guard covers only the reading of the table and is gone before output starts. The
    // spectrum is declared outside the block so that it outlives it.
    cli::EngineErrorsAsFailures engineErrors(options.table);
    try {
      spectrum = analysis::computeSpectrum(options);
    } catch (const cli::Failure&) {
      cli::closeAllAfterFailure();
      throw;
    }
  }
  // The progress line is cleared before the first byte of output, as both streams may show on the
  // same terminal.
  progress.erase();
  cli::StandardOutput output(out);
  // Declared out here because the file is written before the CSV but renamed after it. It stays
  // null without --svg and for --svg -.
  std::unique_ptr<cli::OutputFile> pictureFile;
  if (!parsed.svg.empty()) {
    // The picture's bytes are on the disk before the CSV starts, so a
    // failure to write them leaves the standard output empty; it takes its
    // place only once the CSV is out too, so a failed CSV leaves an older
    // picture as it was.
    const std::string picture =
        options.byCitingYear
            ? render::multiMapSvg(render::multiMapInput(spectrum, parsed.size), parsed.size, render::SvgForm::Standalone)
            : render::spectrumChartSvg(render::spectrumChartInput(spectrum), parsed.size, render::SvgForm::Standalone);
    if (parsed.svg == "-") {
      output.write(picture);
    } else {
      pictureFile = std::make_unique<cli::OutputFile>(parsed.svg, ".svg");
      std::fwrite(picture.data(), 1, picture.size(), pictureFile->stream());
      pictureFile->finish();
    }
  }
  // Both CSV writers hand their text to this sink piece by piece. It holds a reference to output,
  // which therefore has to outlive it.
  const analysis::TextSink sink = [&output](std::string_view bytes) { output.write(bytes); };
  if (parsed.svg == "-") {
    // The picture took the CSV's place.
  } else if (options.byCitingYear) {
    analysis::writeCitingYearCsv(spectrum, sink);
  } else {
    analysis::writeSpectrumCsv(spectrum, sink);
  }
  output.finish();
  if (pictureFile) pictureFile->renameIntoPlace();
  // Comes last, so the counts appear only for a run whose CSV and picture are both complete.
  writeReport(err, spectrum, options.byCitingYear);
}

}  // namespace

// The texts and run above sit in an unnamed namespace, which is what lets report_command.cc use
// the same names for its own.
const Command kRpysCommand = {"rpys", kSynopsis, kSummary, kHelp, run};

}  // namespace rankfreq::crtool
