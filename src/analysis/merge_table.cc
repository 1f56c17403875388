#include "analysis/merge_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "analysis/fingerprint.h"
#include "analysis/merge_block.h"
#include "analysis/merge_clusterer.h"
#include "analysis/merge_decisions.h"
#include "analysis/reference_parser.h"
#include "analysis/reference_text.h"
#include "analysis/union_find.h"
#include "exchange/csv_export.h"
#include "exchange/export_record.h"
#include "cli/failure.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/table_output.h"
#include "index/key_sorter.h"
#include "io/worker.h"
#include "runtime/coding.h"
#include "table/table.h"

namespace rankfreq::analysis {

namespace {

using cli::Failure;
using cli::kExitUsage;
using cli::ProgressLine;
using table::FieldRef;
using table::Table;

using runtime::readBe32;
using runtime::writeBe32;

// A reference in the sorts: its block (u16 year, letter) and the 128-bit
// fingerprint of its text by the reference rule, big-endian. Two different
// texts of one block share a fingerprint with a chance of about n^2 / 2^129
// for n references; the text itself rides along once per reference.
constexpr size_t kReferenceKey = 3 + 16;

void putReferenceKey(uint8_t* at, BlockKey block, const Fingerprint& fingerprint) {
  runtime::writeBe16(at, uint16_t(block.year));
  at[2] = uint8_t(block.letter);
  writeBe32(at + 3, uint32_t(fingerprint.high >> 32));
  writeBe32(at + 7, uint32_t(fingerprint.high));
  writeBe32(at + 11, uint32_t(fingerprint.low >> 32));
  writeBe32(at + 15, uint32_t(fingerprint.low));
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
    const uint32_t ra = sets_.find(id(a)), rb = sets_.find(id(b));
    // The smaller key stands for the blocks joined.
    if (keys_[ra] < keys_[rb]) sets_.join(ra, rb);
    else sets_.join(rb, ra);
  }
  BlockKey find(BlockKey k) {
    if (ids_.empty()) return k;
    const auto at = ids_.find(k);
    return at == ids_.end() ? k : keys_[sets_.find(at->second)];
  }

 private:
  uint32_t id(BlockKey k) {
    const auto [at, fresh] = ids_.try_emplace(k, uint32_t(keys_.size()));
    if (fresh) {
      keys_.push_back(k);
      sets_.add();
    }
    return at->second;
  }

