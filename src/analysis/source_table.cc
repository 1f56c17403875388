#include "analysis/source_table.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>

#include "cli/failure.h"
#include "runtime/coding.h"
#include "runtime/operators.h"
#include "table/field_value.h"

namespace rankfreq::analysis {

using cli::Failure;

int yearOf(double value) {
  if (!(value >= 1.0 && value <= 9999.0)) return 0;  // NaN falls out here too
  if (value != std::floor(value)) return 0;
  return int(value);
}

std::string_view trimTrailingBlanks(std::string_view bytes) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t end = bytes.size();
#if defined(__SSE2__) && defined(__x86_64__)
  // 32 bytes at a time, one mask bit per byte that is a blank: the blanks
  // that end the block are the mask's leading ones.
  const __m128i blanks = _mm_set1_epi8(' ');
  while (end >= 32) {
    const auto* block = reinterpret_cast<const __m128i*>(data + end - 32);
    const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block), blanks))) |
                          uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block + 1), blanks))) << 16;
    if (mask != 0xffffffffu) return bytes.substr(0, end - size_t(std::countl_one(mask)));
    end -= 32;
  }
#endif
  // Whole blocks of 32 blanks first: four words compared at once.
  while (end >= 32) {
    const uint8_t* block = data + end - 32;
    const uint64_t differs = (runtime::readLe64(block) ^ kBlanks) | (runtime::readLe64(block + 8) ^ kBlanks) |
                             (runtime::readLe64(block + 16) ^ kBlanks) | (runtime::readLe64(block + 24) ^ kBlanks);
    if (differs != 0) break;
    end -= 32;
  }
  // Then word by word: in a little-endian word the last byte is the most
  // significant, so the blanks that end the word are its leading zero bytes
  // once the blanks are xored away.
  while (end >= 8) {
    const uint64_t differs = runtime::readLe64(data + end - 8) ^ kBlanks;
    if (differs != 0) return bytes.substr(0, end - size_t(std::countl_zero(differs) / 8));
    end -= 8;
  }
  while (end > 0 && data[end - 1] == ' ') --end;
  return bytes.substr(0, end);
}

void appendUpper(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.append(text);
  runtime::upperInPlace(out.data() + start, text.size());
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

void SourceTable::close() {
  if (table_) {
    table_->close();
    table_.reset();
  }
}

}  // namespace rankfreq::analysis
