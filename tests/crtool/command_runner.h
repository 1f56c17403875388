// Runs crtool in-process in a scratch directory and captures what it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "crtool/commands.h"
#include "support/dbf_rows.h"
#include "support/scratch_test.h"

namespace rankfreq::crtool::testing {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

inline std::string readAll(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

inline ToolRun runTool(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ToolRun run;
  run.code = runCrtool(args, out, err);
  run.out = readAll(out);
  run.err = readAll(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

// CR C 20, RPY N 7.1, PY N 6 (rows of three texts).
inline void writeCitations(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  std::ofstream(name, std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 20}, {"RPY", 'N', 7, 1}, {"PY", 'N', 6}},
                                                                 rows);
}

}  // namespace rankfreq::crtool::testing
