#include "crtool/analysis_arguments.h"

#include <cerrno>

#include "exchange/failure.h"

namespace rankfreq::crtool {

using exchange::Failure;

void analysisUsageError(const std::string& text, std::string_view command) {
  throw Failure{"", 0, text + " (see crtool " + std::string(command) + " --help)", exchange::kExitUsage};
}

int parseBoundedNumber(std::string_view text, std::string_view option, int low, int high, std::string_view command) {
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
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".dbf";
  return name;
}

void CsvOutput::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
    throw Failure{"standard output", 0, exchange::systemReason(errno != 0 ? errno : EIO)};
}

void CsvOutput::finish() {
  if (std::fflush(out_) != 0) throw Failure{"standard output", 0, exchange::systemReason(errno != 0 ? errno : EIO)};
}

void writeCounts(std::FILE* err, const std::vector<std::pair<std::string, uint64_t>>& lines) {
  for (const auto& [label, value] : lines)
    std::fprintf(err, "%-27s %llu\n", label.c_str(), static_cast<unsigned long long>(value));
  std::fflush(err);
}

}  // namespace rankfreq::crtool
