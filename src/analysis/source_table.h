// What both analyses read from a table of cited references: one pass over
// the records in table order, with the reference text, its year and the
// citing year judged by the rules the analyses share.
//
// A year is a whole number from 1 to 9999 judged by the stored value (1990.0
// is 1990); anything else (blank, 0, negative, 10000, 1990.5) is no year,
// reported as 0. Deleted records are skipped before anything is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/reference_text.h"
#include "table/dbf_format.h"
#include "table/table.h"

namespace rankfreq::analysis {

// The year a stored number stands for, 0 when it is none.
int yearOf(double value);

// The year the stored bytes of an N (or, with `floating`, F) field stand
// for, 0 when none: yearOf() of the number the engine reads from them, with
// the common forms ("1990", " 1990", "1990.0", blanks) read straight from
// the bytes.
int storedYear(std::string_view stored, bool floating);

class SourceTable {
 public:
  // Opens `name` shared and read-only and resolves CR and RPY (and PY when
  // `needCitingYear`). Throws cli::Failure naming the table and the
  // missing or mistyped field. Without `needCitingYear` PY is still used
  // when the table has it.
  SourceTable(const std::string& name, bool needCitingYear);
  ~SourceTable();

  const std::string& name() const { return name_; }
  bool hasCitingYear() const { return py_.width != 0; }
  int textWidth() const { return width_; }  // width of CR
  uint32_t recordCount() const;

  struct Record {
    uint32_t number = 0;
    std::string_view text;  // without trailing blanks; valid during the visit
    int year = 0;           // 0: none
    int citingYear = 0;     // 0: none, or the table has no PY
  };
  // Calls `visit` on every record that is not deleted, in table order.
  // Throws cli::Failure when the table cannot be read. The records are
  // read from the stored bytes a piece of the file at a time; `visit` is
  // called directly, not through a function object per record.
  template <typename Visit>
  void scan(Visit&& visit) {
    Record record;
    const bool ok = table_->forEachBlock([&](const uint8_t* records, uint32_t count, uint32_t first) {
      const char* at = reinterpret_cast<const char*>(records);
      for (uint32_t i = 0; i < count; ++i, at += recordLength_) {
        if (uint8_t(at[0]) == table::kDeletedRecord) continue;
        record.number = first + i;
        record.text = trimTrailingBlanks({at + cr_.at, cr_.width});
        record.year = storedYear({at + rpy_.at, rpy_.width}, rpy_.floating);
        record.citingYear = py_.width != 0 ? storedYear({at + py_.at, py_.width}, py_.floating) : 0;
        visit(record);
      }
      return true;
    });
    if (!ok) readFailed();
  }

  void close();

 private:
  // Where a field's bytes are in a stored record; width 0: no such field.
  struct Place {
    size_t at = 0;
    size_t width = 0;
    bool floating = false;  // an F field
  };
  static Place placeOf(table::FieldRef field);
  [[noreturn]] void readFailed() const;

  std::string name_;
  std::unique_ptr<table::Table> table_;
  Place cr_, rpy_, py_;
  size_t recordLength_ = 0;
  int width_ = 0;
};

}  // namespace rankfreq::analysis
