// Runs `crtool import` in-process in a scratch directory of its own (the
// current directory while the test runs): the export files are written by
// the test, the table is read back with the independent DBF row reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crtool/command_runner.h"
#include "support/dbf_rows.h"
#include "support/files.h"
#include "support/scratch_test.h"

namespace rankfreq::exchange::testing {

using crtool::testing::runTool;
using crtool::testing::ToolRun;

struct InputFile {
  std::string name;
  std::string bytes;
};

// One table row as stored: CR, RPY, UT, PY (C values without their padding,
// N values without their blanks).
using Row = std::vector<std::string>;

inline std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
inline std::string trimBoth(std::string s) {
  s = trimRight(std::move(s));
  return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
}

struct ImportResult {
  int exitCode = -1;
  std::string errorOutput;
  std::string table;  // bytes of the output, empty when none
  std::vector<Row> rows;
  std::vector<std::pair<std::string, int>> fields;  // name, length
};

// Field names and lengths of a DBF file.
inline std::vector<std::pair<std::string, int>> dbfFields(const std::string& bytes) {
  std::vector<std::pair<std::string, int>> fields;
  for (size_t at = 32; at + 32 <= bytes.size() && bytes[at] != '\x0D'; at += 32) {
    const auto low = static_cast<unsigned char>(bytes[at + 16]);
    const auto high = static_cast<unsigned char>(bytes[at + 17]);
    fields.emplace_back(std::string(bytes.c_str() + at), bytes[at + 11] == 'C' ? low + 256 * high : low);
  }
  return fields;
}

class ImportFixture : public testsupport::ScratchDirTest {
 protected:
  std::string file(const std::string& name) const { return dir() + "/" + name; }

  void write(const std::vector<InputFile>& files) {
    for (const InputFile& f : files) testsupport::writeFile(file(f.name), f.bytes);
  }

  // Runs crtool with `args` (import, options, files) in the scratch
  // directory; reads `output` back.
  ImportResult run(const std::vector<std::string>& args, const std::string& output = "cr.dbf") {
    ImportResult result;
    const ToolRun run = runTool(args);
    result.exitCode = run.code;
    result.errorOutput = run.err;
    if (testsupport::fileExists(file(output))) {
      result.table = testsupport::readFile(file(output));
      result.fields = dbfFields(result.table);
      for (const auto& stored : testsupport::dbfRows(result.table)) {
        Row row;
        for (size_t i = 0; i < stored.size(); ++i)
          row.push_back(i % 2 == 0 ? trimRight(stored[i]) : trimBoth(stored[i]));
        result.rows.push_back(row);
      }
    }
    return result;
  }

  // Names in the scratch directory, hidden ones included.
  std::set<std::string> directoryEntries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) names.insert(entry.path().filename().string());
    return names;
  }
};

}  // namespace rankfreq::exchange::testing
