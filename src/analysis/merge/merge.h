// `crtool merge`: joins the variant spellings of a cited reference in a
// table with a character field CR and a numeric field RPY.
//
// The output has the input's fields in order and then CR_ORIG (as wide as
// CR) unless the input has it; every record, deleted ones included and
// still deleted. In each record of a cluster CR holds the cluster's main
// text and RPY its main year (both as stored in the main reference's first
// record); other records keep their original text. When the input has
// CR_ORIG, clustering reads it, so merging again starts from the originals;
// a record an earlier merge rewrote and that is in no cluster now gets back
// its original text and the year that text holds.
//
// Memory is bounded whatever the table size: the records are sorted by
// block (year and first letter of the last name) and reference (a 128-bit
// fingerprint of its text) with the index engine's external sort, each
// reference's first record with its text and year through one sort and the
// others through another, one
// block's distinct references are clustered at a time, and the new texts
// come back into record order through a third external sort. The table is
// written under a temporary name beside the output and renamed into place
// when complete.
//
// The parts: record_layouts.h (the input and the sort entries),
// block.h (one block in memory), block_scheduler.h (blocks clustered on
// workers), clusterer.h and scores.h (the judgement), decisions.h,
// merged_table.h and clusters_file.h (the two outputs).
#pragma once

#include <cstdint>
#include <string>

#include "analysis/merge/scores.h"
#include "cli/progress_line.h"

namespace rankfreq::analysis::merge {

struct MergeOptions {
  std::string input = "cr.dbf";
  std::string output = "cr.dbf";
  bool force = false;
  double threshold = kDefaultMergeThreshold;
  std::string decisions;  // empty: none
  std::string clusters;   // empty: not written
};

struct MergeCounts {
  uint64_t references = 0;      // distinct references
  uint64_t clusters = 0;        // clusters of two references or more
  uint64_t joined = 0;          // references in those clusters
  uint64_t changedRecords = 0;  // records whose CR text changed
};

// Runs the merge, showing its progress on `progress`. Throws a cli::Failure
// naming the file (and line) at the first fault, with nothing written; the
// output table and the clusters file are in their places only when it
// returns. The caller checks beforehand that the outputs may be written.
MergeCounts mergeTable(const MergeOptions& options, cli::ProgressLine& progress);

}  // namespace rankfreq::analysis::merge
