#include "analysis/spectrum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <cstdio>
#include <unordered_map>

#include "analysis/fingerprint.h"
#include "analysis/source_table.h"
#include "analysis/spill_file.h"
#include "cli/failure.h"
#include "index/key_sorter.h"
#include "io/test_settings.h"
#include "runtime/coding.h"

namespace rankfreq::analysis {

namespace {

constexpr int kYears = 10000;  // years 1..9999, index by year
// Sort key of a reference that left the fingerprint set: u16 year, then the
// fingerprint's two halves, all big-endian.
constexpr int kFingerprintKey = 18;

void putKey(uint8_t* key, int year, const Fingerprint& fingerprint) {
  runtime::writeBe16(key, uint16_t(year));
  runtime::writeBe64(key + 2, fingerprint.high);
  runtime::writeBe64(key + 10, fingerprint.low);
}

// Counts the distinct (year, fingerprint) keys of a sorted stream into
// `distinct[year]`; returns the number of distinct keys.
uint64_t countDistinct(index::KeySorter& sorter, std::vector<uint64_t>& distinct, const std::string& tableName) {
  uint8_t previous[kFingerprintKey];
  bool first = true;
  uint64_t total = 0;
  const uint8_t* key = nullptr;
  uint32_t record = 0;
  while (sorter.next(key, record)) {
    if (first || std::memcmp(key, previous, kFingerprintKey) != 0) {
      std::memcpy(previous, key, kFingerprintKey);
      first = false;
      ++distinct[runtime::readBe16(key)];
      ++total;
    }
  }
  if (sorter.failed()) throw cli::Failure{tableName, 0, "the temporary sort file could not be read"};
  return total;
}

// Distinct references per year, counted by fingerprint in bounded memory.
//
// While they fit, the set's insertions are the count. When the set fills up,
// its entries go to one of P spill files, chosen by the top bits of the
// fingerprint, and the set starts afresh; at the end the rest follows, and
// each file is counted by itself through the set again. A reference lands in
// one file only, however often it was spilled, so the distinct references
// are the sum of each file's. P comes from the table's size so that each
// file's distinct references fit the set (at most half of it, if every
// record were another reference); a file that still holds more is counted
// through the external sort, which brings equal keys together.
//
// Each fingerprint's slot is asked for (FingerprintSet::prefetch) when it
// arrives, and the fingerprint goes in kBatch arrivals later, so that
// the cache misses of the set, spread over up to 16 MiB, overlap instead of
// coming one after the other. They go in in the order given, as one at a
// time would.
class DistinctCounter {
 public:
  DistinctCounter(std::string table, uint64_t records)
      : table_(std::move(table)), records_(records), distinct_(kYears, 0) {}

  void add(int year, const Fingerprint& fingerprint) {
    seen_.prefetch(fingerprint);
    Pending& slot = pending_[next_];
    if (waiting_ == kBatch) insert(slot);
    else ++waiting_;
    slot = Pending{year, fingerprint};
    next_ = (next_ + 1) % kBatch;
  }

  // Ends the input; returns the number of distinct references. of() holds
  // the count of each year from then on.
  uint64_t finish() {
    insertPending();
    if (files_.empty()) return seen_.size();
    spill();
    seen_ = FingerprintSet();  // its memory goes back: each file gets a set of its own
    std::fill(distinct_.begin(), distinct_.end(), 0);
    uint64_t total = 0;
    for (size_t which = 0; which < files_.size(); ++which) total += countFile(which);
    files_.clear();
    return total;
  }

  uint64_t of(int year) const { return distinct_[size_t(year)]; }

 private:
  static constexpr size_t kBatch = 32;
  static constexpr size_t kEntry = 16;           // a spilled entry: LE64 year << 48 | high, LE64 low
  static constexpr size_t kSpillBuffers = 8u << 20;  // the buffers of all spill files together
  struct Pending {
    int year;
    Fingerprint fingerprint;
  };

  void insert(const Pending& pending) {
    if (seen_.insert(pending.year, pending.fingerprint)) {
      ++distinct_[size_t(pending.year)];
      if (seen_.full()) spill();
    }
  }

  // Inserts the waiting fingerprints, oldest first.
  void insertPending() {
    for (size_t i = 0; i < waiting_; ++i) insert(pending_[(next_ + kBatch - waiting_ + i) % kBatch]);
    waiting_ = 0;
  }

  size_t fileOf(const Fingerprint& fingerprint) const { return size_t(fingerprint.low >> fileShift_); }

