#include "analysis/merge/merged_table.h"

#include <cstring>
#include <string_view>

#include "analysis/reference_text.h"
#include "cli/failure.h"
#include "exchange/export_record.h"
#include "runtime/coding.h"

namespace rankfreq::analysis::merge {

using cli::Failure;

MergedTable::MergedTable(const InputTable& in)
    : in_(in), entry_{in.rpyWidth, in.crWidth}, key_(entry_.width()) {
  index::KeySorter::Options o;
  o.keyWidth = int(entry_.width());
  o.recordCount = in.records;
  newTexts_ = std::make_unique<index::KeySorter>(o);
}

void MergedTable::check(bool ok) const {
  // Every engine fault was raised (and thrown) already; this covers a
  // refusal that raised nothing.
  if (!ok) throw Failure{in_.name, 0, "the table could not be read"};
}

void MergedTable::add(const Block& block, const Block::Cluster& cluster) {
  uint8_t* const key = key_.data();
  std::memcpy(key + entry_.yearAt(), block.year(cluster.main).data(), entry_.yearWidth);
  putPadded(key + entry_.textAt(), entry_.crWidth, block.text(cluster.main), ' ');
  for (uint32_t m : cluster.members) {
    const uint32_t first = block.firstOfReference[m];
    for (uint64_t i = 0; i < block.references[m].records; ++i) {
      // The main reference's records that store what its first record
      // stores would get their own bytes back.
      if (m == cluster.main && block.likeFirst[first + i]) continue;
      const uint32_t record = block.records[first + i];
      runtime::writeBe32(key, record);
      check(newTexts_->add(key, record));
    }
  }
}

void MergedTable::finish() { check(newTexts_->finish()); }

std::vector<table::FieldSpec> MergedTable::fields() const {
  std::vector<table::FieldSpec> specs;
  for (const table::Field& f : in_.table->fields()) specs.push_back({f.name, f.type, f.length, f.decimals});
  if (!in_.original) specs.push_back({"CR_ORIG", 'C', uint16_t(in_.crWidth), 0});
  return specs;
}

uint64_t MergedTable::write(table::Table& out, const std::string& output, cli::ProgressLine& progress) {
  table::Table& in = *in_.table;
  // Twice the input's size (CR_ORIG): at ten million records four
  // gigabytes, which would otherwise wait for fresh cache pages and for
  // the disk all at the end.
  out.writeBehind();
  auto written = [&](bool ok) {
    if (!ok) throw Failure{output, 0, "the table could not be written"};
  };
  // The output repeats the input's layout and adds CR_ORIG at its end, so
  // a record is the input's bytes plus the original text.
  const size_t inLength = in.recordLength();
  const size_t outLength = out.recordLength();
  const bool hasOriginal = bool(in_.original);
  bool sameLayout = outLength == inLength + (hasOriginal ? 0 : in_.crWidth);
  for (size_t i = 0; i < in.fields().size() && sameLayout; ++i)
    sameLayout = out.fields()[i].offset == in.fields()[i].offset;
  if (!sameLayout) throw Failure{in_.name, 0, "a field layout merge cannot copy"};
  const size_t crOffset = in_.cr.field().offset, rpyOffset = in_.rpy.field().offset;
  const size_t crWidth = in_.crWidth, rpyWidth = in_.rpyWidth;

  const table::FieldRef outRpy = out.field("RPY");
  std::vector<uint8_t> row(outLength);
  const uint8_t* key = nullptr;
  uint32_t next = 0;
  bool more = newTexts_->next(key, next);
  const size_t originalOffset = hasOriginal ? in_.original.field().offset : 0;
  uint64_t changed = 0;
  check(in.forEachBlock([&](const uint8_t* records, uint32_t count, uint32_t first) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t record = first + i;
      const uint8_t* stored = records + size_t(i) * inLength;
      std::memcpy(row.data(), stored, inLength);
      if (!hasOriginal) std::memcpy(row.data() + inLength, stored + crOffset, crWidth);
      const std::string_view originalText =
          hasOriginal ? trimTrailingBlanks({reinterpret_cast<const char*>(stored) + originalOffset, in_.textWidth})
                      : std::string_view();
      const bool inCluster = more && next == record;
      if (inCluster) {
        std::memcpy(row.data() + rpyOffset, key + entry_.yearAt(), rpyWidth);
        std::memcpy(row.data() + crOffset, key + entry_.textAt(), crWidth);
        more = newTexts_->next(key, next);
      } else if (hasOriginal) {
        putPadded(row.data() + crOffset, crWidth, originalText, ' ');
      }
      const bool textChanged = std::memcmp(row.data() + crOffset, stored + crOffset, crWidth) != 0;
      if (textChanged) ++changed;
      written(out.append());
      written(out.putRecord(std::string_view(reinterpret_cast<const char*>(row.data()), outLength)));
      // A record an earlier merge rewrote, in no cluster now, gets its own
      // year back: the one its original text holds (as import reads it),
      // since that merge may have given it another cluster's year.
      if (hasOriginal && textChanged && !inCluster) {
        int year = exchange::referenceYear(originalText, exchange::YearRule::YearInParentheses);
        if (year == exchange::kNoYear) year = exchange::referenceYear(originalText, exchange::YearRule::SecondElement);
        if (year != exchange::kNoYear) written(out.putInteger(outRpy, year));
      }
      progress.update([&] { return "writing " + std::to_string(record) + " of " + std::to_string(in_.records); });
    }
    return true;
  }));
  if (newTexts_->failed()) check(false);
  newTexts_.reset();
  return changed;
}

}  // namespace rankfreq::analysis::merge
