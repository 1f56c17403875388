#include "analysis/merge_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/merge_clusterer.h"
#include "analysis/merge_decisions.h"
#include "analysis/reference_parser.h"
#include "exchange/count_report.h"
#include "exchange/csv_export.h"
#include "exchange/export_record.h"
#include "exchange/failure.h"
#include "exchange/progress_line.h"
#include "exchange/temporary_table.h"
#include "index/key_sorter.h"
#include "table/table.h"

namespace rankfreq::analysis {

namespace {

using exchange::Failure;
using exchange::kExitUsage;
using exchange::ProgressLine;
using table::FieldRef;
using table::Table;

void putBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

uint32_t bigEndian32(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// `text` into `width` bytes at `at`, cut or padded with `pad`.
void putPadded(uint8_t* at, size_t width, std::string_view text, uint8_t pad) {
  const size_t n = std::min(width, text.size());
  std::memcpy(at, text.data(), n);
  std::memset(at + n, pad, width - n);
}

std::string_view trimmedPadding(const uint8_t* at, size_t width, char pad) {
  std::string_view s(reinterpret_cast<const char*>(at), width);
  const size_t end = s.find_last_not_of(pad);
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string trimBlanks(std::string_view s) {
  const size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return std::string(s.substr(start, s.find_last_not_of(' ') - start + 1));
}

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Blocks that SAME decisions tie together are clustered as one, so a pair
// across years (or first letters) meets in one place.
class BlockMap {
 public:
  void join(BlockKey a, BlockKey b) {
    a = find(a), b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  BlockKey find(BlockKey k) const {
    for (auto at = parent_.find(k); at != parent_.end(); at = parent_.find(k)) k = at->second;
    return k;
  }

 private:
  std::map<BlockKey, BlockKey> parent_;
};

// A clusters file under construction beside its final name; removed unless
// renamed into place.
class TemporaryCsv {
 public:
  explicit TemporaryCsv(const std::string& output) : output_(output) {
    path_ = exchange::directoryOf(output) + "/.crtool-XXXXXX.csv";
    const int fd = ::mkstemps(path_.data(), 4);
    if (fd < 0) throw Failure{output, 0, exchange::systemReason(errno)};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      ::close(fd);
      ::unlink(path_.c_str());
      throw Failure{output, 0, exchange::systemReason(errno)};
    }
  }
  ~TemporaryCsv() {
    if (file_ != nullptr) std::fclose(file_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryCsv(const TemporaryCsv&) = delete;
  TemporaryCsv& operator=(const TemporaryCsv&) = delete;

  void write(const std::string& line) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) fail();
  }
  // Everything on the disk, the file closed.
  void finish() {
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) fail();
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) fail();
  }
  void renameIntoPlace() {
    if (::rename(path_.c_str(), output_.c_str()) != 0) fail();
    renamed_ = true;
  }

 private:
  [[noreturn]] void fail() { throw Failure{output_, 0, exchange::systemReason(errno)}; }
  std::string output_, path_;
  std::FILE* file_ = nullptr;
  bool renamed_ = false;
};

class Merger {
 public:
  Merger(const MergeOptions& options, MergeCounts& counts, ProgressLine& progress)
      : options_(options), counts_(counts), progress_(progress) {}

  void run() {
    if (!options_.decisions.empty()) decisions_ = readDecisions(options_.decisions);
    for (size_t i = 0; i < decisions_.size(); ++i) {
      found_.try_emplace(decisions_[i].first, false);
      found_.try_emplace(decisions_[i].second, false);
      if (decisions_[i].same)
        blocks_.join(blockOf(decisions_[i].first), blockOf(decisions_[i].second));
    }
    exchange::EngineErrorsAsFailures engineErrors(options_.input);
    try {
      openInput();
      sortByBlock();
      clusterBlocks();
      rejectUnknownTexts();
      std::unique_ptr<TemporaryCsv> clusters;
      if (!options_.clusters.empty()) clusters = writeClusters();
      exchange::TemporaryTable temporary(options_.output);
      try {
        writeTable(temporary.path());
      } catch (Failure& failure) {
        // The engine names the temporary file; the user knows the output.
        if (failure.file == temporary.path()) failure.file = options_.output;
        throw;
      }
      in_->close();
      temporary.renameIntoPlace();
      if (clusters) clusters->renameIntoPlace();
    } catch (const Failure&) {
      exchange::closeAllAfterFailure();
      throw;
    }
  }

