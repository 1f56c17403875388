#include "analysis/merge/merge.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/fingerprint.h"
#include "analysis/merge/block.h"
#include "analysis/merge/block_scheduler.h"
#include "analysis/merge/clusterer.h"
#include "analysis/merge/clusters_file.h"
#include "analysis/merge/decisions.h"
#include "analysis/merge/merged_table.h"
#include "analysis/merge/record_layouts.h"
#include "analysis/merge/union_find.h"
#include "analysis/reference_parser.h"
#include "analysis/reference_text.h"
#include "cli/failure.h"
#include "cli/output_file.h"
#include "cli/table_output.h"
#include "index/key_sorter.h"
#include "runtime/coding.h"
#include "table/table.h"

namespace rankfreq::analysis::merge {

namespace {

using cli::Failure;
using cli::ProgressLine;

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
  Merger(const MergeOptions& options, ProgressLine& progress) : options_(options), progress_(progress) {}

  MergeCounts run() {
    if (!options_.decisions.empty()) decisions_ = readDecisions(options_.decisions);
    for (size_t i = 0; i < decisions_.size(); ++i) {
      found_.try_emplace(decisions_[i].first, false);
      found_.try_emplace(decisions_[i].second, false);
      if (decisions_[i].same)
        blocks_.join(blockOf(decisions_[i].first), blockOf(decisions_[i].second));
    }
    cli::EngineErrorsAsFailures engineErrors(options_.input);
    try {
      in_ = InputTable::open(options_.input);
      sortByReference();
      clusterBlocks();
      rejectUnknownTexts();
      std::unique_ptr<cli::OutputFile> clusters;
      if (clusters_) clusters = clusters_->write(options_.clusters);
      cli::TableOutput output(options_.output);
      output.write(table_->fields(),
                   [&](table::Table& out) { counts_.changedRecords = table_->write(out, options_.output, progress_); });
      in_.table->close();
      output.renameIntoPlace();
      if (clusters) clusters->renameIntoPlace();
    } catch (const Failure&) {
      cli::closeAllAfterFailure();
      throw;
    }
    return counts_;
  }

 private:
  void check(bool ok) {
    // Every engine fault was raised (and thrown) already; this covers a
    // refusal that raised nothing.
    if (!ok) throw Failure{options_.input, 0, "the table could not be read"};
  }

  // ---- pass 1: records sorted by reference, each reference's text once -------

  // A reference's first record goes to the text sort, with its year and
  // text; every later one to the record sort. Both are ordered by
  // reference key (block and fingerprint), so a block's records arrive
  // together, and each entry carries a hash of the record's stored CR and
  // RPY bytes that tells the records that store what their reference's
  // first one stores (those of a cluster's main reference keep their bytes,
  // so the merged table needs no new text for them). A bounded set
  // remembers which references were met; when it fills up it starts afresh,
  // and a reference met again after that goes to the text sort again, the
  // first of its entries still its first record. The sorted volume is thus
  // that of the distinct texts and of every record's small entry, and each
  // record is sorted once.
  void sortByReference() {
    index::KeySorter::Options o;
    o.keyWidth = int(RecordEntry::kWidth);
    o.recordCount = in_.records;
    byReference_ = std::make_unique<index::KeySorter>(o);
    textEntry_ = TextEntry{in_.rpyWidth, in_.textWidth};
    index::KeySorter::Options t;
    t.keyWidth = int(textEntry_.width());
    t.recordCount = in_.records;
    texts_ = std::make_unique<index::KeySorter>(t);
    std::vector<uint8_t> key(textEntry_.width());  // a record entry begins a text entry
    // 64 MiB: three million references before the set starts afresh (the
    // merge may take 256 MiB; each fresh start sends texts again).
    FingerprintSet met(size_t(1) << 22);
    bool added = true;
    const size_t length = in_.table->recordLength();
    const size_t textOffset = in_.text.field().offset, rpyOffset = in_.rpy.field().offset;
    // Without CR_ORIG the text read is CR's, and two CR fields store the
    // same bytes when their texts without trailing blanks agree.
    const bool hashStored = !in_.original;
    auto storedHash = [&](const uint8_t* stored, std::string_view text) {
      const std::hash<std::string_view> hash;
      const uint64_t cr = hash(text);
      const uint64_t rpy = hash({reinterpret_cast<const char*>(stored) + rpyOffset, in_.rpyWidth});
      return cr ^ (rpy * 0x9e3779b97f4a7c15ull + (cr << 6) + (cr >> 2));
    };
    // A piece of the file at a time: every record's text and fingerprint
    // first, then each goes in with the met set's slot of the one kAhead
    // records on asked for, so that the set's cache misses (it spans 64 MiB)
    // overlap instead of coming one after the other. They go in in record
    // order, as one at a time would.
    struct Arrival {
      const uint8_t* stored;
      std::string_view text;
      Fingerprint fingerprint;
    };
    constexpr uint32_t kAhead = 16;
    std::vector<Arrival> arrivals;
    check(in_.table->forEachBlock([&](const uint8_t* stored, uint32_t count, uint32_t first) {
      arrivals.resize(count);
      for (uint32_t i = 0; i < count; ++i, stored += length) {
        const std::string_view text =
            trimTrailingBlanks({reinterpret_cast<const char*>(stored) + textOffset, in_.textWidth});
        arrivals[i] = {stored, text, referenceFingerprint(0, text)};
        if (i < kAhead) met.prefetch(arrivals[i].fingerprint);
      }
      for (uint32_t i = 0; i < count && added; ++i) {
        if (i + kAhead < count) met.prefetch(arrivals[i + kAhead].fingerprint);
        const Arrival& arrival = arrivals[i];
        const uint32_t record = first + i;
        ReferenceKey::put(key.data(), blocks_.find(blockOf(arrival.text)), arrival.fingerprint);
        RecordEntry::put(key.data(), record, hashStored ? storedHash(arrival.stored, arrival.text) : 0);
        if (met.insert(1, arrival.fingerprint)) {
          std::memcpy(key.data() + textEntry_.yearAt(), arrival.stored + rpyOffset, in_.rpyWidth);
          putPadded(key.data() + textEntry_.textAt(), in_.textWidth, arrival.text, ' ');
          added = texts_->add(key.data(), record);
          if (met.full()) met.drain([](int, const Fingerprint&) {});
        } else {
          added = byReference_->add(key.data(), record);
        }
        progress_.update([&] { return "reading " + std::to_string(record) + " of " + std::to_string(in_.records); });
      }
      return added;
    }));
    check(byReference_->finish());
    check(texts_->finish());
  }

