#include "analysis/source_table.h"

#include <cmath>

#include "exchange/failure.h"

namespace rankfreq::analysis {

using exchange::Failure;

int yearOf(double value) {
  if (!(value >= 1.0 && value <= 9999.0)) return 0;  // NaN falls out here too
  if (value != std::floor(value)) return 0;
  return int(value);
}

void appendUpper(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
}

namespace {

bool isNumeric(char type) { return type == 'N' || type == 'F'; }

table::FieldRef resolve(const table::Table& t, const std::string& name, std::string_view field, bool numeric) {
  table::FieldRef ref = t.field(field);
  if (!ref) {
    throw Failure{name, 0, "no " + std::string(field) + " field (crtool import writes it)"};
  }
  const char type = ref.field().type;
  if (numeric ? !isNumeric(type) : type != 'C') {
    throw Failure{name, 0,
                  "field " + std::string(field) + " has type " + std::string(1, type) + ", not " +
                      (numeric ? "N" : "C")};
  }
  return ref;
}

}  // namespace

SourceTable::SourceTable(const std::string& name, bool needCitingYear) : name_(name) {
  table_ = table::Table::open(name);
  if (!table_) throw Failure{name, 0, "the table could not be opened"};
  cr_ = resolve(*table_, name, "CR", false);
  rpy_ = resolve(*table_, name, "RPY", true);
  if (needCitingYear || table_->field("PY")) py_ = resolve(*table_, name, "PY", true);
  width_ = cr_.field().length;
}

SourceTable::~SourceTable() = default;

uint32_t SourceTable::recordCount() const { return table_->recordCount(); }

bool SourceTable::next(Record& record) {
  const uint32_t count = table_->recordCount();
  while (position_ < count) {
    ++position_;
    if (!table_->goTo(position_)) throw Failure{name_, 0, "the table could not be read"};
    if (table_->deleted()) continue;
    record.number = position_;
    record.text = table_->text(cr_);
    record.year = yearOf(table_->number(rpy_));
    record.citingYear = py_ ? yearOf(table_->number(py_)) : 0;
    return true;
  }
  return false;
}

void SourceTable::close() {
  if (table_) {
    table_->close();
    table_.reset();
  }
}

}  // namespace rankfreq::analysis
