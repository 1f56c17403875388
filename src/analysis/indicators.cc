#include "analysis/indicators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "analysis/reference_text.h"
#include "analysis/source_table.h"
#include "analysis/spill_file.h"
#include "cli/failure.h"
#include "index/key_sorter.h"
#include "runtime/coding.h"

namespace rankfreq::analysis {

using cli::Failure;

namespace {

// ---- byte helpers ----------------------------------------------------------
// Keys and spill entries hold their numbers big-endian (runtime/coding.h),
// so that keys compare as numbers byte by byte.

// One bit per text byte: set where the byte is a lower-case letter. With the
// upper-cased text it gives back the text as written.
void putCaseMask(uint8_t* mask, int maskBytes, std::string_view text) {
  std::memset(mask, 0, size_t(maskBytes));
  for (size_t i = 0; i < text.size(); ++i)
    if (referenceUpper(text[i]) != text[i]) mask[i / 8] |= uint8_t(1u << (i % 8));
}

void applyCaseMask(std::string& upper, const uint8_t* mask) {
  for (size_t i = 0; i < upper.size(); ++i)
    if (mask[i / 8] & (1u << (i % 8))) upper[i] = char(upper[i] - 'A' + 'a');
}

enum Label : uint8_t { kSleepingBeauty = 1, kConstantPerformer = 2, kHotPaper = 4, kLifeCycle = 8 };

std::string labelText(uint8_t labels) {
  static constexpr std::pair<Label, const char*> kNames[] = {
      {kSleepingBeauty, "Sleeping beauty"},
      {kConstantPerformer, "Constant performer"},
      {kHotPaper, "Hot paper"},
      {kLifeCycle, "Life cycle"},
  };
  std::string text;
  for (const auto& [label, name] : kNames) {
    if ((labels & label) == 0) continue;
    if (!text.empty()) text += " + ";
    text += name;
  }
  return text;
}

// What one reference year's group contributes to each of its rows, known
// once every reference of the group has been seen. Only the citing-year
// columns that occur are held: a group's state grows with its (reference,
// citing year) pairs, never with the span of citing years, which a table
// of scattered years can make nearly 10,000 wide for each of 10,000 groups.
struct GroupStats {
  int first = 0;  // citing year of i = 0
  int length = 0;  // L
  uint64_t references = 0;
  uint64_t citations = 0;  // sum of N_CR
  uint64_t total = 0;      // n
  uint32_t citedColumns = 0;  // i with n_i > 0
  // n_i of the columns with n_i > 0, ascending i; every other n_i is 0.
  std::vector<std::pair<uint32_t, uint64_t>> columnTotals;
  // The borders of the columns within one of a cited column, ascending i,
  // per share; every other column's pool is all zeros, its borders 0.
  std::vector<std::pair<uint32_t, std::array<uint64_t, 5>>> borders;
};

// Gathers a group's column counts while its references stream by.
class GroupBuilder {
 public:
  void start(int year, int minCitingYear, int maxCitingYear, bool useCitingYears) {
    stats_ = GroupStats{};
    stats_.first = std::max(year, minCitingYear);
    stats_.length = useCitingYears && maxCitingYear >= stats_.first ? maxCitingYear - stats_.first + 1 : 0;
    columns_.clear();
  }
  // A reference: its N_CR and its non-zero (i, c) pairs.
  void add(uint64_t citations, const std::vector<std::pair<uint16_t, uint32_t>>& cells) {
    ++stats_.references;
    stats_.citations += citations;
    for (const auto& [i, c] : cells) {
      Column& column = columns_[i];
      column.total += c;
      stats_.total += c;
      ++column.histogram[c];
    }
  }
  const GroupStats& stats() const { return stats_; }
  GroupStats finish() {
    const uint32_t length = uint32_t(stats_.length);
    std::vector<uint32_t> near;  // columns within one of a cited column
    for (const auto& [i, column] : columns_) {
      stats_.columnTotals.push_back({i, column.total});
      ++stats_.citedColumns;
      for (uint32_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < length; ++j) near.push_back(j);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<std::pair<uint32_t, uint64_t>> pooled;  // value, how many
    for (const uint32_t i : near) {
      const uint32_t low = i == 0 ? 0 : i - 1, high = std::min(length - 1, i + 1);
      pooled.clear();
      for (uint32_t j = low; j <= high; ++j)
        if (const auto found = columns_.find(j); found != columns_.end())
          for (const auto& entry : found->second.histogram) pooled.push_back(entry);
      std::sort(pooled.begin(), pooled.end());
      const uint64_t m = stats_.references * uint64_t(high - low + 1);
      uint64_t nonZero = 0;
      for (const auto& entry : pooled) nonZero += entry.second;
      const uint64_t zeros = m - nonZero;
      std::array<uint64_t, 5> borders{};
      for (size_t s = 0; s < kTopShares.size(); ++s) {
        // 0-based position max(0, floor(x * m) - 1) of the pool sorted ascending.
        const double scaled = std::floor(kTopShares[s] * double(m));
        const uint64_t position = scaled >= 1.0 ? uint64_t(scaled) - 1 : 0;
        uint64_t border = 0;
        if (position >= zeros) {
          uint64_t seen = zeros;
          for (const auto& [value, count] : pooled) {
            seen += count;
            if (position < seen) {
              border = value;
              break;
            }
          }
        }
        borders[s] = border;
      }
      stats_.borders.push_back({i, borders});
    }
    columns_.clear();
    return std::move(stats_);
  }

 private:
  struct Column {
    uint64_t total = 0;                                 // n_i
    std::unordered_map<uint32_t, uint64_t> histogram;  // c -> references
  };
  GroupStats stats_;
  std::map<uint32_t, Column> columns_;  // the cited columns by i
};

// The row of one reference, given its group (steps 3 to 7).
void formRow(IndicatorRow& row, const GroupStats& group, uint64_t allCitations,
             const std::vector<std::pair<uint16_t, uint32_t>>& cells, std::vector<uint32_t>& dense,
             uint8_t& labels) {
  row.shareOfYear = (100.0 * double(row.citations)) / double(group.citations);
  row.shareOfAll = (100.0 * double(row.citations)) / double(allCitations);
  row.citingYears = 0;
  row.shareOfCitingYears = 0;
  row.top.fill(0);
  row.topAbove.fill(0);
  row.sequence.clear();
  labels = 0;
  const int length = group.length;
  if (length == 0) return;

  dense.assign(size_t(length), 0);
  uint64_t referenceTotal = 0;  // n_r
  for (const auto& [i, c] : cells) {
    dense[i] = c;
    referenceTotal += c;
  }
  row.citingYears = uint32_t(cells.size());
  row.shareOfCitingYears = group.citedColumns == 0 ? 0.0 : double(row.citingYears) / double(group.citedColumns);

  int earlyBelow = 0, lateAbove = 0, notBelow = 0, earlyAbove = 0;
  int earlyNotAbove4 = 0, lateAbove4 = 0, endNotAbove = 0;
  row.sequence.resize(size_t(length));
  static constexpr std::array<uint64_t, 5> kNoBorders{};
  size_t totalAt = 0, borderAt = 0;  // the next column of each sparse list
  for (int i = 0; i < length; ++i) {
    const uint32_t c = dense[size_t(i)];
    uint64_t columnTotal = 0;
    if (totalAt < group.columnTotals.size() && group.columnTotals[totalAt].first == uint32_t(i))
      columnTotal = group.columnTotals[totalAt++].second;
    const std::array<uint64_t, 5>* borders = &kNoBorders;
    if (borderAt < group.borders.size() && group.borders[borderAt].first == uint32_t(i))
      borders = &group.borders[borderAt++].second;
    const double e = group.total == 0 ? 0.0 : double(referenceTotal) * double(columnTotal) / double(group.total);
    const double z = e == 0.0 ? 0.0 : (double(c) - e) / std::sqrt(e);
    row.sequence[size_t(i)] = z > 1 ? '+' : z < -1 ? '-' : '0';
    if (i < 3 && z < -1) ++earlyBelow;
    if (i >= 3 && z > 1) ++lateAbove;
    if (z >= -1) ++notBelow;
    if (i < 3 && z > 1) ++earlyAbove;
    if (i < 4 && z <= 1) ++earlyNotAbove4;
    if (i >= 4 && z > 1) ++lateAbove4;
    if (i >= length - 3 && z <= 1) ++endNotAbove;
    for (size_t s = 0; s < kTopShares.size(); ++s) {
      if (c > (*borders)[s]) {
        ++row.top[s];
        if (z > 1) ++row.topAbove[s];
      }
    }
  }
  if (earlyBelow >= 2 && lateAbove >= 1) labels |= kSleepingBeauty;
  if (double(notBelow) / double(length) > 0.8 && double(row.citingYears) / double(length) > 0.8)
    labels |= kConstantPerformer;
  if (earlyAbove >= 2) labels |= kHotPaper;
  if (earlyNotAbove4 >= 2 && lateAbove4 >= 2 && endNotAbove >= 2) labels |= kLifeCycle;
}

// Layout of the output sort's key (compared bytes first):
//   u32 0xFFFFFFFF - N_CR, u16 RPY, upper-cased text padded with 0 bytes to
//   the width, u16 text length  -- together unique per reference, and in
//   byte order exactly N_CR descending, RPY, text in byte order (a shorter
//   text that is a prefix sorts first through the length)
//   then the row: case mask, f64 PERC_YR, f64 PERC_ALL, f64 PERC_PYEARS,
//   u32 N_PYEARS, 5 x u32 N_TOP, 5 x u32 N_TOP+, u8 labels, u16 L, and the
//   sequence padded with blanks (last, so a spilled key loses the padding).
struct OutputLayout {
  int width = 0;
  int maskBytes = 0;
  int sequenceBytes = 0;
  int textAt() const { return 6; }
  int lengthAt() const { return 6 + width; }
  int maskAt() const { return lengthAt() + 2; }
  int numbersAt() const { return maskAt() + maskBytes; }
  static constexpr int kNumberBytes = 3 * 8 + 4 + 10 * 4 + 1 + 2;
  int sequenceAt() const { return numbersAt() + kNumberBytes; }
  int keyWidth() const { return sequenceAt() + sequenceBytes; }
};

}  // namespace

struct IndicatorReader::State {
  IndicatorCounts counts;
  OutputLayout layout;
  std::unique_ptr<index::KeySorter> output;
  std::string table;
};

IndicatorReader::IndicatorReader(const IndicatorOptions& options) : state_(std::make_unique<State>()) {
  cli::startTableEngine();
  State& state = *state_;
  state.table = options.table;
  IndicatorCounts& counts = state.counts;
  SourceTable source(options.table, options.useCitingYears);
  const bool useCitingYears = options.useCitingYears;
  const int width = source.textWidth();
  const int maskBytes = (width + 7) / 8;

  // Pass over the table: every record's reference into the grouping sort,
  // keyed [u16 RPY][upper-cased text padded with blanks][u16 PY][case mask].
  // A text never ends in a blank, so the padding keeps texts apart; equal
  // references are adjacent, their records ordered by citing year.
  const int groupKeyWidth = 2 + width + 2 + maskBytes;
  auto grouping = std::make_unique<index::KeySorter>(index::KeySorter::Options{
      .keyWidth = groupKeyWidth, .recordCount = std::max<uint64_t>(source.recordCount(), 1)});
  std::vector<uint8_t> key(static_cast<size_t>(groupKeyWidth));
  RecordCounter counter(options.from, options.to, source.hasCitingYear(), options.progress, source.recordCount());
  source.scan([&](const SourceTable::Record& record) {
    if (!counter.count(record.number, record.year, record.citingYear)) return;
    runtime::writeBe16(key.data(), uint16_t(record.year));
    uint8_t* text = key.data() + 2;
    std::memset(text, ' ', size_t(width));
    putReferenceUpper(text, record.text);
    runtime::writeBe16(key.data() + 2 + width, uint16_t(record.citingYear));
    putCaseMask(key.data() + 4 + width, maskBytes, record.text);
    if (!grouping->add(key.data(), record.number))
      throw Failure{options.table, 0, "the temporary sort file could not be written"};
  });
  source.close();
  static_cast<RecordCounts&>(counts) = counter.finish();
  if (useCitingYears && counts.readCitingYears == 0)
    throw Failure{options.table, 0, "no record has a citing year (PY), so there is nothing to measure over time"};
  if (!grouping->finish()) throw Failure{options.table, 0, "the temporary sort file could not be written"};

  // Through the grouping: one compact entry per reference into the spill,
  // the group statistics of each reference year into `groups`.
  //   spill entry: u16 RPY, u32 N_CR, u16 text length, text as written,
  //                u16 k, k x (u16 i, u32 c)
  SpillFile spill(options.table);
  std::vector<GroupStats> groups(10000);
  GroupBuilder builder;
  const bool rows = options.rows;
  const bool lists = options.worksPerYear > 0 && options.yearWorks;
  TopWorks topWorks(std::max(options.worksPerYear, 1));
  uint64_t yearRecords = 0;  // of the year being grouped
  std::string upper;
  int groupYear = 0;
  std::vector<uint8_t> current(static_cast<size_t>(groupKeyWidth));
  bool haveCurrent = false;
  uint64_t citations = 0;
  uint32_t firstRecord = 0;
  std::vector<uint8_t> firstMask(static_cast<size_t>(maskBytes));
  std::vector<std::pair<uint16_t, uint32_t>> cells;
  std::string text;
  auto endReference = [&]() {
    const int year = int(runtime::readBe16(current.data()));
    size_t length = size_t(width);
    while (length > 0 && current[2 + length - 1] == ' ') --length;
    text.assign(reinterpret_cast<const char*>(current.data() + 2), length);
    if (lists) upper = text;
    applyCaseMask(text, firstMask.data());
    ++counts.references;
    yearRecords += citations;
    if (lists) topWorks.add(upper, text, citations);
    if (!rows) return;
    uint8_t head[8];
    runtime::writeBe16(head, uint16_t(year));
    runtime::writeBe32(head + 2, uint32_t(citations));
    runtime::writeBe16(head + 6, uint16_t(text.size()));
    spill.write(head, 8);
    spill.write(text.data(), text.size());
    runtime::writeBe16(head, uint16_t(cells.size()));
    spill.write(head, 2);
    for (const auto& [i, c] : cells) {
      runtime::writeBe16(head, uint16_t(i));
      runtime::writeBe32(head + 2, uint32_t(c));
      spill.write(head, 6);
    }
    builder.add(citations, cells);
  };
  // Ends the year being grouped.
  auto endYear = [&]() {
    if (rows) groups[size_t(groupYear)] = builder.finish();
    if (lists) options.yearWorks(topWorks.finish(yearRecords));
  };
  const uint8_t* entry = nullptr;
  uint32_t recordNumber = 0;
  while (grouping->next(entry, recordNumber)) {
    const int year = int(runtime::readBe16(entry));
    if (!haveCurrent || std::memcmp(entry, current.data(), size_t(2 + width)) != 0) {
      if (haveCurrent) endReference();
      if (!haveCurrent || year != groupYear) {
        if (haveCurrent) endYear();
        groupYear = year;
        yearRecords = 0;
        if (rows) builder.start(year, counts.minCitingYear, counts.maxCitingYear, useCitingYears);
        if (lists) topWorks.start(year);
      }
      std::memcpy(current.data(), entry, size_t(groupKeyWidth));
      haveCurrent = true;
      citations = 0;
      firstRecord = recordNumber;
      std::memcpy(firstMask.data(), entry + 4 + width, size_t(maskBytes));
      cells.clear();
    }
    ++citations;
    if (recordNumber < firstRecord) {
      firstRecord = recordNumber;
      std::memcpy(firstMask.data(), entry + 4 + width, size_t(maskBytes));
    }
    const int citingYear = int(runtime::readBe16(entry + 2 + width));
    const GroupStats& group = builder.stats();
    if (rows && citingYear != 0 && citingYear >= group.first && citingYear - group.first < group.length) {
      const uint16_t i = uint16_t(citingYear - group.first);
      if (!cells.empty() && cells.back().first == i) ++cells.back().second;
      else cells.push_back({i, 1});
    }
  }
  if (grouping->failed()) throw Failure{options.table, 0, "the temporary sort file could not be read"};
  if (haveCurrent) {
    endReference();
    endYear();
  }
  grouping.reset();
  if (!rows) return;

  // Every row formed now that its group is known, and sorted into output order.
  OutputLayout& layout = state.layout;
  layout.width = width;
  layout.maskBytes = maskBytes;
  layout.sequenceBytes = useCitingYears ? counts.maxCitingYear - counts.minCitingYear + 1 : 0;
  state.output = std::make_unique<index::KeySorter>(index::KeySorter::Options{
      .keyWidth = layout.keyWidth(), .recordCount = std::max<uint64_t>(counts.references, 1)});
  std::vector<uint8_t> out(static_cast<size_t>(layout.keyWidth()));
  std::vector<uint32_t> dense;
  IndicatorRow row;
  spill.rewind();
  uint8_t head[8];
  while (spill.read(head, 8)) {
    row.year = int(runtime::readBe16(head));
    row.citations = runtime::readBe32(head + 2);
    text.resize(runtime::readBe16(head + 6));
    cells.resize(0);
    uint8_t pair[6];
    if (!spill.read(text.data(), text.size()) || !spill.read(pair, 2)) throw Failure{options.table, 0, "temporary file: cut short"};
    cells.resize(runtime::readBe16(pair));
    for (auto& cell : cells) {
      if (!spill.read(pair, 6)) throw Failure{options.table, 0, "temporary file: cut short"};
      cell = {runtime::readBe16(pair), runtime::readBe32(pair + 2)};
    }
    const GroupStats& group = groups[size_t(row.year)];
    uint8_t labels = 0;
    formRow(row, group, counts.counted, cells, dense, labels);

    std::memset(out.data(), 0, out.size());
    runtime::writeBe32(out.data(), uint32_t(0xFFFFFFFFull - row.citations));
    runtime::writeBe16(out.data() + 4, uint16_t(row.year));
    putReferenceUpper(out.data() + layout.textAt(), text);
    runtime::writeBe16(out.data() + layout.lengthAt(), uint16_t(text.size()));
    putCaseMask(out.data() + layout.maskAt(), maskBytes, text);
    uint8_t* numbers = out.data() + layout.numbersAt();
    runtime::writeLeDouble(numbers, row.shareOfYear);
    runtime::writeLeDouble(numbers + 8, row.shareOfAll);
    runtime::writeLeDouble(numbers + 16, row.shareOfCitingYears);
    runtime::writeLe32(numbers + 24, row.citingYears);
    for (size_t i = 0; i < row.top.size(); ++i) {
      runtime::writeLe32(numbers + 28 + 4 * i, row.top[i]);
      runtime::writeLe32(numbers + 48 + 4 * i, row.topAbove[i]);
    }
    numbers[68] = labels;
    runtime::writeBe16(numbers + 69, uint16_t(row.sequence.size()));
    std::memset(out.data() + layout.sequenceAt(), ' ', size_t(layout.sequenceBytes));
    std::memcpy(out.data() + layout.sequenceAt(), row.sequence.data(), row.sequence.size());
    if (!state.output->add(out.data(), 0)) throw Failure{options.table, 0, "the temporary sort file could not be written"};
  }
  if (!state.output->finish()) throw Failure{options.table, 0, "the temporary sort file could not be written"};
}

IndicatorReader::~IndicatorReader() = default;

const IndicatorCounts& IndicatorReader::counts() const { return state_->counts; }

bool IndicatorReader::next(IndicatorRow& row) {
  State& state = *state_;
  const uint8_t* key = nullptr;
  uint32_t record = 0;
  if (!state.output) return false;
  if (!state.output->next(key, record)) {
    if (state.output->failed()) throw Failure{state.table, 0, "the temporary sort file could not be read"};
    return false;
  }
  const OutputLayout& layout = state.layout;
  row.citations = 0xFFFFFFFFull - runtime::readBe32(key);
  row.year = int(runtime::readBe16(key + 4));
  row.text.assign(reinterpret_cast<const char*>(key + layout.textAt()), runtime::readBe16(key + layout.lengthAt()));
  applyCaseMask(row.text, key + layout.maskAt());
  const uint8_t* numbers = key + layout.numbersAt();
  row.shareOfYear = runtime::readLeDouble(numbers);
  row.shareOfAll = runtime::readLeDouble(numbers + 8);
  row.shareOfCitingYears = runtime::readLeDouble(numbers + 16);
  row.citingYears = runtime::readLe32(numbers + 24);
  for (size_t i = 0; i < row.top.size(); ++i) {
    row.top[i] = runtime::readLe32(numbers + 28 + 4 * i);
    row.topAbove[i] = runtime::readLe32(numbers + 48 + 4 * i);
  }
  row.type = labelText(numbers[68]);
  row.sequence.assign(reinterpret_cast<const char*>(key + layout.sequenceAt()), runtime::readBe16(numbers + 69));
  return true;
}

}  // namespace rankfreq::analysis
