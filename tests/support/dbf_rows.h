// Small DBF tables written and read byte by byte, independently of the table
// engine, so a test compares the engine's files with its own reading of them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A DBF field and a whole table, written the way the format lays them out:
// character fields left-aligned, the others right-aligned, blank padded.
struct DbfField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};
std::string dbfBytes(const std::vector<DbfField>& fields, const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& deleted = {});

// The seven-reference sample's citations (CR, RPY), three references in all.
const std::vector<std::vector<std::string>>& sevenReferenceRows();

// One stored record: its deletion flag and the stored bytes of each field.
struct DbfRecord {
  bool deleted = false;
  std::vector<std::string> fields;
};
// The records the header counts, cut at the descriptors' lengths; a record
// that the file holds only in part is left out. Empty on a file shorter than
// a header.
std::vector<DbfRecord> dbfRecords(const std::string& bytes);
// The same rows as field texts, without the deletion flag.
std::vector<std::vector<std::string>> dbfRows(const std::string& bytes);

}  // namespace testsupport
