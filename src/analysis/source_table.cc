/*
 * Opens a table of references, checks its CR, RPY and PY fields, and turns stored year bytes into
 * whole years. The constructor looks each field up by name once and keeps its offset, length and
 * type, so later access needs no lookup. Year text in plain forms is decoded directly; other forms
 * go through the engine's number parser and then yearOf, with 0 meaning no year. Failures are
 * thrown as cli::Failure with the table's name.
 */
#include "analysis/source_table.h"

#include <cmath>

#include "cli/failure.h"
#include "table/field_value.h"

namespace rankfreq::analysis {

using cli::Failure;

int yearOf(double value) {
  if (!(value >= 1.0 && value <= 9999.0)) return 0;  // NaN falls out here too
  // A fraction is refused, not rounded: 1999.5 gives 0.
  if (value != std::floor(value)) return 0;
  return int(value);
}

int storedYear(std::string_view stored, bool floating) {
  const auto digit = [](char c) { return unsigned(c - '0') < 10; };
  // The form of a year field as import writes it: four digits.
  if (stored.size() == 4 && digit(stored[0]) && digit(stored[1]) && digit(stored[2]) && digit(stored[3]))
    return (stored[0] - '0') * 1000 + (stored[1] - '0') * 100 + (stored[2] - '0') * 10 + (stored[3] - '0');
  size_t at = 0;
  while (at < stored.size() && stored[at] == ' ') ++at;
  if (at == stored.size()) return 0;  // blank: 0, no year
  int value = 0, digits = 0;
  // Six digits always fit an int; a seventh stays unread, which sends the text to the engine's
  // parser below.
  while (at < stored.size() && stored[at] >= '0' && stored[at] <= '9' && digits < 6) {
    value = value * 10 + (stored[at++] - '0');
    ++digits;
  }
  bool whole = digits > 0;
  // "1999.00" is read to its end and gives 1999 here, while "1999.5" stops at the 5 and takes the
  // slower path.
  if (whole && at < stored.size() && stored[at] == '.') {
    for (++at; at < stored.size() && stored[at] == '0'; ++at) {
    }
  }
  // Anything else (a sign, other decimals, an exponent, digits beyond six,
  // stray bytes) is read the engine's way.
  if (!whole || at != stored.size()) {
    const table::StoredNumber parsed = table::parseStoredNumber(stored.data(), stored.size(), floating);
    return yearOf(parsed.isFloating ? parsed.floating : double(parsed.whole));
  }
  return value >= 1 && value <= 9999 ? value : 0;
}

namespace {

bool isNumeric(char type) { return type == 'N' || type == 'F'; }

table::FieldRef resolve(const table::Table& t, const std::string& name, std::string_view field, bool numeric) {
  table::FieldRef ref = t.field(field);
  if (!ref) {
    throw Failure{name, 0, "no " + std::string(field) + " field (crtool import writes it)"};
  }
  const char type = ref.field().type;
  // A numeric field may be N or F, a text field only C.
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
  const table::FieldRef cr = resolve(*table_, name, "CR", false);
  cr_ = placeOf(cr);
  rpy_ = placeOf(resolve(*table_, name, "RPY", true));
  // PY may be absent unless the caller needs it, but one that is present must still be numeric.
  if (needCitingYear || table_->field("PY")) py_ = placeOf(resolve(*table_, name, "PY", true));
  recordLength_ = table_->recordLength();
  width_ = cr.field().length;
}

SourceTable::~SourceTable() = default;

uint32_t SourceTable::recordCount() const { return table_->recordCount(); }

SourceTable::Place SourceTable::placeOf(table::FieldRef field) {
  return Place{field.field().offset, field.field().length, field.field().type == 'F'};
}

void SourceTable::readFailed() const { throw Failure{name_, 0, "the table could not be read"}; }

// A second call does nothing, as the pointer is reset; recordCount() dereferences it and so must
// not follow.
void SourceTable::close() {
  if (table_) {
    table_->close();
    table_.reset();
  }
}

}  // namespace rankfreq::analysis
