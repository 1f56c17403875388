/*
 * Turns a command's arguments into checked values and writes its output, throwing a Failure on
 * each fault. OptionScanner works as a cursor: next stops on an option, is tests it, and value or
 * number reads it. Operands collect along the way, so table is complete only after next has
 * returned false.
 */
#include "crtool/analysis_arguments.h"

#include <cerrno>

#include "cli/failure.h"

namespace rankfreq::crtool {

using cli::Failure;

void analysisUsageError(const std::string& text, std::string_view command) {
  throw Failure{"", 0, text + " (see crtool " + std::string(command) + " --help)", cli::kExitUsage};
}

int parseBoundedNumber(std::string_view text, std::string_view option, int low, int high, std::string_view command) {
  // Five characters cap the value at 99999, so it cannot overflow; "000012" is refused for its
  // length.
  bool ok = !text.empty() && text.size() <= 5;
  long value = 0;
  for (char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value < low || value > high) {
    analysisUsageError(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + std::string(text) + "'",
                       command);
  }
  return int(value);
}

std::string tableFileName(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "data.d/cr" becomes "data.d/cr.dbf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".dbf";
  return name;
}

bool OptionScanner::next() {
  // i_ starts at the largest size_t, so the first increment wraps to 0.
  while (++i_ < args_.size()) {
    const std::string& arg = args_[i_];
    // A lone "-" counts as an operand, as does everything after "--".
    if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') operands_.push_back(arg);
    else if (arg == "--") optionsEnded_ = true;
    else return true;
  }
  return false;
}

bool OptionScanner::is(std::string_view name) const {
  const std::string& arg = option();
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=');
}

// Call after is(name) has matched, since the name itself is not compared here. "--name=" yields an
// empty string, which number rejects.
std::string OptionScanner::value(std::string_view name) {
  const std::string& arg = option();
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i_ + 1 >= args_.size()) analysisUsageError(std::string(name) + " needs a value", command_);
  // Advancing i_ keeps next from reading the value as an option or operand; option() then returns
  // the value.
  return args_[++i_];
}

int OptionScanner::number(std::string_view name, int low, int high) {
  return parseBoundedNumber(value(name), name, low, high, command_);
}

int OptionScanner::median() {
  const int n = number("--median", 3, 99);
  if (n % 2 == 0) analysisUsageError("--median takes an odd number, not " + std::to_string(n), command_);
  return n;
}

std::string OptionScanner::table() const {
  if (operands_.size() > 1) analysisUsageError(std::string(command_) + " reads one table at a time", command_);
  return tableFileName(operands_.empty() ? "cr.dbf" : operands_[0]);
}

void OptionScanner::unknown() const { analysisUsageError("unknown option " + option(), command_); }

void CsvOutput::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
    throw Failure{"standard output", 0, cli::systemReason(errno != 0 ? errno : EIO)};
}

// Call after the last write: stdio buffers output, so a full disk may show up only at the flush.
void CsvOutput::finish() {
  if (std::fflush(out_) != 0) throw Failure{"standard output", 0, cli::systemReason(errno != 0 ? errno : EIO)};
}

}  // namespace rankfreq::crtool
