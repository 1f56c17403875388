// The one way every crtool command reads its arguments: operands may stand
// anywhere, "--" ends the options, "--name value" reads like "--name=value",
// and "--help" or "-h" asks for the command's help wherever it stands (the
// options before it are read first). Every fault is a usage error (exit 2)
// in one wording: "crtool: TEXT (see HELP)", HELP being the command that
// shows the help describing the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::cli {

// Thrown by OptionScanner::next() when the arguments ask for help.
struct HelpRequested {};

// Throws the usage Failure "TEXT (see HELP)".
[[noreturn]] void usageError(const std::string& text, std::string_view help);

// A table operand: a name without extension means NAME.dbf.
std::string tableFileName(const std::string& name);

class OptionScanner {
 public:
  // `help`: where the command's options are described, e.g.
  // "crtool rpys --help".
  OptionScanner(const std::vector<std::string>& args, std::string help) : args_(args), help_(std::move(help)) {}
  // Moves to the next option (operands on the way are kept); false at the
  // end. Throws HelpRequested at "--help" or "-h".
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
  // The operands met so far (all of them once next() returned false).
  const std::vector<std::string>& operands() const { return operands_; }
  // The one table operand (default cr.dbf), as a file name; `command`
  // names the command in the error for more than one.
  std::string table(std::string_view command) const;
  [[noreturn]] void unknown() const;
  [[noreturn]] void error(const std::string& text) const;

 private:
  const std::vector<std::string>& args_;
  std::string help_;
  size_t i_ = size_t(-1);
  bool optionsEnded_ = false;
  std::vector<std::string> operands_;
};

}  // namespace rankfreq::cli
