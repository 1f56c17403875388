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

#include "cli/count_report.h"

namespace rankfreq::crtool {

// Throws a usage Failure (exit 2) with the text and a pointer to --help.
[[noreturn]] void analysisUsageError(const std::string& text, std::string_view command);

// A whole number from `low` to `high` given to `option`, else a usage error.
int parseBoundedNumber(std::string_view text, std::string_view option, int low, int high, std::string_view command);

// The table argument: a name without extension means NAME.dbf.
std::string tableFileName(const std::string& name);

// Walks a command's arguments the one way every analysis command reads them:
// operands may stand anywhere, "--" ends the options, and "--name value"
// reads like "--name=value". Every fault is a usage error of `command`.
class OptionScanner {
 public:
  OptionScanner(const std::vector<std::string>& args, std::string_view command) : args_(args), command_(command) {}
  // Moves to the next option (operands on the way are kept); false at the end.
  bool next();
  const std::string& option() const { return args_[i_]; }
  // The option is `name`, alone or with "=value".
  bool is(std::string_view name) const;
  // The option's value: after '=' or the next argument.
  std::string value(std::string_view name);
  // The value as a whole number from `low` to `high`.
  int number(std::string_view name, int low, int high);
  // --median: an odd number from 3 to 99.
  int median();
  // The one table operand (default cr.dbf), as a file name.
  std::string table() const;
  [[noreturn]] void unknown() const;

 private:
  const std::vector<std::string>& args_;
  std::string_view command_;
  size_t i_ = size_t(-1);
  bool optionsEnded_ = false;
  std::vector<std::string> operands_;
};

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

using cli::writeCounts;

}  // namespace rankfreq::crtool
