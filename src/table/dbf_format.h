// DBF header and field-descriptor codec: the only place that knows the bytes
// of a table's header region. Records themselves are converted in
// table/field_value.h.
//
// Table header, 32 bytes, little-endian:
//   off size  content
//     0   1   version byte (kind of table and memo file, see classifyVersion)
//     1   1   year of last update - 1900, kept to 8 bits (2026 -> 126)
//     2   1   month 1-12
//     3   1   day 1-31
//     4   4   record count (unsigned)
//     8   2   header length: bytes before the first record
//    10   2   record length including the deletion-flag byte
//    12  16   reserved: zero on create, written back unchanged afterwards
//    28   1   table flags: bit 0 structural index (kept), bit 1 extended-layout
//             memo; other bits written as 0
//    29   1   code-page byte: zero on create, never rewritten
//    30   2   reserved: zero on create, kept
//
// Field descriptor, 32 bytes:
//   off size  content
//     0  11   name, upper-case ASCII, at most 10 significant bytes, NUL padded;
//             byte 10 is always 0
//    11   1   type letter
//    12   4   zero; extended layout: field offset inside the record
//    16   1   length (type C: low byte of the length)
//    17   1   decimals (type C: high byte of the length)
//    18   1   field flags: 0x01 hidden, 0x02 nullable, 0x04 binary
//    19   4   next automatic value ('+' and '^'; 1 when created)
//    23   1   automatic-value step ('+' and '^'; 1 when created)
//    24   8   zero; '^': the row-version counter
//
// After the descriptors: 0x0D 0x00 (terminator), the records, and one 0x1A.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/coding.h"

namespace rankfreq::table {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr uint8_t kDescriptorTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kLiveRecord = ' ';
constexpr uint8_t kDeletedRecord = '*';

// Field flags (descriptor byte 18).
constexpr uint8_t kFieldHidden = 0x01;
constexpr uint8_t kFieldNullable = 0x02;
constexpr uint8_t kFieldBinary = 0x04;

// Type codes of UTF-16 fields; read, never created.
constexpr char kTypeUnicodeChar = 0x1A;
constexpr char kTypeUnicodeVarChar = 0x1B;
constexpr char kTypeUnicodeMemo = 0x1C;

enum class TableKind { Standard, Extended };
enum class MemoKind { None, Dbt, Fpt, Smt };

// Integers in the header, descriptors and records are little-endian.
using runtime::readLe16;
using runtime::readLe32;
using runtime::readLe64;
using runtime::writeLe16;
using runtime::writeLe32;
using runtime::writeLe64;

// What a version byte says about a table.
struct VersionInfo {
  TableKind kind = TableKind::Standard;
  MemoKind memo = MemoKind::None;
  bool encrypted = false;
};
// False for a version byte no table may carry (corruption).
bool classifyVersion(uint8_t version, uint8_t tableFlags, VersionInfo& out);

// The version byte and table-flags byte written on every header write.
struct VersionState {
  TableKind kind = TableKind::Standard;
  MemoKind memo = MemoKind::None;  // kind of the memo file when hasMemo
  bool hasMemo = false;
  bool encrypted = false;
  bool hasAutoIncrement = false;
};
uint8_t computeVersionByte(const VersionState& state);
uint8_t computeTableFlags(const VersionState& state, uint8_t flagsFromFile);

// The 32 header bytes. `bytes` holds the header as last read or written, so
// the reserved areas and the code-page byte survive a rewrite.
struct TableHeader {
  std::array<uint8_t, kHeaderSize> bytes{};

  uint8_t version() const { return bytes[0]; }
  uint32_t recordCount() const { return readLe32(&bytes[4]); }
  uint16_t headerLength() const { return readLe16(&bytes[8]); }
  uint16_t recordLength() const { return readLe16(&bytes[10]); }
  uint8_t tableFlags() const { return bytes[28]; }
  uint8_t codePage() const { return bytes[29]; }
};

// Fills the fields a header write owns; everything else keeps its bytes.
void encodeHeader(TableHeader& header, uint8_t version, uint8_t tableFlags, int year, int month, int day,
                  uint32_t recordCount, uint16_t headerLength, uint16_t recordLength);

// One descriptor as stored.
struct FieldDescriptor {
  std::array<char, 11> name{};  // NUL padded
  char type = 0;
  uint32_t offset = 0;  // extended layout only
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint8_t flags = 0;
  uint32_t autoNext = 0;
  uint8_t autoStep = 0;
  uint64_t rowVersion = 0;
};
void encodeDescriptor(const FieldDescriptor& d, uint8_t* out32);
FieldDescriptor decodeDescriptor(const uint8_t* in32);

// A field of an open table as the engine uses it.
struct Field {
  std::string name;  // upper case; up to 63 characters while the area is open
  char type = 'C';   // letter as stored ('2' and '4' keep their digit)
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint8_t flags = 0;
  uint32_t offset = 0;       // byte offset inside the record (0 is the deletion flag)
  int descriptorIndex = -1;  // slot in the file, for rewriting '+' and '^' counters
};

// Name preparation shared by open, AddField and field lookup: leading spaces,
// tabs, CR and LF skipped, upper-cased, trailing spaces cut, at most `limit`.
std::string prepareFieldName(std::string_view raw, size_t limit = 63);

// Turns a stored descriptor into a field (open rules). Returns false when the
// descriptor is invalid: the open then fails with "Corruption detected".
// Sets `isNullFlags` for the hidden null-flags column, which occupies record
// bytes but is not a field; `isMemo` for memo kinds.
struct DescriptorReading {
  Field field;
  bool isNullFlags = false;
  bool isMemo = false;
};
bool fieldFromDescriptor(const FieldDescriptor& d, TableKind kind, DescriptorReading& out);

// The field-type rules of table creation, one row per letter a structure
// may name, applied in two steps: `fromRow` when CreateFields builds a field
// from a structure row, `forCreate` when descriptorForCreate makes the
// stored descriptor (the new table's memo kind known then). Both normalise
// length and decimals and answer false for a field that cannot be made.
// The steps differ on purpose only where `difference` says so; elsewhere
// they are one rule applied twice.
struct FieldTypeRule {
  char letter;
  bool (*fromRow)(Field& field);
  bool (*forCreate)(Field& field, MemoKind memoKind);
  const char* difference;  // nullptr: the two steps apply the same rule
};
// The rule of a type letter (as stored or as a row names it, upper case);
// nullptr for a letter no field can have.
const FieldTypeRule* fieldTypeRule(char letter);
std::span<const FieldTypeRule> fieldTypeRules();

// Normalises a field for creation (its rule's forCreate) and builds its
// descriptor. Returns false for a type letter that cannot be created.
bool descriptorForCreate(Field& field, MemoKind memoKind, FieldDescriptor& out);

// Julian day numbers for calendar dates (0 means the empty date).
int32_t julianDay(int year, int month, int day);
void civilFromJulian(int32_t jd, int& year, int& month, int& day);

// Today's local date, for header writes.
void localToday(int& year, int& month, int& day);

}  // namespace rankfreq::table
