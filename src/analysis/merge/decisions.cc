#include "analysis/merge/decisions.h"

#include <cerrno>
#include <fstream>
#include <unordered_map>

#include "analysis/reference_text.h"
#include "analysis/merge/union_find.h"
#include "cli/failure.h"
#include "exchange/csv_row.h"
#include "runtime/operators.h"

namespace rankfreq::analysis::merge {

namespace {

using cli::Failure;

std::string upperWord(std::string_view text) {
  std::string s(text);
  runtime::upperInPlace(s.data(), s.size());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// Decision texts as sets: each distinct text a number, SAME rows joining them.
class TextSets {
 public:
  uint32_t id(const std::string& key) {
    const auto [at, fresh] = ids_.try_emplace(key, uint32_t(sets_.size()));
    if (fresh) sets_.add();
    return at->second;
  }
  uint32_t find(uint32_t i) { return sets_.find(i); }
  bool join(uint32_t a, uint32_t b) { return sets_.join(a, b); }

 private:
  std::unordered_map<std::string, uint32_t> ids_;
  UnionFind sets_;
};

void rejectContradictions(const std::string& file, const std::vector<Decision>& rows) {
  TextSets sets;
  struct Apart {
    uint32_t a, b;
    long line;
  };
  std::vector<Apart> apart;
  for (const Decision& d : rows) {
    const uint32_t a = sets.id(d.first), b = sets.id(d.second);
    if (!d.same && a == b) throw Failure{file, d.line, "a reference cannot be DIFFERENT from itself"};
    if (!d.same) apart.push_back({a, b, d.line});
  }
  // SAME rows join in file order; the first one that brings a DIFFERENT pair
  // together is the contradiction.
  for (const Decision& d : rows) {
    if (!d.same || !sets.join(sets.id(d.first), sets.id(d.second))) continue;
    for (const Apart& p : apart) {
      if (sets.find(p.a) != sets.find(p.b)) continue;
      if (p.line > d.line)
        throw Failure{file, p.line, "DIFFERENT contradicts SAME on line " + std::to_string(d.line)};
      throw Failure{file, d.line, "SAME contradicts DIFFERENT on line " + std::to_string(p.line)};
    }
  }
}

}  // namespace

std::vector<Decision> readDecisions(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{file, 0, cli::systemReason(errno != 0 ? errno : ENOENT)};
  std::vector<Decision> rows;
  std::string line;
  exchange::CsvRow row;
  long number = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    // Spreadsheets begin a UTF-8 file with a byte-order mark.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // A row is one line: a quote still open at its end is an error.
    if (!row.line(line, number)) throw Failure{file, number, "a quote left open"};
    const std::vector<std::string_view>& fields = row.cells();
    const std::string kind = upperWord(fields[0]);
    // Only the first row may be a header, and only one that says so: a
    // misspelt keyword is an error, not a header.
    const bool header = first && kind == "DECISION";
    first = false;
    if (header) continue;
    if (fields.size() != 3 || (kind != "SAME" && kind != "DIFFERENT"))
      throw Failure{file, number, "a row must be SAME,text,text or DIFFERENT,text,text"};
    Decision d{kind == "SAME", referenceKey(fields[1]), referenceKey(fields[2]), number};
    if (d.first.empty() || d.second.empty()) throw Failure{file, number, "an empty reference text"};
    rows.push_back(std::move(d));
  }
  if (in.bad()) throw Failure{file, 0, cli::systemReason(errno)};
  rejectContradictions(file, rows);
  return rows;
}

}  // namespace rankfreq::analysis::merge
