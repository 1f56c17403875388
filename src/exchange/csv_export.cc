/*
 * Turns the records of one table into CSV text on a stream. exportCsv starts the engine and sets
 * up the error handling, then writeTable checks the fields, writes the header and walks the
 * records. Each value passes through fieldText, which picks its text by field type, and
 * appendCsvField, which quotes it where needed.
 */
#include "exchange/csv_export.h"

#include <cerrno>
#include <vector>

#include "cli/failure.h"
#include "cli/standard_output.h"
#include "exchange/export_record.h"
#include "table/table.h"

namespace rankfreq::exchange {

namespace {

// Has to agree with the switch in fieldText: a type let through here without a case there would be
// treated as a number.
bool canWrite(char type) { return type == 'C' || type == 'N' || type == 'F' || type == 'L' || type == 'D'; }

// The text of one stored field as the CSV shows it.
std::string_view fieldText(const table::Table& in, table::FieldRef field) {
  const std::string_view stored = in.bytes(field);
  switch (field.field().type) {
    case 'C': return in.text(field);
    case 'L':
      // Only the first byte decides; one that is none of the eight letters, such as a blank or a
      // question mark, gives an empty value.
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

void writeTable(const std::string& tableName, std::FILE* out) {
  const std::unique_ptr<table::Table> in = table::Table::open(tableName);
  if (!in) throw cli::Failure{tableName, 0, "the table could not be opened"};
  std::vector<table::FieldRef> fields;
  // The types are checked before any output exists, so a table with an unsupported field fails
  // without leaving half a CSV.
  for (const table::Field& field : in->fields()) {
    if (!canWrite(field.type))
      throw cli::Failure{tableName, 0,
                         "field " + field.name + " has type " + std::string(1, field.type) + ", which CSV cannot hold"};
    fields.push_back(in->field(field.name));
  }

  cli::StandardOutput output(out);
  // Collects many rows, not one: it is written out once it holds 65536 bytes or more.
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(',');
    appendCsvField(line, fields[i].field().name);
  }
  line += "\r\n";
  // Taken once, so the loop has a fixed end. Record numbers start at 1.
  const uint32_t count = in->recordCount();
  for (uint32_t recNo = 1; recNo <= count; ++recNo) {
    if (!in->goTo(recNo)) throw cli::Failure{tableName, 0, "the table could not be read"};
    if (in->deleted()) continue;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      appendCsvField(line, fieldText(*in, fields[i]));
    }
    line += "\r\n";
    if (line.size() >= (1 << 16)) {
      output.write(line);
      line.clear();
    }
  }
  // The rows still in the buffer; for a table without records this is the header alone.
  output.write(line);
  output.finish();
  in->close();
}

}  // namespace

// Appends without clearing, so the caller places the commas. The value say "hi" becomes "say
// ""hi""".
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

void exportCsv(const std::string& tableName, std::FILE* out) {
  cli::startTableEngine();
  cli::EngineErrorsAsFailures engineErrors(tableName);
  try {
    writeTable(tableName, out);
  } catch (const cli::Failure&) {
    // Tables left open by the throw are closed before the failure travels on.
    cli::closeAllAfterFailure();
    throw;
  }
}

}  // namespace rankfreq::exchange
