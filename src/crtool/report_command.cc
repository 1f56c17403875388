// crtool report: the whole analysis of a table as one self-contained HTML
// page. The spectrum (with the per-citing-year rows when the table has
// citing years) and the indicator rows are computed once, by the same code
// as `crtool rpys` and `crtool indicators`; the page is drawn from them.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/indicators.h"
#include "analysis/peaks.h"
#include "analysis/source_table.h"
#include "analysis/spectrum.h"
#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/option_scanner.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "crtool/commands.h"
#include "render/analysis_pictures.h"
#include "render/report_page.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kSynopsis =
    R"(crtool report [-o FILE] [--force] [--from YEAR] [--to YEAR] [--median N] [--top K]
                     [--peaks K] [--works M] [TABLE.dbf])";

constexpr std::string_view kSummary = R"(report  Writes the whole analysis of a table (default cr.dbf) as one HTML
        page that opens in a browser with no network (default report.html):
        the spectrum chart, its peaks and the works behind them, the map
        of the citing years, the first K references with their indicators
        in a table that sorts by a click (see crtool report --help)
)";

constexpr std::string_view kHelp =
    R"(Usage: crtool report [-o FILE] [--force] [--from YEAR] [--to YEAR] [--median N] [--top K]
                     [--peaks K] [--works M] [TABLE.dbf]

Writes the analysis of a table of cited references (default cr.dbf; it
needs the fields CR and RPY, and PY for the citing-year parts) as one
self-contained HTML page that opens in a browser with no network: the
counts, the spectrum chart with its peaks labelled (a click on a bar, or
Enter on a focused one, shows that year's most cited works), the peaks and
the works behind them as crtool peaks writes them, with citing years the
multi-year map (each picture with a link to the CSV it was drawn from, as
crtool rpys prints it; a map too large for a cell per pair of years is
drawn in blocks and names the command for its data instead), the first K
references as crtool indicators orders them in a table that sorts by any
column, and what each measure means.

  -o FILE       the page to write (default report.html)
  --force       replace the page when it exists
  --from YEAR   leave out references before YEAR (1 to 9999)
  --to YEAR     leave out references after YEAR
  --median N    the window of the median: odd, 3 to 99 (default 5)
  --top K       how many references the table shows, 1 to 100000
                (default 100)
  --peaks K     how many peaks are listed and labelled, 0 to 1000
                (default 10; 0: none)
  --works M     the most cited works shown per peak and per year, 1 to
                100 (default 5)
  --            what follows is the table

The page carries the run date, or the date of SOURCE_DATE_EPOCH when that is
set, so that a page can be made again byte for byte. It is written under a
temporary name and renamed into place when complete. A report of the counts
goes to the standard error.
Exit codes: 0 done, 1 an error, 2 a usage error or an existing page without
--force.
)";

struct ReportArguments {
  std::string output = "report.html";
  bool force = false;
  int from = 1, to = 9999, median = 5;
  int top = 100;
  int peaks = 10, works = 5;
  std::string table;
};

ReportArguments parseReport(cli::OptionScanner& scan) {
  ReportArguments parsed;
  while (scan.next()) {
    const std::string& arg = scan.option();
    if (arg == "-o") parsed.output = scan.value("-o");
    else if (scan.is("--output")) parsed.output = scan.value("--output");
    else if (arg == "--force") parsed.force = true;
    else if (scan.is("--from")) parsed.from = scan.number("--from", 1, 9999);
    else if (scan.is("--to")) parsed.to = scan.number("--to", 1, 9999);
    else if (scan.is("--top")) parsed.top = scan.number("--top", 1, 100000);
    else if (scan.is("--median")) parsed.median = scan.median();
    else if (scan.is("--peaks")) parsed.peaks = scan.number("--peaks", 0, 1000);
    else if (scan.is("--works")) parsed.works = scan.number("--works", 1, 100);
    else scan.unknown();
  }
  parsed.table = scan.table("report");
  if (parsed.output.empty()) scan.error("the output name is empty");
  return parsed;
}

