// What the export parsers hand on: one citing record at a time, with its
// identifier, its DOI, its year and its cited references already in their
// stored form (trimmed, CR/LF/tab as spaces, publication year read); the works
// the open sources describe (each a possible target of a cited identifier);
// and the faults they stop at.
//
// Lookup keys, one string each, compared byte for byte:
//   OpenAlex work   W2016336925               (the id without its URL prefix)
//   Lens record     lens:000-803-293-781-030
//   DOI             doi:10.1098/rstb.1990.0100 (doiKey: prefix dropped, a-z
//                                               lower-cased)
// A reference given as an identifier carries its key and the text it is
// written with when no work answers the key.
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
  NotValidJson,
  WorkWithoutId,
  DamagedGzip,
  NoCitedReferencesColumn,
  RecordTooLong,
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

// The longest record, CSV row or JSON value an import reads; a longer one is
// Fault::RecordTooLong, so hostile input cannot grow memory without end.
constexpr size_t kMaxRecordBytes = size_t{64} << 20;

// A DOI as written: one leading https://doi.org/, http://doi.org/,
// https://dx.doi.org/, http://dx.doi.org/ or doi: (any case) dropped, blanks
// trimmed at both ends, case as given. A view into `raw`.
std::string_view doiText(std::string_view raw);
// The lookup key of a DOI: "doi:" + doiText with a-z lower-cased; "" for an
// empty DOI (which matches nothing).
std::string doiKey(std::string_view raw);

class CitingRecord {
 public:
  struct Reference {
    uint32_t offset;
    uint32_t length;
    int year;  // kNoYear when none
    uint32_t keyOffset = 0;
    uint32_t keyLength = 0;  // 0: an ordinary reference, nothing to look up
    bool bare = false;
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
  void setYearValue(int year) { year_ = year; }
  // The record's own DOI (doiText of `raw`), for the one-paper-one-record
  // rule; empty when it has none.
  void setDoi(std::string_view raw);
  // A reference to resolve by `key` (a lookup key, above). When no work
  // answers the key it is written as `fallbackText` (already in its stored
  // form) with `fallbackYear`: its own text when the source gives one, else
  // the bare identifier (`W...`, `LENS ...`, `DOI ...`, no year), and then
  // `fallbackIsBareIdentifier` is true. An empty key makes it an ordinary
  // reference.
  void addIdentifiedReference(std::string_view key, std::string_view fallbackText, int fallbackYear,
                              bool fallbackIsBareIdentifier);
  // A reference with nothing usable in it, not added: counted only.
  void countLeftOut() { ++leftOut_; }

  long line() const { return line_; }
  std::string_view identifier() const { return identifier_; }
  long identifierLine() const { return identifierLine_; }
  int year() const { return year_; }
  size_t referenceCount() const { return references_.size(); }
  std::string_view referenceText(size_t i) const {
    return std::string_view(text_).substr(references_[i].offset, references_[i].length);
  }
  int referenceYear(size_t i) const { return references_[i].year; }
  // The lookup key of reference i, "" for an ordinary reference.
  std::string_view referenceKey(size_t i) const {
    return std::string_view(text_).substr(references_[i].keyOffset, references_[i].keyLength);
  }
  bool referenceIsBare(size_t i) const { return references_[i].bare; }
  // Bytes the references take, for the record limit.
  size_t textBytes() const { return text_.size(); }
  std::string_view doi() const { return doi_; }
  uint32_t leftOut() const { return leftOut_; }

 private:
  long line_ = 0;
  std::string identifier_;
  long identifierLine_ = 0;
  int year_ = kNoYear;
  std::string doi_;
  uint32_t leftOut_ = 0;
  std::string text_;  // the references' bytes, one after the other
  std::vector<Reference> references_;
};

// A work of an open source (OpenAlex, Crossref, Lens, Dimensions): what a
// cited identifier can resolve to. `text` and `year` are the reference text
// and year built from the work by its source's rule; the views hold until the
// call returns. A key is "" when the work has none of that kind (a Crossref or
// Dimensions work has no idKey).
struct Work {
  std::string_view idKey;
  std::string_view doiKey;
  std::string_view text;
  int year;
  long line;  // where the work starts in its file
};

// Receives each finished record, in the order of the export. For a citing
// record of an open source, work() comes first, then record(); in lookup mode
// the readers call work() only.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(const CitingRecord& record) = 0;
  virtual void work(const Work& work) { (void)work; }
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
