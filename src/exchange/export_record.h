// What the export parsers hand on: one citing record at a time, with its
// identifier, its year and its cited references already in their stored form
// (trimmed, CR/LF/tab as spaces, publication year read), and the faults they
// stop at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::exchange {

// The faults an export can have. The texts are the ones users see (docs/import.md).
enum class Fault {
  NotAnExport,
  RecordCutShort,
  FieldOutsideRecord,
  NeitherTagNorContinuation,
  NoCrColumn,
  NoReferencesColumn,
  QuoteLeftOpen,
  IdentifierTooLong,
};
std::string_view faultText(Fault fault);

// Thrown by a parser at the first fault; `line` is 0 when no line applies.
struct InputError {
  Fault fault;
  long line = 0;
};

// Where the references' own publication year is read from: the second
// comma-separated element ("AUTHOR, YEAR, SOURCE"), the first "(YYYY)"
// ("Authors, Title (YEAR) Source"), or, for a text of either spelling, the
// first "(YYYY)", else the first element when it is a year (a reference
// without author), else the second. The one rule for every reader of a
// reference's year.
enum class YearRule { SecondElement, YearInParentheses, EitherSpelling };

// Year value of an empty year (a blank numeric field).
constexpr int kNoYear = -1;

class CitingRecord {
 public:
  struct Reference {
    uint32_t offset;
    uint32_t length;
    int year;  // kNoYear when none
  };

  // Starts a new record at `line` (the line where it begins).
  void reset(long line);
  // Adds one reference from its raw piece of text: blanks (spaces, tabs)
  // and line breaks removed at both ends, each CR, LF or tab inside as one
  // space; an empty piece is skipped.
  void addReference(std::string_view piece, YearRule rule);
  // Adds every "; "-separated piece of a cell.
  void addReferenceList(std::string_view cell, YearRule rule);
  // Identifier and citing year as found (trimmed here).
  void setIdentifier(std::string_view raw, long line);
  void setYear(std::string_view raw);

  long line() const { return line_; }
  std::string_view identifier() const { return identifier_; }
  long identifierLine() const { return identifierLine_; }
  int year() const { return year_; }
  size_t referenceCount() const { return references_.size(); }
  std::string_view referenceText(size_t i) const {
    return std::string_view(text_).substr(references_[i].offset, references_[i].length);
  }
  int referenceYear(size_t i) const { return references_[i].year; }

 private:
  long line_ = 0;
  std::string identifier_;
  long identifierLine_ = 0;
  int year_ = kNoYear;
  std::string text_;  // the references' bytes, one after the other
  std::vector<Reference> references_;
};

// Receives each finished record, in the order of the export.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(const CitingRecord& record) = 0;
};

// Text helpers shared by the parsers and the table writer.
bool isBlank(char c);  // space or tab
std::string_view trimBlanks(std::string_view text);
// The publication year of a reference by the given rule, or kNoYear.
int referenceYear(std::string_view reference, YearRule rule);
// The year held by a trimmed text of exactly four ASCII digits, or kNoYear.
int fourDigitYear(std::string_view text);
// The longest prefix of `text` of at most `width` bytes that ends on a
// whole UTF-8 character (a byte that starts no valid sequence counts as one
// character of its own).
size_t utf8CutLength(std::string_view text, size_t width);

}  // namespace rankfreq::exchange
