// Runs the ranking pipeline in a scratch directory on input tables written
// byte by byte by the test, and reads the result files back as bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "index/ntx_area.h"
#include "report/pipeline.h"
#include "report/report_variables.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "table/work_area.h"
#include "support/dbf_rows.h"
#include "support/le_bytes.h"
#include "support/scratch_test.h"
#include "year_sum_rescan.h"

namespace rankfreq::report::testing {

using runtime::Value;

// One field of an input table and one record: the stored bytes of each field.
struct InputField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};
struct InputRecord {
  std::vector<std::string> values;  // stored bytes; shorter texts are padded with blanks
  bool deleted = false;
};

// Stored form of a numeric field: right-aligned in `width` characters.
inline std::string numberField(double v, int width, int decimals = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}
// Little-endian bytes of an integer or double field.
inline std::string binaryField(int64_t v, int length) { return testsupport::leBytes(static_cast<uint64_t>(v), length); }
inline std::string doubleField(double v) { return testsupport::leDoubleBytes(v); }

using testsupport::readFile;

// The rows of a result table: CR with its trailing blanks cut, then the other
// fields as stored but without their leading blanks, separated by "|".
inline std::vector<std::string> resultRows(const std::string& path) {
  std::vector<std::string> rows;
  for (const testsupport::DbfRecord& record : testsupport::dbfRecords(readFile(path))) {
    std::string row;
    for (size_t i = 0; i < record.fields.size(); ++i) {
      std::string field = record.fields[i];
      if (i == 0) field.erase(field.find_last_not_of(' ') + 1);
      else field.erase(0, field.find_first_not_of(' '));
      row += (i == 0 ? "" : "|") + field;
    }
    rows.push_back(row + (record.deleted ? "|deleted" : ""));
  }
  return rows;
}

class PipelineRun : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    table::registerTableDrivers();
    index::registerNtxDriver();
    // "Quit" for every error unless the test says otherwise: the report that
    // "Quit" writes is kept, then the run ends as the program's would.
    answer = [](const runtime::ErrorInfo&) { return false; };
    runtime::setErrorHandler([this](runtime::ErrorInfo& e) -> Value {
      reports.push_back(runtime::quitReport(e));
      if (e.genCode == runtime::GenericCode::ZeroDivisor && e.canSubstitute()) return Value::integer(0);
      if (answer(e)) return Value::logical(false);  // "Default"
      throw runtime::ProgramExit(true);
    });
  }
  void TearDown() override {
    table::workAreas().closeAll();
    reportVariables().clear();
    runtime::setErrorHandler({});
    ScratchDirTest::TearDown();
  }

  // Writes a DBF table with the given fields and records.
  static void writeTable(const std::string& path, const std::vector<InputField>& fields,
                         const std::vector<InputRecord>& records) {
    size_t headerLength = 32 + 32 * fields.size() + 2, recordLength = 1;
    for (const InputField& f : fields) recordLength += static_cast<size_t>(f.length);
    std::string out(headerLength, '\0');
    out[0] = 0x03, out[1] = 126, out[2] = 1, out[3] = 1;
    auto put = [&](size_t at, uint32_t v, int n) {
      out.replace(at, static_cast<size_t>(n), testsupport::leBytes(v, n));
    };
    put(4, static_cast<uint32_t>(records.size()), 4);
    put(8, static_cast<uint32_t>(headerLength), 2);
    put(10, static_cast<uint32_t>(recordLength), 2);
    for (size_t i = 0; i < fields.size(); ++i) {
      size_t d = 32 + 32 * i;
      std::memcpy(&out[d], fields[i].name.data(), fields[i].name.size());
      out[d + 11] = fields[i].type;
      if (fields[i].type == 'C') put(d + 16, static_cast<uint32_t>(fields[i].length), 2);
      else out[d + 16] = static_cast<char>(fields[i].length), out[d + 17] = static_cast<char>(fields[i].decimals);
    }
    out[headerLength - 2] = 0x0D;
    for (const InputRecord& r : records) {
      out += r.deleted ? '*' : ' ';
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string v = i < r.values.size() ? r.values[i] : std::string();
        v.resize(static_cast<size_t>(fields[i].length), fields[i].type == 'C' || fields[i].type == 'N' ? ' ' : '\0');
        out += v;
      }
    }
    out += '\x1A';
    std::ofstream(path, std::ios::binary) << out;
  }

  // cr.dbf with CR C `width` and RPY N 4, from (text, year) pairs; a year
  // below -999 writes a blank RPY.
  static void writeInput(const std::vector<std::pair<std::string, int>>& refs, int width = 40) {
    std::vector<InputRecord> records;
    for (const auto& [text, year] : refs)
      records.push_back({{text, year < -999 ? std::string() : numberField(year, 4)}});
    writeTable("cr.dbf", {{"CR", 'C', width}, {"RPY", 'N', 4}}, records);
  }

  // Runs the pipeline; false when it ended through "Quit".
  bool run(int byear, int eyear, PerYearSums perYear = PerYearSums::OnePass) {
    return run(Value::integer(byear), Value::integer(eyear), perYear);
  }
  bool run(const Value& byear, const Value& eyear, PerYearSums perYear = PerYearSums::OnePass) {
    try {
      runPipeline(byear, eyear, yearSumFor(perYear));
      return true;
    } catch (const runtime::ProgramExit&) {
      return false;
    }
  }

  std::function<bool(const runtime::ErrorInfo&)> answer;  // true: answer "Default"
  std::vector<std::string> reports;                       // what "Quit" would write, per error
};

}  // namespace rankfreq::report::testing