 private:
  // ---- input ---------------------------------------------------------------

  void openInput() {
    // Nobody may change the table between the passes that read it.
    in_ = Table::open(options_.input, Table::Access::ReadExclusive);
    if (!in_) throw Failure{options_.input, 0, "the table could not be opened"};
    const std::string& name = options_.input;
    cr_ = in_->field("CR");
    rpy_ = in_->field("RPY");
    original_ = in_->field("CR_ORIG");
    if (!cr_ || cr_.field().type != 'C') throw Failure{name, 0, "no character field CR"};
    if (!rpy_ || (rpy_.field().type != 'N' && rpy_.field().type != 'F'))
      throw Failure{name, 0, "no numeric field RPY"};
    if (original_ && original_.field().type != 'C') throw Failure{name, 0, "CR_ORIG is not a character field"};
    for (const table::Field& field : in_->fields()) {
      if (field.type == 'M' || field.type == 'P' || field.type == 'W' || field.type == 'G')
        throw Failure{name, 0, "field " + field.name + " is a memo field, which merge cannot copy"};
    }
    text_ = original_ ? original_ : cr_;
    textWidth_ = text_.field().length;
    crWidth_ = cr_.field().length;
    rpyWidth_ = rpy_.field().length;
    records_ = in_->recordCount();
  }

  void check(bool ok) {
    // Every engine fault was raised (and thrown) already; this covers a
    // refusal that raised nothing.
    if (!ok) throw Failure{options_.input, 0, "the table could not be read"};
  }

  // ---- records sorted by block, then text, then record number ----------------

