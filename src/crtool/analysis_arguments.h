// What the analysis commands (rpys, indicators) share on the command line:
// the year bounds, the table argument, the standard output that reports a
// failed write, and the report of counts on standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rankfreq::crtool {

// Throws a usage Failure (exit 2) with the text and a pointer to --help.
[[noreturn]] void analysisUsageError(const std::string& text, std::string_view command);

// A whole number from `low` to `high` given to `option`, else a usage error.
int parseBoundedNumber(std::string_view text, std::string_view option, int low, int high, std::string_view command);

// The table argument: a name without extension means NAME.dbf.
std::string tableFileName(const std::string& name);

// Writes `bytes` to `out`; throws a Failure naming the standard output when
// the write (or the final flush) fails.
class CsvOutput {
 public:
  explicit CsvOutput(std::FILE* out) : out_(out) {}
  void write(std::string_view bytes);
  void finish();

 private:
  std::FILE* out_;
};

// "label   value" lines on standard error, as the import reports.
void writeCounts(std::FILE* err, const std::vector<std::pair<std::string, uint64_t>>& lines);

}  // namespace rankfreq::crtool
