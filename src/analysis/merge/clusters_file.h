// The clusters file of `crtool merge --clusters`: one CSV row per member of
// every cluster of two references or more,
//   CLUSTER,MAIN,N_CR,RPY,CR,SCORE
// clusters numbered from 1 by records descending (then main text), the main
// member first in each, then records descending, then text. The rows go
// through an external sort (cluster row entries, record_layouts.h) as the
// blocks are clustered, so memory stays bounded however many clusters
// there are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/merge/block.h"
#include "analysis/merge/record_layouts.h"
#include "cli/output_file.h"
#include "index/key_sorter.h"

namespace rankfreq::analysis::merge {

class ClustersFile {
 public:
  // `table` names the input in failures; `records` bounds the sort's size.
  ClustersFile(const std::string& table, size_t textWidth, size_t yearWidth, uint32_t records);

  // The rows of one cluster of `block` (its scores computed).
  void add(const Block& block, const Block::Cluster& cluster);
  // Every row added: the sort completes.
  void finish();
  // Writes the rows to `path` through a whole-or-nothing file, finished but
  // not yet in its place. Throws a cli::Failure.
  std::unique_ptr<cli::OutputFile> write(const std::string& path);

 private:
  void check(bool ok) const;

  std::string table_;
  ClusterRowEntry entry_;
  std::unique_ptr<index::KeySorter> rows_;  // score as the record number, in thousandths
  std::vector<uint8_t> key_;
};

}  // namespace rankfreq::analysis::merge
