// A scratch directory with small tables for the evaluation and copy tests,
// and an error handler that records each error and then ends the operation
// the way "Quit" does (errors that allow "Default" get that answer instead).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/value.h"
#include "table/commands.h"
#include "table/work_area.h"
#include "support/scratch_test.h"

namespace rankfreq::table::testing {

using runtime::Value;

inline Value num(int i) { return Value::integer(i); }
inline Value str(const char* s) { return Value::character(s); }

struct RecordedError {
  std::string subSystem;
  int subCode;
  std::string operation;
};

class ScratchTables : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    registerTableDrivers();
    runtime::setErrorHandler([this](runtime::ErrorInfo& e) -> Value {
      errors.push_back({e.subSystem, e.subCode, e.operation});
      if (e.canDefault()) return Value::logical(false);
      throw runtime::ProgramExit(true);
    });
  }
  void TearDown() override {
    workAreas().closeAll();
    runtime::setErrorHandler({});
    ScratchDirTest::TearDown();
  }

  // Creates `name` in area `area` with fields N N 3 and T C 5, one record per
  // value of `ns` (T = "r" + the record number), marks the records numbered
  // in `deleted`, and leaves it open and current under the alias `alias`.
  void makeTable(const char* name, int area, const std::vector<int>& ns, const std::vector<int>& deleted = {},
                 const char* alias = "T") {
    DBSELECTAREA(num(area));
    Structure structure = {{str("N"), str("N"), num(3), num(0)}, {str("T"), str("C"), num(5), num(0)}};
    ASSERT_TRUE(DBCREATE(str(name), structure, Value(), Value::logical(false), str(alias)));
    for (size_t i = 0; i < ns.size(); ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT("N", num(ns[i]));
      FIELDPUT("T", Value::character("r" + std::to_string(i + 1)));
    }
    for (int r : deleted) {
      DBGOTO(num(r));
      DBDELETE();
    }
    DBGOTOP();
  }

  static std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<RecordedError> errors;
};

}  // namespace rankfreq::table::testing
