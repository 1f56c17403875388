#include "analysis/spectrum.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include <unordered_map>

#include "analysis/fingerprint.h"
#include "analysis/source_table.h"
#include "exchange/failure.h"
#include "index/key_sorter.h"

namespace rankfreq::analysis {

namespace {

constexpr int kYears = 10000;  // years 1..9999, index by year
// Sort key of a reference that left the fingerprint set: u16 year, then the
// fingerprint's two halves, all big-endian.
constexpr int kFingerprintKey = 18;

void putKey(uint8_t* key, int year, const Fingerprint& fingerprint) {
  key[0] = uint8_t(year >> 8);
  key[1] = uint8_t(year);
  for (int i = 0; i < 8; ++i) {
    key[2 + i] = uint8_t(fingerprint.high >> (56 - 8 * i));
    key[10 + i] = uint8_t(fingerprint.low >> (56 - 8 * i));
  }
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
      ++distinct[size_t(key[0]) << 8 | key[1]];
      ++total;
    }
  }
  if (sorter.failed()) throw exchange::Failure{tableName, 0, "the temporary sort file could not be read"};
  return total;
}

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
  exchange::startTableEngine();
  Spectrum spectrum;
  spectrum.table = options.table;
  spectrum.median = options.median;
  SourceTable source(options.table, options.byCitingYear);
  spectrum.hasCitingYear = source.hasCitingYear();
  const bool perCitingYear = options.byCitingYear;

  // Distinct references: fingerprints in a set of bounded size. While the
  // set never fills, its insertions are the count; once it does, each full
  // set goes to the external sort, which brings equal keys together, and the
  // count is taken from the sorted stream.
  std::vector<uint64_t> distinct(kYears, 0);
  FingerprintSet seen;
  std::unique_ptr<index::KeySorter> overflow;
  const uint64_t total = source.recordCount();
  auto drain = [&]() {
    if (!overflow) {
      overflow = std::make_unique<index::KeySorter>(index::KeySorter::Options{
          .keyWidth = kFingerprintKey, .recordCount = std::max<uint64_t>(total, 1)});
    }
    uint8_t key[kFingerprintKey];
    seen.drain([&](int year, const Fingerprint& fingerprint) {
      putKey(key, year, fingerprint);
      if (!overflow->add(key, 0))
        throw exchange::Failure{options.table, 0, "the temporary sort file could not be written"};
    });
  };
  std::vector<uint64_t> records(kYears, 0);
  std::vector<bool> citingSeen(kYears, false);
  std::unordered_map<uint32_t, uint64_t> pairs;  // citing year << 16 | year
  SpectrumCounts& counts = spectrum.counts;

  source.scan([&](const SourceTable::Record& record) {
    if (options.progress && record.number % 1024 == 0) options.progress(record.number, total);
    ++counts.recordsRead;
    if (record.year == 0) {
      ++counts.withoutYear;
      return;
    }
    if (record.year < options.from || record.year > options.to) {
      ++counts.outOfRange;
      return;
    }
    ++counts.counted;
    ++records[size_t(record.year)];
    if (spectrum.hasCitingYear) {
      if (record.citingYear == 0) {
        ++counts.withoutCitingYear;
      } else {
        citingSeen[size_t(record.citingYear)] = true;
        if (perCitingYear) ++pairs[uint32_t(record.citingYear) << 16 | uint32_t(record.year)];
      }
    }
    if (seen.insert(record.year, referenceFingerprint(record.year, record.text))) {
      ++distinct[size_t(record.year)];
      if (seen.full()) drain();
    }
  });
  source.close();
  if (overflow) {
    drain();
    if (!overflow->finish()) throw exchange::Failure{options.table, 0, "the temporary sort file could not be written"};
    std::fill(distinct.begin(), distinct.end(), 0);
    counts.references = countDistinct(*overflow, distinct, options.table);
  } else {
    counts.references = seen.size();
  }
  for (int year = 1; year < kYears; ++year) counts.citingYears += citingSeen[size_t(year)] ? 1 : 0;

  if (counts.counted == 0) return spectrum;
  int first = 1, last = kYears - 1;
  while (records[size_t(first)] == 0) ++first;
  while (records[size_t(last)] == 0) --last;
  std::vector<uint64_t> ncr(records.begin() + first, records.begin() + last + 1);
  const std::vector<int64_t> deviations = medianDeviations(ncr, options.median);
  for (int year = first; year <= last; ++year) {
    const size_t k = size_t(year - first);
    spectrum.years.push_back(SpectrumYear{year, ncr[k], distinct[size_t(year)], deviations[k]});
  }

  if (perCitingYear) {
    for (int year = 1; year < kYears; ++year)
      if (citingSeen[size_t(year)]) spectrum.citingYears.push_back(year);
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
