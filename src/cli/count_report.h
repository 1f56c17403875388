// The report of counts every crtool command ends with on standard error:
// one "label   value" line per count, labels padded to one column.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace rankfreq::cli {

void writeCounts(std::FILE* err, const std::vector<std::pair<std::string, uint64_t>>& lines);

}  // namespace rankfreq::cli