  std::map<BlockKey, uint32_t> ids_;
  std::vector<BlockKey> keys_;
  UnionFind sets_;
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
    cli::EngineErrorsAsFailures engineErrors(options_.input);
    try {
      openInput();
      sortByReference();
      clusterBlocks();
      rejectUnknownTexts();
      std::unique_ptr<cli::OutputFile> clusters;
      if (!options_.clusters.empty()) clusters = writeClusters();
      cli::TableOutput output(options_.output);
      output.write(outputFields(), [&](Table& out) { writeTable(out); });
      in_->close();
      output.renameIntoPlace();
      if (clusters) clusters->renameIntoPlace();
    } catch (const Failure&) {
      cli::closeAllAfterFailure();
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

  // ---- pass 1: records sorted by reference, each reference's text once -------

  // Every record goes to the first sort under its reference key (block and
  // fingerprint), so a block's records arrive together and a reference's in
  // record order. The text and year of a reference's first record go to the
  // second sort once (a bounded set remembers which references were met;
  // when it fills up it starts afresh, and a reference met again after that
  // is sent again, its first record still coming first), which keeps the
  // sorted volume near that of the distinct texts, not of every record.
  void sortByReference() {
    index::KeySorter::Options o;
    o.keyWidth = int(kReferenceKey);
    o.recordCount = records_;
    o.recordOrdering = true;
    byReference_ = std::make_unique<index::KeySorter>(o);
    index::KeySorter::Options t;
    t.keyWidth = int(kReferenceKey + 4 + rpyWidth_ + textWidth_);
    t.recordCount = records_;
    texts_ = std::make_unique<index::KeySorter>(t);
    std::vector<uint8_t> key(size_t(t.keyWidth));
    // 64 MiB: three million references before the set starts afresh (the
    // merge may take 256 MiB; each fresh start sends texts again).
    FingerprintSet met(size_t(1) << 22);
    bool added = true;
    const size_t length = in_->recordLength();
    const size_t textOffset = text_.field().offset, rpyOffset = rpy_.field().offset;
    check(in_->forEachBlock([&](const uint8_t* stored, uint32_t count, uint32_t first) {
      for (uint32_t i = 0; i < count && added; ++i, stored += length) {
        const uint32_t record = first + i;
        const std::string_view text =
            trimTrailingBlanks({reinterpret_cast<const char*>(stored) + textOffset, textWidth_});
        const Fingerprint fingerprint = referenceFingerprint(0, text);
        putReferenceKey(key.data(), blocks_.find(blockOf(text)), fingerprint);
        added = byReference_->add(key.data(), record);
        if (added && met.insert(1, fingerprint)) {
          uint8_t* at = key.data() + kReferenceKey;
          writeBe32(at, record);
          std::memcpy(at + 4, stored + rpyOffset, rpyWidth_);
          putPadded(at + 4 + rpyWidth_, textWidth_, text, ' ');
          added = texts_->add(key.data(), record);
          if (met.full()) met.drain([](int, const Fingerprint&) {});
        }
        progress_.update([&] { return "reading " + std::to_string(record) + " of " + std::to_string(records_); });
      }
      return added;
    }));
    check(byReference_->finish());
    check(texts_->finish());
  }

  // ---- pass 2: one block at a time ---------------------------------------------

  // The main thread gathers a block from the sorted streams while workers
  // cluster the blocks before it, taking turns; the main thread then hands
  // each block's clusters to the sorts (in any order: every entry of those
  // sorts is distinct, so the order they arrive in changes nothing). A
  // worker touches only its block and `found_`, which the main thread
  // leaves alone until every block is clustered; with decisions one worker
  // marks the decision texts met, so no two write it at once.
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
    const int workers = found_.empty() ? 2 : 1;
    for (int i = 0; i < workers; ++i) {
      auto clusterer = std::make_unique<Clusterer>();
      try {
        clusterer->worker = std::make_unique<io::Worker>();
      } catch (const std::system_error&) {
        clusterer->worker.reset();  // no thread to be had: blocks are clustered here
      }
      clusterers_.push_back(std::move(clusterer));
    }
    const uint8_t* key = nullptr;
    uint32_t record = 0;
    const uint8_t* text = nullptr;
    uint32_t textRecord = 0;
    bool moreTexts = texts_->next(text, textRecord);
    uint8_t current[kReferenceKey] = {};
    uint64_t seen = 0;
    while (byReference_->next(key, record)) {
      if (seen == 0 || std::memcmp(current, key, kReferenceKey) != 0) {
        if (seen > 0 && std::memcmp(current, key, 3) != 0) handOver();
        std::memcpy(current, key, kReferenceKey);
        // Its text: the first entry of its key (earlier ones belong to
        // references already passed, later ones are repeats).
        while (moreTexts && std::memcmp(text, key, kReferenceKey) < 0) moreTexts = texts_->next(text, textRecord);
        if (!moreTexts || std::memcmp(text, key, kReferenceKey) != 0) {
          check(!texts_->failed());
          throw Failure{options_.input, 0, "two references share a fingerprint; the merge cannot tell them apart"};
        }
        gathering_.add(text + kReferenceKey + 4, rpyWidth_, textWidth_, record);
      }
      ++gathering_.references.back().records;
      gathering_.records.push_back(record);
      ++seen;
      progress_.update([&] { return "clustering " + std::to_string(seen) + " of " + std::to_string(records_); });
    }
    if (byReference_->failed() || texts_->failed()) check(false);
    if (seen > 0) handOver();
    finishClustering();
    byReference_.reset();
    texts_.reset();
    check(newTexts_->finish());
    if (clusterRows_) check(clusterRows_->finish());
  }

  // The block gathered goes to the next worker in turn; the block that
  // worker clustered before goes to the sorts.
  void handOver() {
    Clusterer& clusterer = *clusterers_[nextClusterer_];
    nextClusterer_ = (nextClusterer_ + 1) % clusterers_.size();
    if (clusterer.worker) clusterer.worker->wait();
    std::swap(clusterer.block, clustered_);
    std::swap(clusterer.block, gathering_);
    if (clusterer.worker) {
      clusterer.worker->post([this, &clusterer] { clusterInWorker(clusterer.block); });
    } else {
      clusterInWorker(clusterer.block);
    }
    // A block handed over holds a reference at least; an empty one is none.
    if (!clustered_.references.empty()) emitBlock(clustered_);
    clustered_.clear();
  }

