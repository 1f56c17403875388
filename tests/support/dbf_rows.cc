/*
 * Builds DBF tables as byte strings and takes such strings apart again. The writer lays out a
 * 32-byte header, one 32-byte descriptor per field, a terminator and fixed-length records. The
 * reader goes by the lengths and counts stored in the bytes, so it also works on tables made
 * elsewhere. Both share the little-endian helpers below.
 */
#include "support/dbf_rows.h"

#include <cstdint>

#include "support/le_bytes.h"

namespace testsupport {

namespace {

// DBF integers are stored least-significant byte first.
void putLe(std::string& out, uint32_t v, int bytes) { out += leBytes(v, bytes); }

uint32_t getLe(const std::string& in, size_t at, int bytes) { return static_cast<uint32_t>(leValue(in, at, bytes)); }

}  // namespace

const std::vector<std::vector<std::string>>& sevenReferenceRows() {
  // Built once and kept for the life of the program, so the returned reference stays valid.
  static const std::vector<std::vector<std::string>> rows = {
      {"Smith J, 1990, Nature", "1990"}, {"SMITH J, 1990, NATURE", "1990"}, {"Jones A, 1985, Science", "1985"},
      {"smith j, 1990, nature", "1991"}, {"Brown K, 1970, Cell", "1970"},   {"Jones A, 1985, Science", "1985"},
      {"Adams P, 1990, Lancet", "1990"}};
  return rows;
}

std::string dbfBytes(const std::vector<DbfField>& fields, const std::vector<std::vector<std::string>>& rows,
                     const std::vector<bool>& deleted) {
  // Starts at 1 for the deletion flag that precedes the fields in each record.
  int recordLength = 1;
  for (const DbfField& f : fields) recordLength += f.length;
  // The last 2 bytes are the 0x0D terminator and the zero after it. Two fields give 32 + 64 + 2 =
  // 98, the offset of the first record.
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 2;
  std::string out;
  out += static_cast<char>(0x03);
  out += static_cast<char>(126);
  out += static_cast<char>(1);
  out += static_cast<char>(1);
  putLe(out, static_cast<uint32_t>(rows.size()), 4);
  putLe(out, static_cast<uint32_t>(headerLength), 2);
  putLe(out, static_cast<uint32_t>(recordLength), 2);
  out.append(20, '\0');
  for (const DbfField& f : fields) {
    // At most ten characters are kept, so the 11-byte name slot ends in at least one zero.
    std::string name = f.name.substr(0, 10);
    name.resize(11, '\0');
    out += name;
    out += f.type;
    out.append(4, '\0');
    // A character field's length takes both bytes (up to 65535).
    if (f.type == 'C') putLe(out, static_cast<uint32_t>(f.length), 2);
    else out += {static_cast<char>(f.length), static_cast<char>(f.decimals)};
    out.append(14, '\0');
  }
  out += '\x0D';
  out += '\0';
  for (size_t r = 0; r < rows.size(); ++r) {
    // A `deleted` list shorter than the rows leaves the remaining rows undeleted.
    out += (r < deleted.size() && deleted[r]) ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string text = i < rows[r].size() ? rows[r][i] : "";
      const size_t len = static_cast<size_t>(fields[i].length);
      // Text longer than its field is cut, which also keeps the padding length below from going
      // negative.
      text = text.substr(0, len);
      if (fields[i].type == 'C') out += text + std::string(len - text.size(), ' ');
      else out += std::string(len - text.size(), ' ') + text;
    }
  }
  out += '\x1A';
  return out;
}

std::vector<DbfRecord> dbfRecords(const std::string& bytes) {
  std::vector<DbfRecord> records;
  if (bytes.size() < 32) return records;
  const uint32_t count = getLe(bytes, 4, 4);
  const uint32_t headerLength = getLe(bytes, 8, 2);
  const uint32_t recordLength = getLe(bytes, 10, 2);
  std::vector<size_t> lengths;
  // The walk over the descriptors ends at the terminator, the stated header length or the end of
  // the bytes, whichever comes first.
  for (size_t at = 32; at + 32 <= headerLength && at + 32 <= bytes.size() && bytes[at] != '\x0D'; at += 32) {
    const size_t len = static_cast<unsigned char>(bytes[at + 16]);
    // For a character field the second byte is the high half of the length: bytes 44 and 1 give 44
    // + 256 = 300. For other types it holds the decimals and is left out.
    lengths.push_back(bytes[at + 11] == 'C' ? len + 256 * static_cast<unsigned char>(bytes[at + 17]) : len);
  }
  for (uint32_t r = 0; r < count; ++r) {
    const size_t start = headerLength + static_cast<size_t>(r) * recordLength;
    if (start + recordLength > bytes.size()) break;
    DbfRecord record;
    record.deleted = bytes[start] == '*';
    size_t at = start + 1;
    for (size_t len : lengths) {
      // Descriptors that claim more than the record holds read as short fields.
      record.fields.push_back(at < bytes.size() ? bytes.substr(at, len) : std::string());
      at += len;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::vector<std::string>> dbfRows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  for (DbfRecord& r : dbfRecords(bytes)) rows.push_back(std::move(r.fields));
  return rows;
}

}  // namespace testsupport