  // Empties the set into the spill files.
  void spill() {
    if (files_.empty()) {
      size_t count = 2;
      if (const uint64_t test = io::testSettings().fingerprintSpillFiles; test != 0)
        count = std::bit_ceil(std::max<size_t>(size_t(test), 2));
      else
        while (count < 256 && uint64_t(count) * (seen_.capacity() / 2) < records_) count <<= 1;
      fileShift_ = 64 - std::countr_zero(count);
      for (size_t i = 0; i < count; ++i)
        files_.push_back(std::make_unique<SpillFile>(table_, kSpillBuffers / count));
      fileEntries_.assign(count, 0);
    }
    uint8_t entry[kEntry];
    seen_.drain([&](int year, const Fingerprint& fingerprint) {
      const size_t which = fileOf(fingerprint);
      runtime::writeLe64(entry, uint64_t(year) << 48 | fingerprint.high);
      runtime::writeLe64(entry + 8, fingerprint.low);
      files_[which]->write(entry, kEntry);
      ++fileEntries_[which];
    });
  }

  // Adds the distinct references of one spill file to distinct_ and returns
  // their number: through a set of its own, its slots fetched ahead as in
  // add(), or sorted when the file holds more than a set does.
  uint64_t countFile(size_t which) {
    SpillFile& file = *files_[which];
    file.rewind();
    FingerprintSet set;
    // Grown at once to about what the file's entries need (about half of
    // them repeat a reference from an earlier spill, in tables like the
    // benchmark's).
    set.reserve(fileEntries_[which] / 2);
    std::vector<uint64_t> found(kYears, 0);
    uint8_t entries[kBatch * kEntry];
    Pending batch[kBatch];
    bool overflowed = false;
    while (!overflowed) {
      size_t count = kBatch;
      if (!file.read(entries, sizeof entries)) {
        // Fewer than kBatch left: one at a time.
        count = 0;
        while (count < kBatch && file.read(entries + count * kEntry, kEntry)) ++count;
      }
      for (size_t i = 0; i < count; ++i) {
        const uint64_t high = runtime::readLe64(entries + i * kEntry);
        batch[i] = Pending{int(high >> 48), Fingerprint{high & kLow48, runtime::readLe64(entries + i * kEntry + 8)}};
        set.prefetch(batch[i].fingerprint);
      }
      for (size_t i = 0; i < count && !overflowed; ++i) {
        if (set.insert(batch[i].year, batch[i].fingerprint)) {
          ++found[size_t(batch[i].year)];
          overflowed = set.full();
        }
      }
      if (count < kBatch) break;
    }
    if (!overflowed) {
      for (int year = 1; year < kYears; ++year) distinct_[size_t(year)] += found[size_t(year)];
      return set.size();
    }
    set = FingerprintSet();  // its memory goes back before the sort takes some
    index::KeySorter sorter(index::KeySorter::Options{.keyWidth = kFingerprintKey,
                                                      .recordCount = std::max<uint64_t>(fileEntries_[which], 1)});
    file.rewind();
    uint8_t key[kFingerprintKey];
    uint8_t entry[kEntry];
    while (file.read(entry, kEntry)) {
      const uint64_t high = runtime::readLe64(entry);
      putKey(key, int(high >> 48), Fingerprint{high & kLow48, runtime::readLe64(entry + 8)});
      if (!sorter.add(key, 0)) throw cli::Failure{table_, 0, "the temporary sort file could not be written"};
    }
    if (!sorter.finish()) throw cli::Failure{table_, 0, "the temporary sort file could not be written"};
    return countDistinct(sorter, distinct_, table_);
  }

  static constexpr uint64_t kLow48 = (uint64_t(1) << 48) - 1;

