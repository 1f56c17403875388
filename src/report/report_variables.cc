#include "report/report_variables.h"

#include "runtime/error.h"
#include "runtime/operators.h"
#include "table/work_area.h"

namespace rankfreq::report {

namespace {

bool sameName(std::string_view stored, std::string_view name) {
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (stored[i] != runtime::upperChar(name[i])) return false;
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

namespace {

// The current area's field `name` into `out`; false when the area is empty or
// has no such field. Field names are stored upper case, so a name in upper
// case is compared as it is, without preparing a copy: this runs for every
// name the report reads, on every record.
bool readField(std::string_view name, runtime::Value& out) {
  table::WorkArea* area = table::workAreas().current();
  if (area == nullptr) return false;
  const std::vector<table::Field>& fields = area->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (sameName(fields[i].name, name)) {
      area->GetValue(static_cast<uint16_t>(i + 1), out);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// A name that is neither a field nor a variable: raised, and read again as
// often as the handler asks for a retry. Kept apart from readName, which runs
// for every name on every record, so the error's description is built only here.
[[gnu::noinline]] const runtime::Value& readUnknownName(std::string_view name, runtime::Value& scratch) {
  runtime::ErrorInfo info{.subSystem = "BASE",
                          .genCode = runtime::GenericCode::NoVariable,
                          .subCode = runtime::BaseSubCode::NoVariable,
                          .operation = runtime::upperText(name),
                          .flags = runtime::ErrorFlag::CanRetry};
  for (;;) {
    if (!runtime::raiseError(info).retry()) {
      scratch = runtime::Value();
      return scratch;
    }
    if (readField(name, scratch)) return scratch;
    if (const runtime::Value* variable = reportVariables().find(name)) return *variable;
  }
}

}  // namespace

const runtime::Value& readName(std::string_view name, runtime::Value& scratch) {
  if (readField(name, scratch)) return scratch;
  if (const runtime::Value* variable = reportVariables().find(name)) return *variable;
  return readUnknownName(name, scratch);
}

runtime::Value readName(std::string_view name) {
  runtime::Value scratch;
  const runtime::Value& value = readName(name, scratch);
  // A field's value is read into the scratch and moved out, not copied.
  if (&value == &scratch) return scratch;
  return value;
}

}  // namespace rankfreq::report
