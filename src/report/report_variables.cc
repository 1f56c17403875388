#include "report/report_variables.h"

#include "runtime/error.h"
#include "runtime/operators.h"
#include "table/commands.h"

namespace rankfreq::report {

namespace {

bool sameName(std::string_view stored, std::string_view name) {
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stored[i] != c) return false;
  }
  return true;
}

}  // namespace

const runtime::Value* ReportVariables::find(std::string_view name) const {
  for (const auto& [stored, value] : variables_)
    if (sameName(stored, name)) return &value;
  return nullptr;
}

void ReportVariables::assign(std::string_view name, runtime::Value value) {
  for (auto& [stored, current] : variables_) {
    if (sameName(stored, name)) {
      current = std::move(value);
      return;
    }
  }
  variables_.emplace_back(runtime::upperText(name), std::move(value));
}

ReportVariables& reportVariables() {
  static ReportVariables variables;
  return variables;
}

runtime::Value readName(std::string_view name) {
  runtime::ErrorInfo info;  // built only when the name is unknown; kept across retries
  bool raised = false;
  for (;;) {
    runtime::Value value;
    if (table::fieldGetIfPresent(name, value)) return value;
    if (const runtime::Value* variable = reportVariables().find(name)) return *variable;
    if (!raised) {
      info = runtime::makeError("BASE", 1003, runtime::GenericCode::NoVariable, runtime::ErrorFlag::CanRetry,
                                runtime::upperText(name));
      raised = true;
    }
    if (!runtime::raiseError(info).retry()) return runtime::Value();
  }
}

}  // namespace rankfreq::report
