// crtool merge: reads its options and hands over to the merge in the
// analysis folder.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/merge/merge.h"
#include "cli/count_report.h"
#include "cli/failure.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/option_scanner.h"
#include "crtool/commands.h"

namespace rankfreq::crtool {

namespace {

constexpr std::string_view kSummary = R"(merge   Joins the variant spellings of a cited reference in a table (default
        cr.dbf): references of one year whose first authors' names start
        alike are compared by name, source, title, volume and page; in each
        record of a cluster CR becomes the cluster's main text (CR_ORIG keeps
        the original). Writes cr.dbf or -o FILE (see crtool merge --help)
)";

// The bounds and the default of --threshold are stated here as text; parseThreshold enforces the
// bounds.
constexpr std::string_view kHelp =
    R"(Usage: crtool merge [-o FILE] [--force] [--threshold T] [--decisions FILE]
                   [--clusters FILE] [TABLE.dbf]
Joins the variant spellings of a cited reference: in each record of a
cluster CR becomes the cluster's main text and RPY its year; CR_ORIG keeps
the original text. Reads TABLE.dbf (default cr.dbf) and writes cr.dbf or -o
FILE (an existing table only with --force).
  --threshold T     0 to 1 (default 0.8): the score two references need to
                    join; higher keeps more apart
  --decisions FILE  CSV rows SAME,text,text and DIFFERENT,text,text
  --clusters FILE   writes the clusters as CSV
)";

// strtod also takes forms such as "1e-1", which gives 0.1. It stops at the first character it
// cannot use, so "0.8x" leaves `end` on the x and is refused.
double parseThreshold(const cli::OptionScanner& scan, const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  // The empty text is tested first because `end` is then still null. The range is written as a
  // negated "inside" so that "nan", for which every comparison is false, is refused too.
  if (text.empty() || *end != '\0' || !(value >= 0.0 && value <= 1.0))
    scan.error("--threshold takes a number from 0 to 1, not '" + text + "'");
  return value;
}

// Repeated options replace earlier values. Nothing is opened here; the file checks follow in run.
analysis::merge::MergeOptions parseMerge(cli::OptionScanner& scan) {
  analysis::merge::MergeOptions options;
  while (scan.next()) {
    const std::string& arg = scan.option();
    if (arg == "-o") options.output = scan.value("-o");
    else if (scan.is("--output")) options.output = scan.value("--output");
    else if (arg == "--force") options.force = true;
    else if (scan.is("--threshold")) options.threshold = parseThreshold(scan, scan.value("--threshold"));
    else if (scan.is("--decisions")) options.decisions = scan.value("--decisions");
    else if (scan.is("--clusters")) options.clusters = scan.value("--clusters");
    else scan.unknown();
  }
  const std::vector<std::string>& tables = scan.operands();
  if (tables.size() > 1) scan.error("merge reads one table at a time");
  // Without an operand the input keeps the default of MergeOptions.
  if (!tables.empty()) options.input = tables[0];
  if (options.output.empty() || options.input.empty()) scan.error("a table name is empty");
  return options;
}

// Equal names count as one file even when it does not exist yet. Otherwise both must exist and
// share device and inode, which finds "./cr.dbf" and "cr.dbf" as well as links. If either stat
// fails, they count as different.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void run(cli::OptionScanner& scan, std::FILE*, std::FILE* err) {
  analysis::merge::MergeOptions options = parseMerge(scan);
  // A table name without an extension means NAME.dbf, as for every reader.
  options.output = cli::tableFileName(options.output);
  // Existing outputs are checked before anything is read.
  cli::refuseExistingTable(options.output, options.force);
  // An empty name means that no clusters file was asked for.
  if (!options.clusters.empty()) cli::refuseExisting(options.clusters, options.force);
  if (!options.clusters.empty()) {
    // --force lets the clusters file replace an existing one, so this keeps it from replacing a
    // file the merge itself uses. The output already has its extension here: "-o x --clusters
    // x.dbf" is caught by name even before x.dbf exists. The decisions file is optional and
    // skipped when empty.
    for (const std::string* other : {&options.input, &options.output, &options.decisions}) {
      if (!other->empty() && sameFile(options.clusters, *other))
        throw cli::Failure{options.clusters, 0, "the clusters file would replace " + *other, cli::kExitUsage};
    }
  }
  // Started only after the options and the output checks have passed, so a usage error ends the
  // command before the engine is needed.
  cli::startTableEngine();
  analysis::merge::MergeCounts counts;
  {
    // The inner block ends the progress line's life before the counts go to the same stream.
    cli::ProgressLine progress(err);
    counts = analysis::merge::mergeTable(options, progress);
  }
  cli::writeCounts(err, {
                            {"references", counts.references},
                            {"clusters formed", counts.clusters},
                            {"references joined", counts.joined},
                            {"records whose text changed", counts.changedRecords},
                        });
}

}  // namespace

// Has its own help, so `crtool merge --help` prints kHelp, while the summary appears only in the
// general usage.
const Command kMergeCommand = {
    "merge",  "crtool merge [-o FILE] [--force] [--threshold T] [--decisions FILE] [--clusters FILE] [TABLE.dbf]",
    kSummary, kHelp,
    run,
};

}  // namespace rankfreq::crtool
