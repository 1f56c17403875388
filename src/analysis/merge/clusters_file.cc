/*
 * Sorts cluster members into report order and prints them as CSV. Each member becomes a
 * fixed-width key whose plain byte order is the order of the rows, with its score carried as the
 * sort's record number, so writing only has to decode the keys in sequence. Calls go add(), then
 * finish(), then write() once, since write() drops the sort.
 */
#include "analysis/merge/clusters_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/failure.h"
#include "exchange/csv_export.h"
#include "runtime/coding.h"

namespace rankfreq::analysis::merge {

namespace {

std::string trimBlanks(std::string_view s) {
  const size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return std::string(s.substr(start, s.find_last_not_of(' ') - start + 1));
}

}  // namespace

ClustersFile::ClustersFile(const std::string& table, size_t textWidth, size_t yearWidth, uint32_t records)
    : table_(table), entry_{textWidth, yearWidth}, key_(entry_.width()) {
  index::KeySorter::Options o;
  o.keyWidth = int(entry_.width());
  o.recordCount = records;
  rows_ = std::make_unique<index::KeySorter>(o);
}

void ClustersFile::check(bool ok) const {
  // Every engine fault was raised (and thrown) already; this covers a
  // refusal that raised nothing.
  if (!ok) throw cli::Failure{table_, 0, "the table could not be read"};
}

void ClustersFile::add(const Block& block, const Block::Cluster& cluster) {
  uint8_t* const key = key_.data();
  // Complemented and big-endian, so larger counts sort first: 5 becomes FFFFFFFA and 3 becomes
  // FFFFFFFC. Counts past 32 bits are capped, not wrapped.
  runtime::writeBe32(key, ~uint32_t(std::min<uint64_t>(cluster.records, UINT32_MAX)));
  // Zero padding puts a text ahead of longer ones that begin with it, and write() strips it again.
  putPadded(key + 4, entry_.textWidth, block.text(cluster.main), 0);
  for (size_t k = 0; k < cluster.members.size(); ++k) {
    const uint32_t m = cluster.members[k];
    key[entry_.memberAt()] = m == cluster.main ? 0 : 1;
    runtime::writeBe32(key + entry_.recordsAt(), ~uint32_t(std::min<uint64_t>(block.references[m].records, UINT32_MAX)));
    putPadded(key + entry_.textAt(), entry_.textWidth, block.text(m), 0);
    std::memcpy(key + entry_.yearAt(), block.year(m).data(), entry_.yearWidth);
    // Needs a score per member, so the block must have been clustered with scores asked for.
    check(rows_->add(key, cluster.scores[k]));
  }
}

void ClustersFile::finish() { check(rows_->finish()); }

std::unique_ptr<cli::OutputFile> ClustersFile::write(const std::string& path) {
  auto csv = std::make_unique<cli::OutputFile>(path, ".csv");
  // A write error stays on the stream and fails finish().
  auto put = [&](const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), csv->stream()); };
  put("CLUSTER,MAIN,N_CR,RPY,CR,SCORE\r\n");
  const uint8_t* key = nullptr;
  uint32_t score = 0;
  uint64_t cluster = 0;
  std::vector<uint8_t> previous;
  std::string line;
  while (rows_->next(key, score)) {
    // Rows of one cluster share these leading bytes and arrive together, so a change there starts
    // the next number.
    if (previous.empty() || std::memcmp(previous.data(), key, entry_.clusterWidth()) != 0) {
      ++cluster;
      previous.assign(key, key + entry_.clusterWidth());
    }
    const bool isMain = key[entry_.memberAt()] == 0;
    const uint32_t records = ~runtime::readBe32(key + entry_.recordsAt());
    const std::string_view text = trimmedPadding(key + entry_.textAt(), entry_.textWidth, '\0');
    const std::string year =
        trimBlanks(std::string_view(reinterpret_cast<const char*>(key + entry_.yearAt()), entry_.yearWidth));
    char scoreText[16];
    // A score of 875 prints as 0.875 and 1000 as 1.000; %03u keeps the zeros.
    std::snprintf(scoreText, sizeof scoreText, "%u.%03u", score / 1000, score % 1000);
    line = std::to_string(cluster) + (isMain ? ",1," : ",0,") + std::to_string(records) + ",";
    exchange::appendCsvField(line, year);
    line += ',';
    exchange::appendCsvField(line, text);
    line += std::string(",") + scoreText + "\r\n";
    put(line);
  }
  // The loop also ends when the sort fails, which must not pass for the end of the rows.
  if (rows_->failed()) check(false);
  rows_.reset();
  csv->finish();
  return csv;
}

}  // namespace rankfreq::analysis::merge