// YYYY-MM-DD of SOURCE_DATE_EPOCH (UTC) when it is set, else of today
// (local time). A value that is not a whole number of seconds is an error
// rather than a silent fall-back to today: a reproducible run asked for it.
std::string runDate() {
  struct tm parts {};
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // Empty is unset, as the reproducible-builds convention has it.
  if (epoch != nullptr && *epoch != '\0') {
    const std::string text = epoch;
    bool ok = true;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    if (!ok)
      throw cli::Failure{"SOURCE_DATE_EPOCH", 0, "not a whole number of seconds: '" + text + "'", cli::kExitUsage};
    // More than 15 digits (leading zeros aside) is millions of years on.
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    const time_t seconds = digits.size() <= 15 ? static_cast<time_t>(std::stoll("0" + digits)) : 0;
    if (digits.size() > 15 || ::gmtime_r(&seconds, &parts) == nullptr || parts.tm_year + 1900 > 9999)
      throw cli::Failure{"SOURCE_DATE_EPOCH", 0, "a date past the year 9999", cli::kExitUsage};
  } else {
    const time_t now = ::time(nullptr);
    ::localtime_r(&now, &parts);
  }
  // The fields are those of a real date (year 1..9999), so the text is ten bytes.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return buffer;
}

void run(cli::OptionScanner& scan, std::FILE*, std::FILE* err) {
  const ReportArguments parsed = parseReport(scan);
  cli::refuseExisting(parsed.output, parsed.force);
  const std::string date = runDate();
  cli::startTableEngine();
  cli::ProgressLine progress(err);
  const auto showProgress = progress.recordsRead();
  cli::EngineErrorsAsFailures engineErrors(parsed.table);
  analysis::Spectrum spectrum;
  bool hasPy = false, citingYears = false;
  uint64_t written = 0;
  try {
    // Whether the table has PY decides the citing-year parts.
    hasPy = analysis::SourceTable(parsed.table, false).hasCitingYear();
    analysis::SpectrumOptions spectrumOptions;
    spectrumOptions.table = parsed.table;
    spectrumOptions.from = parsed.from, spectrumOptions.to = parsed.to, spectrumOptions.median = parsed.median;
    spectrumOptions.byCitingYear = hasPy;
    spectrumOptions.progress = showProgress;
    spectrum = analysis::computeSpectrum(spectrumOptions);

    analysis::IndicatorOptions indicatorOptions;
    indicatorOptions.table = parsed.table;
    indicatorOptions.from = parsed.from, indicatorOptions.to = parsed.to;
    indicatorOptions.useCitingYears = hasPy;
    indicatorOptions.progress = showProgress;
    // The citing-year columns need PY and a record with a citing year
    // somewhere in the table (the spectrum's pass counted them the way
    // the indicators' will); without one the page goes without them, as
    // for a table without PY.
    citingYears = hasPy && spectrum.counts.readCitingYears > 0;
    indicatorOptions.useCitingYears = citingYears;
    // Each year's most cited works come from the same pass, as it groups
    // the references of a year together.
    std::vector<analysis::YearWorks> yearWorks;
    indicatorOptions.worksPerYear = parsed.works;
    indicatorOptions.yearWorks = [&yearWorks](analysis::YearWorks&& works) { yearWorks.push_back(std::move(works)); };
    auto reader = std::make_unique<analysis::IndicatorReader>(indicatorOptions);
    const uint64_t references = reader->counts().references;
    const analysis::PeakList peaks = analysis::rankPeaks(spectrum.years, yearWorks, size_t(parsed.peaks));
    progress.erase();

    cli::OutputFile file(parsed.output, ".html");
    render::ReportPage page(file.stream());
    render::ReportHeading heading;
    heading.tableName = parsed.table;
    heading.date = date;
    if (!spectrum.years.empty()) heading.grid = std::pair{spectrum.firstYear(), spectrum.lastYear()};
    heading.median = parsed.median;
    heading.recordsRead = spectrum.counts.recordsRead;
    heading.withoutYear = spectrum.counts.withoutYear;
    heading.references = spectrum.counts.references;
    heading.haveCitingYears = hasPy;
    heading.withoutCitingYear = spectrum.counts.countedWithoutCitingYear;
    heading.citingYears = spectrum.counts.countedCitingYears;
    page.begin(heading);
    const render::ChartSize size;
    render::SpectrumChartInput chart = render::spectrumChartInput(spectrum);
    chart.focusableBars = true;
    for (const analysis::RankedPeak& peak : peaks.ranked) chart.peakYears.push_back(peak.year.year);
    page.figure({"Reference publication year spectrum", render::spectrumChartSvg(chart, size, render::SvgForm::Inline),
                 analysis::spectrumCsv(spectrum), "rpys.csv", true});
    if (parsed.peaks > 0) page.peaks(render::reportPeaks(peaks, parsed.median, parsed.works));
    page.yearWorks(render::reportYearWorks(spectrum, yearWorks));
    if (!spectrum.citingYears.empty()) {
      const render::MultiMapInput map = render::multiMapInput(spectrum, size);
      // A map drawn in blocks stands for a CSV of a row per pair of years,
      // too large to carry in the page: the caption names the command that
      // prints it instead.
      std::string note;
      if (map.blocks.aggregated())
        note = "The data of this picture, a row for each of " + std::to_string(spectrum.citingYears.size()) +
               " citing years by " + std::to_string(spectrum.years.size()) +
               " reference years, is too large to carry in this page: crtool rpys --by-citing-year --from " +
               std::to_string(parsed.from) + " --to " + std::to_string(parsed.to) + " --median " +
               std::to_string(parsed.median) + " prints it.";
      page.figure({"Multi-RPYS: the spectrum of each citing year",
                   render::multiMapSvg(map, size, render::SvgForm::Inline),
                   note.empty() ? analysis::citingYearCsv(spectrum) : std::string(), "rpys-by-citing-year.csv", false,
                   note});
    }

    const uint64_t shown = std::min<uint64_t>(static_cast<uint64_t>(parsed.top), references);
    page.beginReferences(shown, references, citingYears);
    analysis::IndicatorRow row;
    analysis::IndicatorCells cells;
    while (written < shown && reader->next(row)) {
      // The values exactly as `crtool indicators` prints them.
      analysis::indicatorCells(row, cells);
      render::ReportReference reference{cells[analysis::kColumnCr],
                                        cells[analysis::kColumnRpy],
                                        cells[analysis::kColumnNcr],
                                        cells[analysis::kColumnPercYr],
                                        cells[analysis::kColumnPercAll],
                                        {},
                                        {},
                                        {}};
      if (citingYears) {
        reference.nPyears = cells[analysis::kColumnNPyears];
        reference.sequence = cells[analysis::kColumnSequence];
        reference.type = cells[analysis::kColumnType];
      }
      page.reference(reference);
      ++written;
    }
    page.endReferences();
    page.finish(citingYears, parsed.median);
    reader.reset();
    file.commit();
  } catch (const cli::Failure&) {
    cli::closeAllAfterFailure();
    throw;
  }

  std::vector<std::pair<std::string, uint64_t>> lines = {
      {"records read", spectrum.counts.recordsRead},
      {"records without a year", spectrum.counts.withoutYear},
      {"records outside the years", spectrum.counts.outOfRange},
      {"references", spectrum.counts.references},
      {"years", spectrum.years.size()},
  };
  if (hasPy) {
    lines.push_back({"records without a citing year", spectrum.counts.countedWithoutCitingYear});
    lines.push_back({"citing years", spectrum.counts.countedCitingYears});
  }
  lines.push_back({"references shown", written});
  cli::writeCounts(err, lines);
}

}  // namespace

const Command kReportCommand = {"report", kSynopsis, kSummary, kHelp, run};

}  // namespace rankfreq::crtool
