// Runs crtool in-process and captures what it writes: the one harness of the
// tests that run crtool's commands.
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

// Everything written to a temporary stream so far.
inline std::string readAll(std::FILE* f) {
  std::string text;
  std::fflush(f);
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// Runs crtool with `args` in this process. Its standard output goes to
// `out` when one is given (then not captured), else it is captured.
inline ToolRun runTool(const std::vector<std::string>& args, std::FILE* out = nullptr) {
  const bool own = out == nullptr;
  if (own) out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ToolRun run;
  run.code = runCrtool(args, out, err);
  if (own) run.out = readAll(out);
  run.err = readAll(err);
  if (own) std::fclose(out);
  std::fclose(err);
  return run;
}

// CR C 20, RPY N 7.1, PY N 6 (rows of three texts).
inline void writeCitations(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  std::ofstream(name, std::ios::binary) << testsupport::dbfBytes({{"CR", 'C', 20}, {"RPY", 'N', 7, 1}, {"PY", 'N', 6}},
                                                                 rows);
}

}  // namespace rankfreq::crtool::testing
