// The typed entry point for programs built on the table engine (crtool and
// its analysis commands): open or create a table, resolve a field by name
// once, then read and write through the resolved field without looking the
// name up again and without allocating.
//
// A Table owns one work area of the engine's list for its lifetime (no
// alias, so it never collides with another open table); destroying it
// closes the area. Failures are raised through the engine's hand-over where
// they happen, as everywhere in the engine; an operation that failed answers
// false (or nullptr), and the raised error is what the caller reports.
//
// Reads see the current record's stored bytes: text() cuts trailing blanks,
// number() parses N/F text as the engine does (all blanks read as 0).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "table/dbf_format.h"

namespace rankfreq::table {

class DbfArea;

// One field of a table to create: name, type letter, length, decimals, with
// the same normalisation as a structure row (e.g. a date is 8 bytes).
struct FieldSpec {
  std::string name;
  char type = 'C';
  uint16_t length = 0;
  uint16_t decimals = 0;
};

// A field resolved by name. Empty (false) when the table has no such field.
// Valid as long as the table it came from is open.
class FieldRef {
 public:
  FieldRef() = default;
  explicit operator bool() const { return field_ != nullptr; }
  const Field& field() const { return *field_; }
  uint16_t position() const { return position_; }  // 1-based

 private:
  friend class Table;
  FieldRef(const Field* field, uint16_t position) : field_(field), position_(position) {}
  const Field* field_ = nullptr;
  uint16_t position_ = 0;
};

class Table {
 public:
  enum class Access {
    ReadShared,      // read-only, other readers welcome
    ReadExclusive,   // read-only, nobody else: the table stays as it is
                     // over several passes, and reads are cached
    WriteExclusive,  // read and write, nobody else
  };

  // Opens a table (a name without extension means NAME.dbf); nullptr after
  // the error was raised.
  static std::unique_ptr<Table> open(const std::string& fileName, Access access = Access::ReadShared);
  // Creates a new table (replacing a file of that name) in exclusive use;
  // nullptr after the error was raised.
  static std::unique_ptr<Table> create(const std::string& fileName, const std::vector<FieldSpec>& fields);

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& fileName() const;  // as resolved
  const std::vector<Field>& fields() const;
  FieldRef field(std::string_view name) const;
  uint32_t recordCount() const;

  // ---- reading: stand on a record, then read its fields -----------------
  bool goTo(uint32_t recordNumber);
  uint32_t recordNumber() const;
  bool deleted() const;
  // The stored bytes of the field in the current record.
  std::string_view bytes(FieldRef field) const;
  // A character field's bytes without trailing blanks.
  std::string_view text(FieldRef field) const;
  // An N or F field's value (blank: 0).
  double number(FieldRef field) const;
  // Stands on every record in turn, from the first to the last, and calls
  // `visit` on each (deleted ones included); the current record is readable
  // inside as after goTo(). The file is read in 64 KiB pieces, one system
  // call for many records, where goTo() on a shared table reads each record
  // by itself. Ends early when `visit` answers false (then false); false
  // after a raised read error. Afterwards the table stands past the last
  // record.
  bool forEachRecord(const std::function<bool()>& visit);
  // The same pass for callers that read the stored bytes themselves, a
  // piece of the file at a time: visit(records, count, first) gets `count`
  // records of recordLength() bytes back to back (deletion flag first, then
  // the fields at their offsets), the first of them record number `first`;
  // the bytes are valid during the call only, and no record is current in
  // it. One call per piece instead of one per record.
  bool forEachBlock(const std::function<bool(const uint8_t* records, uint32_t count, uint32_t first)>& visit);
  // The current record as stored: the deletion flag, then every field's
  // bytes at its offset (recordLength() bytes; empty when not on a record).
  std::string_view record() const;
  uint16_t recordLength() const;

  // ---- writing -----------------------------------------------------------
  // Appends a blank record and stands on it.
  bool append();
  bool putText(FieldRef field, std::string_view text);
  bool putNumber(FieldRef field, double value);
  bool putInteger(FieldRef field, int64_t value);
  // Replaces the whole current record, deletion flag included, with
  // recordLength() stored bytes (a copy between tables of one layout);
  // false, with nothing raised, for bytes of another length.
  bool putRecord(std::string_view bytes);
  // Sets or clears the deletion flag of the current record.
  bool setDeleted(bool deleted);
  // A hint for a table written once, front to back, that may grow to many
  // gigabytes: appended records go to disk as it grows and, past its first
  // GiB, leave the page cache (see DbfArea::writeBehind). No byte changes.
  void writeBehind();
  // Every write on the disk (flushed and synced): after this a rename may put
  // the file in place. False after a raised error, or when the sync failed
  // (nothing raised; errno tells why).
  bool commit();
  // Closes the table; false after a raised error (the area is gone either way).
  bool close();

 private:
  Table(uint16_t areaNumber, DbfArea* area);
  bool put(FieldRef field);

  uint16_t areaNumber_ = 0;
  DbfArea* area_ = nullptr;  // owned by the work-area list; null once closed
  const uint8_t* record_ = nullptr;
  runtime::Value scratch_;  // reused by every write: no allocation per value
};

}  // namespace rankfreq::table