  // ---- pass 2: one block at a time ---------------------------------------------

  // The main thread gathers a block from the sorted streams while workers
  // cluster the blocks before it (BlockScheduler); the main thread then
  // hands each block's clusters to the outputs' sorts (in any order: every
  // entry of those sorts is distinct, so the order they arrive in changes
  // nothing). A worker touches only its block and `found_`, which the main
  // thread leaves alone until every block is clustered; with decisions one
  // worker marks the decision texts met, so no two write it at once.
  void clusterBlocks() {
    table_ = std::make_unique<MergedTable>(in_);
    if (!options_.clusters.empty())
      clusters_ = std::make_unique<ClustersFile>(options_.input, in_.textWidth, in_.rpyWidth, in_.records);
    scheduler_ = std::make_unique<BlockScheduler>(
        found_.empty() ? 2 : 1, [this](Block& block) { clusterBlock(block); },
        [this](const Block& block) { emitBlock(block); });
    // The two streams side by side: each reference's entries in the text
    // sort (its first record first), then its entries in the record sort.
    const uint8_t* text = nullptr;
    uint32_t textRecord = 0;
    const uint8_t* entry = nullptr;
    uint32_t record = 0;
    bool moreTexts = texts_->next(text, textRecord);
    bool moreRecords = byReference_->next(entry, record);
    uint8_t current[ReferenceKey::kWidth] = {};
    uint64_t currentHash = 0;  // of the current reference's first record
    uint64_t seen = 0;
    auto take = [&](const uint8_t* at, uint32_t number) {
      ++gathering_.references.back().records;
      gathering_.records.push_back(number);
      gathering_.likeFirst.push_back(!in_.original && RecordEntry::storedHash(at) == currentHash);
      ++seen;
      progress_.update([&] { return "clustering " + std::to_string(seen) + " of " + std::to_string(in_.records); });
    };
    while (moreTexts) {
      if (seen > 0 && std::memcmp(current, text, ReferenceKey::kBlockWidth) != 0) scheduler_->handOver(gathering_);
      std::memcpy(current, text, ReferenceKey::kWidth);
      gathering_.add(text + textEntry_.yearAt(), in_.rpyWidth, in_.textWidth, textRecord);
      currentHash = RecordEntry::storedHash(text);
      do {
        take(text, textRecord);
        moreTexts = texts_->next(text, textRecord);
      } while (moreTexts && std::memcmp(text, current, ReferenceKey::kWidth) == 0);
      for (; moreRecords && std::memcmp(entry, current, ReferenceKey::kWidth) == 0;
           moreRecords = byReference_->next(entry, record))
        take(entry, record);
      if (moreRecords && std::memcmp(entry, current, ReferenceKey::kWidth) < 0) break;
    }
    if (byReference_->failed() || texts_->failed()) check(false);
    // Every entry of the record sort belongs to a reference whose first
    // record is in the text sort; one left over came without its text.
    if (moreRecords) throw Failure{options_.input, 0, "two references share a fingerprint; the merge cannot tell them apart"};
    if (seen > 0) scheduler_->handOver(gathering_);
    scheduler_->finish();
    scheduler_.reset();
    byReference_.reset();
    texts_.reset();
    table_->finish();
    if (clusters_) clusters_->finish();
  }

  // On a worker.
  void clusterBlock(Block& block) {
    block.readKeys();
    if (block.references.size() < 2) {
      if (!found_.empty()) collectDecisions(block);
    } else {
      block.sortByText();
      const BlockDecisions decisions = found_.empty() ? BlockDecisions{} : collectDecisions(block);
      block.cluster(decisions, options_.threshold, clusters_ != nullptr);
    }
    block.dropParts();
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

  // On the main thread.
  void emitBlock(const Block& block) {
    counts_.references += block.references.size();
    for (const Block::Cluster& cluster : block.clusters) {
      ++counts_.clusters;
      counts_.joined += cluster.members.size();
      table_->add(block, cluster);
      if (clusters_) clusters_->add(block, cluster);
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

  const MergeOptions& options_;
  ProgressLine& progress_;
  MergeCounts counts_;
  std::vector<Decision> decisions_;
  std::unordered_map<std::string, bool> found_;  // decision texts met in the table
  BlockMap blocks_;

  InputTable in_;
  TextEntry textEntry_;
  std::unique_ptr<index::KeySorter> byReference_;  // reference key, record
  std::unique_ptr<index::KeySorter> texts_;        // text entries
  std::unique_ptr<MergedTable> table_;
  std::unique_ptr<ClustersFile> clusters_;
  Block gathering_;                            // the block read from the streams now
  std::unique_ptr<BlockScheduler> scheduler_;  // last: its workers stop before anything they use goes
};

}  // namespace

MergeCounts mergeTable(const MergeOptions& options, ProgressLine& progress) {
  return Merger(options, progress).run();
}

}  // namespace rankfreq::analysis::merge
