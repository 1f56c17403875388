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

#include "table/table.h"

namespace rankfreq::analysis {

// The year a stored number stands for, 0 when it is none.
int yearOf(double value);

// `bytes` without its trailing blanks, eight bytes at a time.
std::string_view trimTrailingBlanks(std::string_view bytes);

// Appends the grouping form of a reference text: a-z mapped to A-Z, no
// other byte changed (the text is already without trailing blanks).
void appendUpper(std::string& out, std::string_view text);

class SourceTable {
 public:
  // Opens `name` shared and read-only and resolves CR and RPY (and PY when
  // `needCitingYear`). Throws exchange::Failure naming the table and the
  // missing or mistyped field. Without `needCitingYear` PY is still used
  // when the table has it.
  SourceTable(const std::string& name, bool needCitingYear);
  ~SourceTable();

  const std::string& name() const { return name_; }
  bool hasCitingYear() const { return bool(py_); }
  int textWidth() const { return width_; }  // width of CR
  uint32_t recordCount() const;

  struct Record {
    uint32_t number = 0;
    std::string_view text;  // without trailing blanks; valid during the visit
    int year = 0;           // 0: none
    int citingYear = 0;     // 0: none, or the table has no PY
  };
  // Calls `visit` on every record that is not deleted, in table order.
  // Throws exchange::Failure when the table cannot be read.
  template <typename Visit>
  void scan(Visit&& visit) {
    Record record;
    const bool ok = table_->forEachRecord([&] {
      if (table_->deleted()) return true;
      record.number = table_->recordNumber();
      record.text = trimTrailingBlanks(table_->bytes(cr_));
      record.year = storedYear(rpy_);
      record.citingYear = py_ ? storedYear(py_) : 0;
      visit(record);
      return true;
    });
    if (!ok) readFailed();
  }

  void close();

 private:
  [[noreturn]] void readFailed() const;
  // yearOf(number(field)), reading the common forms ("1990", " 1990",
  // "1990.0", blanks) straight from the bytes.
  int storedYear(table::FieldRef field) const;

  std::string name_;
  std::unique_ptr<table::Table> table_;
  table::FieldRef cr_, rpy_, py_;
  int width_ = 0;
};

}  // namespace rankfreq::analysis
