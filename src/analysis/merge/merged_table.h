// The merge's output table: the input's fields in order and then CR_ORIG
// (as wide as CR) unless the input has it; every record, deleted ones
// included and still deleted. A record of a cluster gets the cluster's main
// text in CR and its main year in RPY; the others keep their text. The new
// texts come back into record order through an external sort (new text
// entries, record_layouts.h) filled as the blocks are clustered; the main
// reference's records that store what its first record stores need none
// (without CR_ORIG, most of a cluster's records).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/merge/block.h"
#include "analysis/merge/record_layouts.h"
#include "cli/progress_line.h"
#include "index/key_sorter.h"
#include "table/table.h"

namespace rankfreq::analysis::merge {

class MergedTable {
 public:
  explicit MergedTable(const InputTable& in);

  // The records of one cluster of `block` take its main text and year.
  void add(const Block& block, const Block::Cluster& cluster);
  // Every cluster added: the sort completes.
  void finish();

  // The output's fields.
  std::vector<table::FieldSpec> fields() const;
  // Writes every input record into `out` (created with fields(), named
  // `output` in failures); returns the number of records whose CR text
  // changed. Throws a cli::Failure.
  uint64_t write(table::Table& out, const std::string& output, cli::ProgressLine& progress);

 private:
  void check(bool ok) const;

  const InputTable& in_;
  NewTextEntry entry_;
  std::unique_ptr<index::KeySorter> newTexts_;  // record, main year, main text
  std::vector<uint8_t> key_;
};

}  // namespace rankfreq::analysis::merge
