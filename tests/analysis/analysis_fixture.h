// Shared by the analysis tests: a scratch directory as the current
// directory, the table engine started with its errors turned into failures,
// and small tables of (CR, RPY, PY) written byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "cli/failure.h"
#include "io/test_settings.h"
#include "support/dbf_rows.h"
#include "support/scratch_test.h"

namespace rankfreq::analysis::testing {

struct Citation {
  std::string cr;
  std::string rpy;  // stored text, e.g. "1990", "1990.5", ""
  std::string py;
  bool deleted = false;
};

class AnalysisTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    cli::startTableEngine();
    engineErrors_.emplace("t.dbf");
  }
  void TearDown() override {
    engineErrors_.reset();
    ScratchDirTest::TearDown();
  }

  // Writes `name` with CR C width, RPY N 7.1 and (unless withoutPy) PY N 6.
  static void writeTable(const std::string& name, const std::vector<Citation>& rows, int width = 20,
                         bool withoutPy = false) {
    std::vector<testsupport::DbfField> fields = {{"CR", 'C', width}, {"RPY", 'N', 7, 1}};
    if (!withoutPy) fields.push_back({"PY", 'N', 6});
    std::vector<std::vector<std::string>> values;
    std::vector<bool> deleted;
    for (const Citation& row : rows) {
      values.push_back({row.cr, row.rpy});
      if (!withoutPy) values.back().push_back(row.py);
      deleted.push_back(row.deleted);
    }
    std::ofstream(name, std::ios::binary) << testsupport::dbfBytes(fields, values, deleted);
  }

 private:
  std::optional<cli::EngineErrorsAsFailures> engineErrors_;
};

}  // namespace rankfreq::analysis::testing