  void finishClustering() {
    for (const std::unique_ptr<Clusterer>& clusterer : clusterers_) {
      if (clusterer->worker) clusterer->worker->wait();
      if (!clusterer->block.references.empty()) emitBlock(clusterer->block);
    }
    clusterers_.clear();
  }

  // Runs where no exception may leave: a failure waits in the block.
  void clusterInWorker(Block& block) {
    try {
      clusterBlockReferences(block);
    } catch (...) {
      block.failure = std::current_exception();
    }
  }

  void clusterBlockReferences(Block& block) {
    if (block.references.size() < 2) {
      if (!found_.empty()) collectDecisions(block);
      return;
    }
    block.sortByText();
    const BlockDecisions decisions = found_.empty() ? BlockDecisions{} : collectDecisions(block);
    block.cluster(decisions, options_.threshold, !options_.clusters.empty());
  }

  // The decisions whose two texts are both in this block, as index pairs;
  // marks the decision texts met.
  BlockDecisions collectDecisions(const Block& block) {
    BlockDecisions decisions;
    std::unordered_map<std::string_view, uint32_t> here;
    for (uint32_t i = 0; i < block.references.size(); ++i) {
      const auto at = found_.find(block.references[i].key);
      if (at == found_.end()) continue;
      at->second = true;
      here.emplace(block.references[i].key, i);
    }
    if (here.empty()) return decisions;
    for (const Decision& d : decisions_) {
      const auto a = here.find(d.first), b = here.find(d.second);
      if (a == here.end() || b == here.end()) continue;
      (d.same ? decisions.same : decisions.different).emplace_back(a->second, b->second);
    }
    return decisions;
  }

  void emitBlock(const Block& block) {
    if (block.failure) std::rethrow_exception(block.failure);
    counts_.references += block.references.size();
    for (const Block::Cluster& cluster : block.clusters) emitCluster(block, cluster);
  }

  void emitCluster(const Block& block, const Block::Cluster& cluster) {
    const std::string& mainText = block.originals[cluster.main].text;
    const std::string& mainYear = block.originals[cluster.main].year;
    ++counts_.clusters;
    counts_.joined += cluster.members.size();

    std::vector<uint8_t> key(4 + rpyWidth_ + crWidth_);
    std::memcpy(key.data() + 4, mainYear.data(), rpyWidth_);
    putPadded(key.data() + 4 + rpyWidth_, crWidth_, mainText, ' ');
    for (uint32_t m : cluster.members) {
      const uint32_t first = block.firstOfReference[m];
      for (uint64_t i = 0; i < block.references[m].records; ++i) {
        const uint32_t record = block.records[first + i];
        writeBe32(key.data(), record);
        check(newTexts_->add(key.data(), record));
      }
    }
    if (clusterRows_) emitClusterRows(block, cluster);
  }

