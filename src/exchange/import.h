// `crtool import`: reads exports (in the order given), drops duplicate citing
// records (one paper, one record: a record whose identifier or DOI an earlier
// record had is skipped), resolves identified references against every work
// met (the inputs' works, then those of the lookup paths), and writes the
// cited-reference table through the table engine:
//   CR C (longest reference, 1..254, or the chosen width), RPY N 4,
//   UT C (longest identifier, 1..254), PY N 4
// one record per reference. The table is built under a temporary name beside
// the output and renamed into place only when complete, so the output is
// either the whole new table or left as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rankfreq::exchange {

struct ImportOptions {
  std::string output = "cr.dbf";
  bool force = false;
  int width = 0;  // 0: as wide as the longest reference
  std::vector<std::string> files;
  // Files and directories of works to resolve identifiers against, in order.
  std::vector<std::string> lookups;
  // Where the identifiers left bare are listed ("" for nowhere).
  std::string unresolved;
};

struct ImportCounts {
  uint64_t files = 0;  // inputs, lookup files not counted
  uint64_t records = 0;  // citing records read, duplicates included
  uint64_t duplicates = 0;
  uint64_t references = 0;  // references written
  uint64_t withoutYear = 0;
  uint64_t cut = 0;
  uint64_t resolved = 0;
  uint64_t leftAsIdentifier = 0;
  uint64_t leftOut = 0;  // references with nothing usable, not written
};

// Runs the import (its progress line on `err`) and returns its counts;
// throws a cli::Failure for every fault, the output then left as it was.
ImportCounts importExports(const ImportOptions& options, std::FILE* err);

}  // namespace rankfreq::exchange
