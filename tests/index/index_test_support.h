// Shared fixture of the index engine tests: a scratch directory as the
// current directory, default settings, the table drivers and DBFNTX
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
#include <memory>
#include <string>
#include <vector>

#include "index/ntx_area.h"
#include "index/ntx_commands.h"
#include "runtime/error.h"
#include "runtime/settings.h"
#include "table/commands.h"
#include "table/work_area.h"
#include "support/scratch_test.h"

namespace rankfreq::index::testing {

using runtime::Value;

// Thrown by the recording handler for an error that allows neither retry
// nor default: stands for the user choosing "Quit".
struct QuitRequested {};

// Points TMPDIR at a fresh directory for the fixture's lifetime, so a test
// can see every temporary file the code under test leaves behind.
class PrivateTempDir {
 public:
  explicit PrivateTempDir(const std::string& name) {
    std::filesystem::create_directory(name);
    path_ = std::filesystem::absolute(name).string();
    const char* old = getenv("TMPDIR");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTempDir() {
    if (hadOld_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  const std::string& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};

class IndexTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    runtime::settings().reset();
    table::registerTableDrivers();
    registerNtxDriver();
    runtime::setErrorHandler([this](runtime::ErrorInfo& info) {
      errors.push_back(info);
      if (info.canDefault()) return Value::logical(false);
      throw QuitRequested{};
    });
  }

  void TearDown() override {
    runtime::setErrorHandler([](runtime::ErrorInfo&) { return Value::logical(false); });
    try {
      table::workAreas().closeAll();
    } catch (...) {}
    runtime::setErrorHandler(nullptr);
    ScratchDirTest::TearDown();
  }

  // Creates `name` with one numeric field RPY N 5 (or the given structure)
  // and opens it in area 1.
  void createTable(const std::string& name, const table::Structure& structure) {
    ASSERT_TRUE(table::DBCREATE(Value::character(name), structure));
    table::DBSELECTAREA(Value::integer(1));
    ASSERT_TRUE(table::DBUSEAREA(Value::logical(false), Value(), Value::character(name)));
  }

  static table::StructureRow field(const char* name, const char* type, int length, int decimals = 0) {
    return {Value::character(name), Value::character(type), Value::integer(length), Value::integer(decimals)};
  }

  void appendValues(const char* fieldName, const std::vector<Value>& values) {
    for (const Value& v : values) {
      ASSERT_TRUE(table::DBAPPEND());
      ASSERT_TRUE(table::FIELDPUT(fieldName, v));
    }
    table::DBCOMMIT();
  }

  // A block reading one field of the current area (as the program's key
  // blocks do), with its text.
  static runtime::Block fieldBlock(const std::string& fieldName, std::string text,
                                   std::function<Value(Value)> transform = nullptr) {
    runtime::Block b;
    b.text = std::move(text);
    b.procedure = "TEST";
    b.fn = [fieldName, transform]() {
      Value v = table::FIELDGET(fieldName);
      return transform ? transform(v) : v;
    };
    return b;
  }

  NtxArea* ntxArea() { return dynamic_cast<NtxArea*>(table::workAreas().current()); }

  static std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Record numbers visited from DBGOTOP to EOF.
  static std::vector<int64_t> walkForward() {
    std::vector<int64_t> out;
    table::DBGOTOP();
    while (!table::EOF_()) {
      out.push_back(table::RECNO());
      table::DBSKIP();
    }
    return out;
  }

  std::vector<runtime::ErrorInfo> errors;
};

// An index test whose TMPDIR is a private directory, so it can check that
// creation leaves no temporary file behind.
class IndexTestWithPrivateTemp : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    temp_ = std::make_unique<PrivateTempDir>("tmp");
    tempDir_ = temp_->path();
  }
  void TearDown() override {
    temp_.reset();
    IndexTest::TearDown();
  }
  bool tempDirEmpty() const { return std::filesystem::is_empty(tempDir_); }

  std::unique_ptr<PrivateTempDir> temp_;
  std::string tempDir_;
};

}  // namespace rankfreq::index::testing
