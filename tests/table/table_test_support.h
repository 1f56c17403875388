// Shared fixture of the table engine tests: a scratch directory as the
// current directory, default settings, no open work areas, the drivers
// registered, and an error handler that records every error.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "table/commands.h"
#include "table/memo_area.h"
#include "table/work_area.h"
#include "support/scratch_test.h"

namespace rankfreq::table::testing {

inline std::vector<uint8_t> fileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline StructureRow row(const char* name, const char* type, int length, int decimals = 0) {
  return {Value::character(name), Value::character(type), Value::integer(length), Value::integer(decimals)};
}

// Thrown by the recording handler for an error it may neither retry nor
// default: stands for the user choosing "Quit".
struct QuitRequested {};

class TableTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    runtime::settings().reset();
    registerTableDrivers();
    // The program's tables go through the index driver, which derives from
    // the memo layer; with the index engine absent here, the memo layer
    // stands in under that name so errors carry the same subsystem.
    if (!driverRegistered("DBFNTX"))
      registerDriver("DBFNTX", "DBFFPT", [] { return std::make_unique<MemoArea>("DBFNTX"); });
    runtime::setErrorHandler([this](runtime::ErrorInfo& info) {
      errors.push_back(info);
      if (answer) return answer(info);
      if (info.canDefault()) return Value::logical(false);
      throw QuitRequested{};
    });
  }

  void TearDown() override {
    answer = nullptr;
    runtime::setErrorHandler([](runtime::ErrorInfo&) { return Value::logical(false); });
    try {
      workAreas().closeAll();
    } catch (...) {}
    runtime::setErrorHandler(nullptr);
    ScratchDirTest::TearDown();
  }

  // Creates `name` with the fields and keeps it open in the current area.
  static void createOpen(const std::string& name, const Structure& structure) {
    ASSERT_TRUE(DBCREATE(Value::character(name), structure, Value(), Value::logical(false), Value::character("")));
  }

  // Number of recorded errors with this subsystem/subcode.
  int count(const std::string& subSystem, int subCode) const {
    int n = 0;
    for (const auto& e : errors) n += e.subSystem == subSystem && e.subCode == subCode;
    return n;
  }

  std::vector<runtime::ErrorInfo> errors;
  // Optional answer of the handler (default: default when allowed, else quit).
  std::function<Value(runtime::ErrorInfo&)> answer;
};

}  // namespace rankfreq::table::testing