  std::string table_;
  uint64_t records_;
  std::vector<uint64_t> distinct_;
  FingerprintSet seen_;
  Pending pending_[kBatch];  // a ring: each waits kBatch adds
  size_t next_ = 0;          // where the next add goes
  size_t waiting_ = 0;
  std::vector<std::unique_ptr<SpillFile>> files_;  // none until the set first fills
  std::vector<uint64_t> fileEntries_;
  int fileShift_ = 63;
};

void appendNumber(std::string& out, const char* format, auto value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  out.append(buffer, size_t(n));
}

// Hands `text` to the sink when it has grown, keeping pieces near 64 KiB.
void flushIfLarge(std::string& text, const TextSink& sink) {
  if (text.size() >= (1u << 16)) {
    sink(text);
    text.clear();
  }
}

}  // namespace

std::vector<int64_t> medianDeviations(const std::vector<uint64_t>& values, int window) {
  const int radius = (window - 1) / 2;
  const int64_t size = int64_t(values.size());
  std::vector<int64_t> deviations(values.size());
  std::vector<uint64_t> around(static_cast<size_t>(window));
  for (int64_t k = 0; k < size; ++k) {
    for (int j = -radius; j <= radius; ++j) {
      const int64_t at = k + j;
      around[size_t(j + radius)] = at >= 0 && at < size ? values[size_t(at)] : 0;
    }
    std::nth_element(around.begin(), around.begin() + radius, around.end());
    deviations[size_t(k)] = int64_t(values[size_t(k)]) - int64_t(around[size_t(radius)]);
  }
  return deviations;
}

std::string averageText(uint64_t ncr, uint64_t cnt) {
  if (cnt == 0) return {};
  std::string text;
  appendNumber(text, "%.3f", double(ncr) / double(cnt));
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::vector<SpectrumYear> Spectrum::citingYearRow(size_t index) const {
  std::vector<SpectrumYear> row(years.size());
  std::vector<uint64_t> ncr(years.size(), 0);
  const int citingYear = citingYears.at(index);
  auto at = std::lower_bound(pairCounts.begin(), pairCounts.end(), citingYear,
                             [](const PairCount& pair, int py) { return pair.citingYear < py; });
  for (; at != pairCounts.end() && at->citingYear == citingYear; ++at)
    ncr[size_t(at->year - firstYear())] = at->records;
  const std::vector<int64_t> deviations = medianDeviations(ncr, median);
  for (size_t k = 0; k < row.size(); ++k) row[k] = SpectrumYear{years[k].year, ncr[k], 0, deviations[k]};
  return row;
}

Spectrum computeSpectrum(const SpectrumOptions& options) {
  cli::startTableEngine();
  Spectrum spectrum;
  spectrum.table = options.table;
  spectrum.median = options.median;
  SourceTable source(options.table, options.byCitingYear);
  spectrum.hasCitingYear = source.hasCitingYear();
  const bool perCitingYear = options.byCitingYear;

  const uint64_t total = source.recordCount();
  DistinctCounter distinct(options.table, total);
  std::vector<uint64_t> records(kYears, 0);
  std::unordered_map<uint32_t, uint64_t> pairs;  // citing year << 16 | year
  RecordCounter counter(options.from, options.to, spectrum.hasCitingYear, options.progress, total);

  source.scan([&](const SourceTable::Record& record) {
    if (!counter.count(record.number, record.year, record.citingYear)) return;
    ++records[size_t(record.year)];
    if (perCitingYear && record.citingYear != 0) ++pairs[uint32_t(record.citingYear) << 16 | uint32_t(record.year)];
    distinct.add(record.year, referenceFingerprint(record.year, record.text));
  });
  source.close();
  SpectrumCounts& counts = spectrum.counts;
  static_cast<RecordCounts&>(counts) = counter.finish();
  counts.references = distinct.finish();

  if (counts.counted == 0) return spectrum;
  int first = 1, last = kYears - 1;
  while (records[size_t(first)] == 0) ++first;
  while (records[size_t(last)] == 0) --last;
  std::vector<uint64_t> ncr(records.begin() + first, records.begin() + last + 1);
  const std::vector<int64_t> deviations = medianDeviations(ncr, options.median);
  for (int year = first; year <= last; ++year) {
    const size_t k = size_t(year - first);
    spectrum.years.push_back(SpectrumYear{year, ncr[k], distinct.of(year), deviations[k]});
  }

  if (perCitingYear) {
    spectrum.citingYears = counter.countedCitingYearList();
    spectrum.pairCounts.reserve(pairs.size());
    for (const auto& [pair, n] : pairs) spectrum.pairCounts.push_back({int(pair >> 16), int(pair & 0xffff), n});
    std::sort(spectrum.pairCounts.begin(), spectrum.pairCounts.end(), [](const auto& a, const auto& b) {
      return a.citingYear != b.citingYear ? a.citingYear < b.citingYear : a.year < b.year;
    });
  }
  return spectrum;
}

void writeSpectrumCsv(const Spectrum& spectrum, const TextSink& sink) {
  std::string text = "Year,NCR,Median-" + std::to_string(spectrum.median) + ",AVG\r\n";
  for (const SpectrumYear& row : spectrum.years) {
    appendNumber(text, "%d,", row.year);
    appendNumber(text, "%llu,", static_cast<unsigned long long>(row.ncr));
    appendNumber(text, "%lld,", static_cast<long long>(row.deviation));
    text += averageText(row.ncr, row.cnt);
    text += "\r\n";
  }
  sink(text);
}

void writeCitingYearCsv(const Spectrum& spectrum, const TextSink& sink) {
  std::string text = "PY,Year,NCR,Median-" + std::to_string(spectrum.median) + "\r\n";
  for (size_t index = 0; index < spectrum.citingYears.size(); ++index) {
    for (const SpectrumYear& row : spectrum.citingYearRow(index)) {
      appendNumber(text, "%d,", spectrum.citingYears[index]);
      appendNumber(text, "%d,", row.year);
      appendNumber(text, "%llu,", static_cast<unsigned long long>(row.ncr));
      appendNumber(text, "%lld\r\n", static_cast<long long>(row.deviation));
    }
    flushIfLarge(text, sink);
  }
  sink(text);
}

std::string spectrumCsv(const Spectrum& spectrum) {
  std::string all;
  writeSpectrumCsv(spectrum, [&all](std::string_view bytes) { all.append(bytes); });
  return all;
}

std::string citingYearCsv(const Spectrum& spectrum) {
  std::string all;
  writeCitingYearCsv(spectrum, [&all](std::string_view bytes) { all.append(bytes); });
  return all;
}

}  // namespace rankfreq::analysis
