/*
 * Prints one line per count, padding labels to 27 columns without cutting longer ones.
 */
#include "cli/count_report.h"

namespace rankfreq::cli {

void writeCounts(std::FILE* err, const std::vector<std::pair<std::string, uint64_t>>& lines) {
  for (const auto& [label, value] : lines)
    std::fprintf(err, "%-27s %llu\n", label.c_str(), static_cast<unsigned long long>(value));
  std::fflush(err);
}

}  // namespace rankfreq::cli
