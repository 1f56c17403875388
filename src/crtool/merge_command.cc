// `crtool merge [-o FILE] [--force] [--threshold T] [--decisions FILE]
// [--clusters FILE] [TABLE.dbf]`: reads its own arguments and hands over to
// the merge in the analysis folder.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/merge_table.h"
#include "crtool/commands.h"
#include "cli/failure.h"

namespace rankfreq::crtool {

namespace {

using cli::Failure;
using cli::kExitUsage;

constexpr std::string_view kMergeUsage =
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

[[noreturn]] void usageError(const std::string& text) {
  throw Failure{"", 0, text + " (see crtool --help)", kExitUsage};
}

double parseThreshold(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? -1 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= 0.0 && value <= 1.0))
    usageError("--threshold takes a number from 0 to 1, not '" + text + "'");
  return value;
}

}  // namespace

int runMerge(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  analysis::MergeOptions options;
  try {
    std::vector<std::string> tables;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) usageError(arg + " needs a value");
        return args[++i];
      };
      auto inline_value = [&](std::string_view name, std::string& into) {
        if (arg.size() > name.size() + 1 && arg.compare(0, name.size() + 1, std::string(name) + "=") == 0) {
          into = arg.substr(name.size() + 1);
          return true;
        }
        return false;
      };
      std::string inlineText;
      if (optionsEnded || arg.size() < 2 || arg[0] != '-') tables.push_back(arg);
      else if (arg == "--") optionsEnded = true;
      else if (arg == "-o" || arg == "--output") options.output = value();
      else if (inline_value("--output", options.output)) continue;
      else if (arg == "--force") options.force = true;
      else if (arg == "--threshold") options.threshold = parseThreshold(value());
      else if (inline_value("--threshold", inlineText)) options.threshold = parseThreshold(inlineText);
      else if (arg == "--decisions") options.decisions = value();
      else if (inline_value("--decisions", options.decisions)) continue;
      else if (arg == "--clusters") options.clusters = value();
      else if (inline_value("--clusters", options.clusters)) continue;
      else if (arg == "--help" || arg == "-h") {
        const bool ok = std::fwrite(kMergeUsage.data(), 1, kMergeUsage.size(), out) == kMergeUsage.size();
        return std::fflush(out) == 0 && ok ? 0 : cli::kExitFailure;
      } else {
        usageError("unknown option " + arg);
      }
    }
    if (tables.size() > 1) usageError("merge reads one table at a time");
    if (!tables.empty()) options.input = tables[0];
    if (options.output.empty() || options.input.empty()) usageError("a table name is empty");
  } catch (const Failure& failure) {
    cli::reportFailure(err, failure);
    return failure.exitCode;
  }
  return analysis::runMerge(options, err);
}

}  // namespace rankfreq::crtool
