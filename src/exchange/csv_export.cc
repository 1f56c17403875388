#include "exchange/csv_export.h"

#include <cerrno>
#include <vector>

#include "exchange/export_record.h"
#include "exchange/failure.h"
#include "runtime/value.h"
#include "table/commands.h"
#include "table/work_area.h"

namespace rankfreq::exchange {

namespace {

using runtime::Value;

bool canWrite(char type) { return type == 'C' || type == 'N' || type == 'F' || type == 'L' || type == 'D'; }

// The text of one stored field as the CSV shows it.
std::string_view fieldText(const table::Field& field, const uint8_t* record) {
  std::string_view stored(reinterpret_cast<const char*>(record) + field.offset, field.length);
  switch (field.type) {
    case 'C': {
      const size_t end = stored.find_last_not_of(' ');
      return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    case 'L':
      if (stored.empty()) return {};
      switch (stored[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y': return "T";
        case 'F':
        case 'f':
        case 'N':
        case 'n': return "F";
        default: return {};
      }
    case 'D': return trimBlanks(stored).empty() ? std::string_view() : stored;
    default:  // N, F: the stored text, asterisks included
      return trimBlanks(stored);
  }
}

class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  void write(const std::string& bytes) {
    if (ok_ && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) fail();
  }
  void finish() {
    if (ok_ && std::fflush(out_) != 0) fail();
    if (!ok_) throw Failure{"standard output", 0, systemReason(errno_)};
  }

 private:
  void fail() {
    ok_ = false;
    errno_ = errno != 0 ? errno : EIO;
  }
  std::FILE* out_;
  bool ok_ = true;
  int errno_ = 0;
};

void writeTable(const std::string& tableName, std::FILE* out) {
  if (!table::DBUSEAREA(Value::logical(true), Value::character("DBFFPT"), Value::character(tableName),
                        Value::character(""), Value::logical(true), Value::logical(true)))
    throw Failure{tableName, 0, "the table could not be opened"};
  table::WorkArea& area = *table::workAreas().current();
  const std::vector<table::Field>& fields = area.fields();
  for (const table::Field& field : fields) {
    if (!canWrite(field.type))
      throw Failure{tableName, 0,
                    "field " + field.name + " has type " + std::string(1, field.type) + ", which CSV cannot hold"};
  }

  Output output(out);
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(',');
    appendCsvField(line, fields[i].name);
  }
  line += "\r\n";
  uint32_t count = 0;
  if (!area.RecCount(count)) throw Failure{tableName, 0, "the table could not be read"};
  for (uint32_t recNo = 1; recNo <= count; ++recNo) {
    bool deleted = false;
    const uint8_t* record = nullptr;
    if (!area.GoTo(recNo) || !area.Deleted(deleted) || !area.GetRec(record))
      throw Failure{tableName, 0, "the table could not be read"};
    if (deleted) continue;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      appendCsvField(line, fieldText(fields[i], record));
    }
    line += "\r\n";
    if (line.size() >= (1 << 16)) {
      output.write(line);
      line.clear();
    }
  }
  output.write(line);
  output.finish();
  table::DBCLOSEAREA();
}

}  // namespace

void appendCsvField(std::string& line, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(value);
    return;
  }
  line.push_back('"');
  for (char c : value) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

int runCsv(const std::string& tableName, std::FILE* out, std::FILE* err) {
  startTableEngine();
  try {
    EngineErrorsAsFailures engineErrors(tableName);
    try {
      writeTable(tableName, out);
    } catch (const Failure&) {
      closeAllAfterFailure();
      throw;
    }
  } catch (const Failure& failure) {
    reportFailure(err, failure);
    return failure.exitCode;
  }
  return 0;
}

}  // namespace rankfreq::exchange