  void sortByBlock() {
    index::KeySorter::Options o;
    o.keyWidth = 3 + int(textWidth_);
    o.recordCount = records_;
    o.recordOrdering = true;
    byBlock_ = std::make_unique<index::KeySorter>(o);
    std::vector<uint8_t> key(size_t(o.keyWidth));
    for (uint32_t record = 1; record <= records_; ++record) {
      check(in_->goTo(record));
      // The stored bytes by the reference rule: a-z as A-Z, blank padded.
      const std::string_view stored = in_->bytes(text_);
      for (size_t i = 0; i < textWidth_; ++i) {
        const char c = stored[i];
        key[3 + i] = uint8_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      const BlockKey block = blocks_.find(blockOf(in_->text(text_)));
      key[0] = uint8_t(block.year >> 8);
      key[1] = uint8_t(block.year);
      key[2] = uint8_t(block.letter);
      check(byBlock_->add(key.data(), record));
      progress_.update([&] { return "reading " + std::to_string(record) + " of " + std::to_string(records_); });
    }
    check(byBlock_->finish());
  }

  void clusterBlocks() {
    index::KeySorter::Options o;
    o.keyWidth = 4 + int(rpyWidth_) + int(crWidth_);
    o.recordCount = records_;
    newTexts_ = std::make_unique<index::KeySorter>(o);
    if (!options_.clusters.empty()) {
      index::KeySorter::Options c;
      c.keyWidth = 4 + int(textWidth_) + 1 + 4 + int(textWidth_) + int(rpyWidth_);
      c.recordCount = records_;
      clusterRows_ = std::make_unique<index::KeySorter>(c);
    }
    const uint8_t* key = nullptr;
    uint32_t record = 0;
    uint8_t block[3] = {0, 0, 0};
    uint64_t seen = 0;
    while (byBlock_->next(key, record)) {
      if (seen > 0 && std::memcmp(block, key, 3) != 0) processBlock();
      std::memcpy(block, key, 3);
      const std::string_view text = trimmedPadding(key + 3, textWidth_, ' ');
      if (references_.empty() || references_.back().key != text) {
        BlockReference ref;
        ref.key = std::string(text);
        ref.firstRecord = record;
        references_.push_back(std::move(ref));
        firstOfReference_.push_back(uint32_t(blockRecords_.size()));
      }
      ++references_.back().records;
      blockRecords_.push_back(record);
      ++seen;
      progress_.update([&] { return "clustering " + std::to_string(seen) + " of " + std::to_string(records_); });
    }
    if (byBlock_->failed()) check(false);
    if (seen > 0) processBlock();
    byBlock_.reset();
    check(newTexts_->finish());
    if (clusterRows_) check(clusterRows_->finish());
  }

  void processBlock() {
    counts_.references += references_.size();
    BlockDecisions decisions;
    if (!found_.empty()) collectDecisions(decisions);
    if (references_.size() > 1) {
      for (BlockReference& ref : references_) {
        ref.parsed = parseReference(ref.key);
        ref.block = blockOf(ref.key);
      }
      const std::vector<uint32_t> roots = clusterBlock(references_, decisions, options_.threshold);
      std::unordered_map<uint32_t, std::vector<uint32_t>> members;
      for (uint32_t i = 0; i < roots.size(); ++i) members[roots[i]].push_back(i);
      // Clusters in a fixed order (their first member), so runs agree.
      std::vector<std::vector<uint32_t>> ordered;
      for (auto& [root, list] : members)
        if (list.size() > 1) ordered.push_back(std::move(list));
      std::sort(ordered.begin(), ordered.end());
      for (const std::vector<uint32_t>& cluster : ordered) emitCluster(cluster);
    }
    references_.clear();
    firstOfReference_.clear();
    blockRecords_.clear();
  }

  // The decisions whose two texts are both in this block, as index pairs.
  void collectDecisions(BlockDecisions& decisions) {
    std::unordered_map<std::string_view, uint32_t> here;
    for (uint32_t i = 0; i < references_.size(); ++i) {
      const auto at = found_.find(references_[i].key);
      if (at == found_.end()) continue;
      at->second = true;
      here.emplace(references_[i].key, i);
    }
    if (here.empty()) return;
    for (const Decision& d : decisions_) {
      const auto a = here.find(d.first), b = here.find(d.second);
      if (a == here.end() || b == here.end()) continue;
      (d.same ? decisions.same : decisions.different).emplace_back(a->second, b->second);
    }
  }

  void emitCluster(const std::vector<uint32_t>& cluster) {
    // The main member: most records, then the earliest first record.
    uint32_t main = cluster[0];
    uint64_t total = 0;
    for (uint32_t m : cluster) {
      const BlockReference& r = references_[m];
      total += r.records;
      const BlockReference& best = references_[main];
      if (r.records > best.records || (r.records == best.records && r.firstRecord < best.firstRecord)) main = m;
    }
    check(in_->goTo(references_[main].firstRecord));
    const std::string mainText(in_->text(text_));
    const std::string mainYear(in_->bytes(rpy_));
    ++counts_.clusters;
    counts_.joined += cluster.size();

    std::vector<uint8_t> key(4 + rpyWidth_ + crWidth_);
    std::memcpy(key.data() + 4, mainYear.data(), rpyWidth_);
    putPadded(key.data() + 4 + rpyWidth_, crWidth_, mainText, ' ');
    for (uint32_t m : cluster) {
      const uint32_t first = firstOfReference_[m];
      for (uint64_t i = 0; i < references_[m].records; ++i) {
        const uint32_t record = blockRecords_[first + i];
        putBigEndian32(key.data(), record);
        check(newTexts_->add(key.data(), record));
      }
    }
    if (clusterRows_) emitClusterRows(cluster, main, mainText, uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
  }

  // One sort entry per member: cluster (records descending, main text),
  // main first, then records descending, then text; the score rides along
  // as the record number, in thousandths.
  void emitClusterRows(const std::vector<uint32_t>& cluster, uint32_t main, const std::string& mainText,
                       uint32_t total) {
    std::vector<uint8_t> key(4 + textWidth_ + 1 + 4 + textWidth_ + rpyWidth_);
    putBigEndian32(key.data(), ~total);
    putPadded(key.data() + 4, textWidth_, mainText, 0);
    for (uint32_t m : cluster) {
      const BlockReference& r = references_[m];
      check(in_->goTo(r.firstRecord));
      uint8_t* at = key.data() + 4 + textWidth_;
      *at++ = m == main ? 0 : 1;
      putBigEndian32(at, ~uint32_t(std::min<uint64_t>(r.records, UINT32_MAX)));
      at += 4;
      putPadded(at, textWidth_, in_->text(text_), 0);
      at += textWidth_;
      std::memcpy(at, in_->bytes(rpy_).data(), rpyWidth_);
      const double score = m == main ? 1.0 : pairScore(r.parsed, references_[main].parsed);
      check(clusterRows_->add(key.data(), uint32_t(score * 1000.0 + 0.5)));
    }
  }

  void rejectUnknownTexts() {
    for (const Decision& d : decisions_) {
      for (const std::string* text : {&d.first, &d.second}) {
        if (!found_.at(*text))
          throw Failure{options_.decisions, d.line, "no reference \"" + *text + "\" in " + options_.input};
      }
    }
  }

  // ---- output ----------------------------------------------------------------

  std::unique_ptr<TemporaryCsv> writeClusters() {
    auto csv = std::make_unique<TemporaryCsv>(options_.clusters);
    csv->write("CLUSTER,MAIN,N_CR,RPY,CR,SCORE\r\n");
    const uint8_t* key = nullptr;
    uint32_t score = 0;
    uint64_t cluster = 0;
    std::vector<uint8_t> previous;
    const size_t clusterBytes = 4 + textWidth_;
    std::string line;
    while (clusterRows_->next(key, score)) {
      if (previous.empty() || std::memcmp(previous.data(), key, clusterBytes) != 0) {
        ++cluster;
        previous.assign(key, key + clusterBytes);
      }
      const uint8_t* at = key + clusterBytes;
      const bool isMain = *at++ == 0;
      const uint32_t records = ~bigEndian32(at);
      at += 4;
      const std::string_view text = trimmedPadding(at, textWidth_, '\0');
      at += textWidth_;
      const std::string year = trimBlanks(std::string_view(reinterpret_cast<const char*>(at), rpyWidth_));
      char scoreText[16];
      std::snprintf(scoreText, sizeof scoreText, "%u.%03u", score / 1000, score % 1000);
      line = std::to_string(cluster) + (isMain ? ",1," : ",0,") + std::to_string(records) + ",";
      exchange::appendCsvField(line, year);
      line += ',';
      exchange::appendCsvField(line, text);
      line += std::string(",") + scoreText + "\r\n";
      csv->write(line);
    }
    if (clusterRows_->failed()) check(false);
    clusterRows_.reset();
    csv->finish();
    return csv;
  }

  std::vector<table::FieldSpec> outputFields() const {
    std::vector<table::FieldSpec> specs;
    for (const table::Field& f : in_->fields()) specs.push_back({f.name, f.type, f.length, f.decimals});
    if (!original_) specs.push_back({"CR_ORIG", 'C', uint16_t(crWidth_), 0});
    return specs;
  }

  void writeTable(const std::string& path) {
    const std::unique_ptr<Table> out = Table::create(path, outputFields());
    if (!out) throw Failure{path, 0, "the table could not be created"};
    auto written = [&](bool ok) {
      if (!ok) throw Failure{path, 0, "the table could not be written"};
    };
    // The output repeats the input's layout and adds CR_ORIG at its end, so
    // a record is the input's bytes plus the original text.
    const size_t inLength = in_->recordLength();
    const size_t outLength = out->recordLength();
    bool sameLayout = outLength == inLength + (original_ ? 0 : crWidth_);
    for (size_t i = 0; i < in_->fields().size() && sameLayout; ++i)
      sameLayout = out->fields()[i].offset == in_->fields()[i].offset;
    if (!sameLayout) throw Failure{options_.input, 0, "a field layout merge cannot copy"};
    const size_t crOffset = cr_.field().offset, rpyOffset = rpy_.field().offset;

    const FieldRef outRpy = out->field("RPY");
    std::vector<uint8_t> row(outLength);
    const uint8_t* key = nullptr;
    uint32_t next = 0;
    bool more = newTexts_->next(key, next);
    for (uint32_t record = 1; record <= records_; ++record) {
      check(in_->goTo(record));
      const std::string_view stored = in_->record();
      check(stored.size() == inLength);
      std::memcpy(row.data(), stored.data(), inLength);
      if (!original_) std::memcpy(row.data() + inLength, stored.data() + crOffset, crWidth_);
      const bool inCluster = more && next == record;
      if (inCluster) {
        std::memcpy(row.data() + rpyOffset, key + 4, rpyWidth_);
        std::memcpy(row.data() + crOffset, key + 4 + rpyWidth_, crWidth_);
        more = newTexts_->next(key, next);
      } else if (original_) {
        putPadded(row.data() + crOffset, crWidth_, in_->text(original_), ' ');
      }
      const bool textChanged = std::memcmp(row.data() + crOffset, stored.data() + crOffset, crWidth_) != 0;
      if (textChanged) ++counts_.changedRecords;
      written(out->append());
      written(out->putRecord(std::string_view(reinterpret_cast<const char*>(row.data()), outLength)));
      // A record an earlier merge rewrote, in no cluster now, gets its own
      // year back: the one its original text holds (as import reads it),
      // since that merge may have given it another cluster's year.
      if (original_ && textChanged && !inCluster) {
        const std::string_view text = in_->text(original_);
        int year = exchange::referenceYear(text, exchange::YearRule::YearInParentheses);
        if (year == exchange::kNoYear) year = exchange::referenceYear(text, exchange::YearRule::SecondElement);
        if (year != exchange::kNoYear) written(out->putInteger(outRpy, year));
      }
      progress_.update([&] { return "writing " + std::to_string(record) + " of " + std::to_string(records_); });
    }
    if (newTexts_->failed()) check(false);
    newTexts_.reset();
    // The rename that follows must never put a table in place whose bytes
    // are not on the disk yet.
    if (!out->commit()) throw Failure{path, 0, exchange::systemReason(errno)};
    written(out->close());
  }

  const MergeOptions& options_;
  MergeCounts& counts_;
  ProgressLine& progress_;
  std::vector<Decision> decisions_;
  std::unordered_map<std::string, bool> found_;  // decision texts met in the table
  BlockMap blocks_;

  std::unique_ptr<Table> in_;
  FieldRef cr_, rpy_, original_, text_;
  size_t textWidth_ = 0, crWidth_ = 0, rpyWidth_ = 0;
  uint32_t records_ = 0;

  std::unique_ptr<index::KeySorter> byBlock_;
  std::unique_ptr<index::KeySorter> newTexts_;     // record, main year, main text
  std::unique_ptr<index::KeySorter> clusterRows_;  // the clusters file's rows

  // The block being gathered: its distinct references, and the record
  // numbers of each (reference i's start at firstOfReference_[i]).
  std::vector<BlockReference> references_;
  std::vector<uint32_t> firstOfReference_;
  std::vector<uint32_t> blockRecords_;
};

void writeReport(std::FILE* err, const MergeCounts& counts) {
  exchange::writeCounts(err, {
                                 {"references", counts.references},
                                 {"clusters formed", counts.clusters},
                                 {"references joined", counts.joined},
                                 {"records whose text changed", counts.changedRecords},
                             });
}

}  // namespace

int runMerge(const MergeOptions& options, std::FILE* err, MergeCounts* countsOut) {
  struct stat st;
  // Existing outputs are checked before anything is read.
  for (const std::string* output : {&options.output, &options.clusters}) {
    if (!output->empty() && !options.force && ::lstat(output->c_str(), &st) == 0) {
      reportFailure(err, Failure{*output, 0, "exists already (--force replaces it)", kExitUsage});
      return kExitUsage;
    }
  }
  if (!options.clusters.empty()) {
    for (const std::string* other : {&options.input, &options.output, &options.decisions}) {
      if (!other->empty() && sameFile(options.clusters, *other)) {
        reportFailure(err, Failure{options.clusters, 0, "the clusters file would replace " + *other, kExitUsage});
        return kExitUsage;
      }
    }
  }
  exchange::startTableEngine();
  MergeCounts counts;
  try {
    ProgressLine progress(err);
    Merger merger(options, counts, progress);
    merger.run();
  } catch (const Failure& failure) {
    reportFailure(err, failure);
    return failure.exitCode;
  }
  if (countsOut != nullptr) *countsOut = counts;
  writeReport(err, counts);
  return 0;
}

}  // namespace rankfreq::analysis
