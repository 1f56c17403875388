// Clusters the distinct references of one block (one year and first letter
// of the last name; several blocks when a decision joins references of
// different blocks) in memory.
//
// Candidates are only pairs that share a DOI, or the last name and the
// volume, or the last name and the first page, or the volume and the first
// page, or (when one of the two lacks its volume or page) the last name and
// the start of the source; a group of more than 64 references sharing such a
// key is compared only between neighbours in text order (the 32 next), so
// no block is ever compared all pairs against all pairs.
//
// Candidate pairs that reach the threshold join, best score first, and two
// clusters join only when every pair across them that the rules can judge
// (same year and letter) reaches the threshold too: a chain of good pairs
// never brings two different works together. SAME decisions join first,
// whatever the rules say; DIFFERENT decisions keep two references out of one
// cluster whatever else would join them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/reference_parser.h"

namespace rankfreq::analysis::merge {

struct BlockReference {
  std::string key;  // the text by the reference rule
  ParsedReference parsed;
  BlockKey block;  // its own year and letter
  uint64_t records = 0;
  uint32_t firstRecord = 0;
};

// Index pairs into the block's references.
struct BlockDecisions {
  std::vector<std::pair<uint32_t, uint32_t>> same;
  std::vector<std::pair<uint32_t, uint32_t>> different;
};

// For each reference, the index of a reference of its cluster that stands
// for the cluster (equal for all members; a reference of no cluster stands
// for itself).
std::vector<uint32_t> clusterBlock(const std::vector<BlockReference>& references, const BlockDecisions& decisions,
                                   double threshold);

}  // namespace rankfreq::analysis::merge