  // One sort entry per member: cluster (records descending, main text),
  // main first, then records descending, then text; the score rides along
  // as the record number, in thousandths.
  void emitClusterRows(const Block& block, const Block::Cluster& cluster) {
    std::vector<uint8_t> key(4 + textWidth_ + 1 + 4 + textWidth_ + rpyWidth_);
    writeBe32(key.data(), ~uint32_t(std::min<uint64_t>(cluster.records, UINT32_MAX)));
    putPadded(key.data() + 4, textWidth_, block.originals[cluster.main].text, 0);
    for (size_t k = 0; k < cluster.members.size(); ++k) {
      const uint32_t m = cluster.members[k];
      uint8_t* at = key.data() + 4 + textWidth_;
      *at++ = m == cluster.main ? 0 : 1;
      writeBe32(at, ~uint32_t(std::min<uint64_t>(block.references[m].records, UINT32_MAX)));
      at += 4;
      putPadded(at, textWidth_, block.originals[m].text, 0);
      at += textWidth_;
      std::memcpy(at, block.originals[m].year.data(), rpyWidth_);
      check(clusterRows_->add(key.data(), cluster.scores[k]));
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

  std::unique_ptr<cli::OutputFile> writeClusters() {
    auto csv = std::make_unique<cli::OutputFile>(options_.clusters, ".csv");
    // A write error stays on the stream and fails finish().
    auto write = [&](const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), csv->stream()); };
    write("CLUSTER,MAIN,N_CR,RPY,CR,SCORE\r\n");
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
      const uint32_t records = ~readBe32(at);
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
      write(line);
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

  void writeTable(Table& table) {
    Table* const out = &table;
    const std::string& path = options_.output;
    // Twice the input's size (CR_ORIG): at ten million records four
    // gigabytes, which would otherwise wait for fresh cache pages and for
    // the disk all at the end.
    out->writeBehind();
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
    const size_t originalOffset = original_ ? original_.field().offset : 0;
    check(in_->forEachBlock([&](const uint8_t* records, uint32_t count, uint32_t first) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = first + i;
        const uint8_t* stored = records + size_t(i) * inLength;
        std::memcpy(row.data(), stored, inLength);
        if (!original_) std::memcpy(row.data() + inLength, stored + crOffset, crWidth_);
        const std::string_view originalText =
            original_ ? trimTrailingBlanks({reinterpret_cast<const char*>(stored) + originalOffset, textWidth_})
                      : std::string_view();
        const bool inCluster = more && next == record;
        if (inCluster) {
          std::memcpy(row.data() + rpyOffset, key + 4, rpyWidth_);
          std::memcpy(row.data() + crOffset, key + 4 + rpyWidth_, crWidth_);
          more = newTexts_->next(key, next);
        } else if (original_) {
          putPadded(row.data() + crOffset, crWidth_, originalText, ' ');
        }
        const bool textChanged = std::memcmp(row.data() + crOffset, stored + crOffset, crWidth_) != 0;
        if (textChanged) ++counts_.changedRecords;
        written(out->append());
        written(out->putRecord(std::string_view(reinterpret_cast<const char*>(row.data()), outLength)));
        // A record an earlier merge rewrote, in no cluster now, gets its own
        // year back: the one its original text holds (as import reads it),
        // since that merge may have given it another cluster's year.
        if (original_ && textChanged && !inCluster) {
          int year = exchange::referenceYear(originalText, exchange::YearRule::YearInParentheses);
          if (year == exchange::kNoYear) year = exchange::referenceYear(originalText, exchange::YearRule::SecondElement);
          if (year != exchange::kNoYear) written(out->putInteger(outRpy, year));
        }
        progress_.update([&] { return "writing " + std::to_string(record) + " of " + std::to_string(records_); });
      }
      return true;
    }));
    if (newTexts_->failed()) check(false);
    newTexts_.reset();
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

  std::unique_ptr<index::KeySorter> byReference_;  // reference key, record
  std::unique_ptr<index::KeySorter> texts_;        // reference key, first record, year, text
  std::unique_ptr<index::KeySorter> newTexts_;     // record, main year, main text
  std::unique_ptr<index::KeySorter> clusterRows_;  // the clusters file's rows

  // A worker and the block it clusters or has clustered (none while empty).
  struct Clusterer {
    Block block;
    std::unique_ptr<io::Worker> worker;  // null: blocks are clustered on the main thread; last, so it stops first
  };
  Block gathering_;  // the block read from the streams now
  Block clustered_;  // a block taken back from a worker, on its way to the sorts
  std::vector<std::unique_ptr<Clusterer>> clusterers_;  // last: they stop before anything they use goes
  size_t nextClusterer_ = 0;
};

}  // namespace

MergeCounts runMerge(const MergeOptions& options, std::FILE* err) {
  // Existing outputs are checked before anything is read.
  for (const std::string* output : {&options.output, &options.clusters})
    if (!output->empty()) cli::refuseExisting(*output, options.force);
  if (!options.clusters.empty()) {
    for (const std::string* other : {&options.input, &options.output, &options.decisions}) {
      if (!other->empty() && sameFile(options.clusters, *other))
        throw Failure{options.clusters, 0, "the clusters file would replace " + *other, kExitUsage};
    }
  }
  cli::startTableEngine();
  MergeCounts counts;
  ProgressLine progress(err);
  Merger merger(options, counts, progress);
  merger.run();
  return counts;
}

}  // namespace rankfreq::analysis
