/*
 * Walks the command line one argument at a time. The caller loops on next(), tests the current
 * option with is() and fetches its value with value(), number() or median(). Operands are set
 * aside on the way, so table() is complete only after next() has returned false. Faults leave as
 * usage failures.
 */
#include "cli/option_scanner.h"

#include "cli/failure.h"

namespace rankfreq::cli {

void usageError(const std::string& text, std::string_view help) {
  throw Failure{"", 0, text + " (see " + std::string(help) + ")", kExitUsage};
}

std::string tableFileName(const std::string& name) {
  if (!name.empty() && name.back() == '/') return name;  // a directory's name, refused as such
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "v1.2/cr" becomes "v1.2/cr.dbf", while
  // "cr.txt" stays.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".dbf";
  return name;
}

bool OptionScanner::next() {
  while (++i_ < args_.size()) {
    const std::string& arg = args_[i_];
    // A lone "-" counts as an operand, as does everything after "--".
    if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') operands_.push_back(arg);
    else if (arg == "--") optionsEnded_ = true;
    else if (arg == "--help" || arg == "-h") throw HelpRequested{};
    else return true;
  }
  return false;
}

bool OptionScanner::is(std::string_view name) const {
  const std::string& arg = option();
  // The "=" check keeps "--from" from matching "--fromage" while accepting "--from=1900".
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=');
}

std::string OptionScanner::value(std::string_view name) {
  const std::string& arg = option();
  if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
  if (i_ + 1 >= args_.size()) error(std::string(name) + " needs a value");
  // Advancing here keeps next() from seeing the value as an argument, even one that starts with
  // "-".
  return args_[++i_];
}

int OptionScanner::number(std::string_view name, int low, int high) {
  const std::string text = value(name);
  bool ok = !text.empty() && text.size() <= 9;  // every bound fits in nine digits
  long value = 0;
  for (char c : text) {
    // Once a character or the length is refused, adding up stops, so overlong input cannot
    // overflow; signs and blanks are refused too.
    ok = ok && c >= '0' && c <= '9';
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value < low || value > high) {
    error(std::string(name) + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not '" + text + "'");
  }
  return int(value);
}

int OptionScanner::median() {
  const int n = number("--median", 3, 99);
  if (n % 2 == 0) error("--median takes an odd number, not " + std::to_string(n));
  return n;
}

std::string OptionScanner::table(std::string_view command) const {
  if (operands_.size() > 1) error(std::string(command) + " reads one table at a time");
  return tableFileName(operands_.empty() ? "cr.dbf" : operands_[0]);
}

void OptionScanner::unknown() const { error("unknown option " + option()); }

void OptionScanner::error(const std::string& text) const { usageError(text, help_); }

}  // namespace rankfreq::cli
