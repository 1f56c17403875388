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
    std::string_view text;  // without trailing blanks; valid until next()
    int year = 0;           // 0: none
    int citingYear = 0;     // 0: none, or the table has no PY
  };
  // The next record that is not deleted; false at the end.
  bool next(Record& record);

  void close();

 private:
  std::string name_;
  std::unique_ptr<table::Table> table_;
  table::FieldRef cr_, rpy_, py_;
  int width_ = 0;
  uint32_t position_ = 0;
};

}  // namespace rankfreq::analysis
