#include "analysis/source_table.h"

#include <cmath>
#include <cstring>

#include "exchange/failure.h"

namespace rankfreq::analysis {

using exchange::Failure;

int yearOf(double value) {
  if (!(value >= 1.0 && value <= 9999.0)) return 0;  // NaN falls out here too
  if (value != std::floor(value)) return 0;
  return int(value);
}

std::string_view trimTrailingBlanks(std::string_view bytes) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  size_t end = bytes.size();
  while (end >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + end - 8, 8);
    if (word != kBlanks) break;
    end -= 8;
  }
  while (end > 0 && bytes[end - 1] == ' ') --end;
  return bytes.substr(0, end);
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

int SourceTable::storedYear(table::FieldRef field) const {
  const std::string_view stored = table_->bytes(field);
  size_t at = 0;
  while (at < stored.size() && stored[at] == ' ') ++at;
  if (at == stored.size()) return 0;  // blank: 0, no year
  int value = 0, digits = 0;
  while (at < stored.size() && stored[at] >= '0' && stored[at] <= '9' && digits < 6) {
    value = value * 10 + (stored[at++] - '0');
    ++digits;
  }
  bool whole = digits > 0;
  if (whole && at < stored.size() && stored[at] == '.') {
    for (++at; at < stored.size() && stored[at] == '0'; ++at) {
    }
  }
  // Anything else (a sign, other decimals, an exponent, digits beyond six,
  // stray bytes) is read the engine's way.
  if (!whole || at != stored.size()) return yearOf(table_->number(field));
  return value >= 1 && value <= 9999 ? value : 0;
}

void SourceTable::readFailed() const { throw Failure{name_, 0, "the table could not be read"}; }

void SourceTable::close() {
  if (table_) {
    table_->close();
    table_.reset();
  }
}

}  // namespace rankfreq::analysis
