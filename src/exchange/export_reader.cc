/*
 * Recognises the format of an export by its first line that is not blank and turns the content
 * into records for a RecordSink. readExport detects the format and readExportAs is told it; both
 * go through readFormat, which picks the parser. Plain text is read tag by tag, while
 * tab-delimited and CSV lines become rows of cells that are matched to fields by the header. For
 * CSV the final choice of reader falls only when the first row is complete. The parsers here
 * refill a single record, so a sink sees each one only until the next begins.
 */
#include "exchange/export_reader.h"

#include <memory>
#include <string>
#include <vector>

#include "exchange/csv_row.h"
#include "exchange/sources/csv_sources.h"
#include "exchange/sources/json_reader.h"

namespace rankfreq::exchange {

namespace {

bool isTagCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool startsWithThreeSpaces(std::string_view line) { return line.size() >= 3 && line.substr(0, 3) == "   "; }

// ---- Web of Science plain text ------------------------------------------------

class PlainTextParser {
 public:
  PlainTextParser(RecordSink& sink, size_t maxRecord) : sink_(sink), maxRecord_(maxRecord) {}

  // A tag line holds the tag in its first two characters and the value from the fourth on: PY 2020
  // gives PY and 2020, a bare ER an empty value. Blank lines are skipped even inside a record.
  void line(std::string_view text, long number) {
    if (isBlankLine(text)) return;
    if (isTagLine(text)) {
      tagLine(text.substr(0, 2), text.size() > 3 ? text.substr(3) : std::string_view(), number);
      return;
    }
    // Tested before the indentation, so that text ahead of the first PT is reported as lying
    // outside a record, whatever its form.
    if (!inRecord_) throw InputError{Fault::FieldOutsideRecord, number};
    if (!startsWithThreeSpaces(text)) throw InputError{Fault::NeitherTagNorContinuation, number};
    // Each continuation line of CR is a reference of its own; those of other
    // fields are ignored (UT and PY keep their first tag line's value).
    if (field_ == Field::CitedReferences) addReference(text.substr(3));
  }

  // The end of the input is accepted only between records. A closing EF is not required, but the
  // ER of the last record is; the fault names the line where that record began.
  void end() {
    if (inRecord_) throw InputError{Fault::RecordCutShort, record_.line()};
  }

 private:
  enum class Field { Other, CitedReferences };

  // These tags are accepted between records only, which also lets files joined one after the other
  // pass.
  static bool isFileMarker(std::string_view tag) { return tag == "FN" || tag == "VR" || tag == "EF"; }

  // The size is tested after each reference, so a record that runs on is stopped as soon as it
  // passes the limit instead of growing until its end.
  void addReference(std::string_view text) {
    record_.addReference(text, YearRule::SecondElement);
    if (record_.textBytes() > maxRecord_) throw InputError{Fault::RecordTooLong, record_.line()};
  }

  void tagLine(std::string_view tag, std::string_view value, long number) {
    if (!inRecord_) {
      if (tag == "PT") {
        inRecord_ = true;
        // The flags make the first UT, PY and DI of a record count, so they must be cleared for
        // each new one.
        haveIdentifier_ = haveYear_ = haveDoi_ = false;
        field_ = Field::Other;
        record_.reset(number);
      } else if (!isFileMarker(tag)) {
        throw InputError{Fault::FieldOutsideRecord, number};
      }
      return;
    }
    // A new record or a file marker before ER means that the current record was never closed. The
    // fault gives the line of its PT, not this one.
    if (tag == "PT" || isFileMarker(tag)) throw InputError{Fault::RecordCutShort, record_.line()};
    // Cleared on every tag, so that continuation lines after a later field are not taken for
    // references.
    field_ = Field::Other;
    if (tag == "ER") {
      inRecord_ = false;
      sink_.record(record_);
    } else if (tag == "CR") {
      field_ = Field::CitedReferences;
      addReference(value);
    } else if (tag == "UT" && !haveIdentifier_) {
      haveIdentifier_ = true;
      record_.setIdentifier(value, number);
    } else if (tag == "PY" && !haveYear_) {
      haveYear_ = true;
      record_.setYear(value);
    } else if (tag == "DI" && !haveDoi_) {
      haveDoi_ = true;
      record_.setDoi(value);
    }
  }

  RecordSink& sink_;
  size_t maxRecord_;
  CitingRecord record_;
  bool inRecord_ = false;
  bool haveIdentifier_ = false;
  bool haveYear_ = false;
  bool haveDoi_ = false;
  Field field_ = Field::Other;
};

// ---- the tabular formats: header row, then one record per row ------------------

struct ColumnNames {
  // The header cells to look for, compared byte for byte. Only the references column is required;
  // its absence raises noReferences, while the others may be missing.
  std::string_view references, identifier, year, doi;
  Fault noReferences;
  YearRule rule;
};
constexpr ColumnNames kTabColumns{"CR", "UT", "PY", "DI", Fault::NoCrColumn, YearRule::SecondElement};
constexpr ColumnNames kCsvColumns{"References", "EID", "Year", "DOI", Fault::NoReferencesColumn,
                                  YearRule::YearInParentheses};

class TabularRecords : public CsvRowHandler {
 public:
  // The names are kept by reference and must outlive this object, as the two constants above do.
  TabularRecords(RecordSink& sink, const ColumnNames& names) : sink_(sink), names_(names) {}

  // The first row is the header; every later row is a record unless it
  // repeats the header (files joined with cat). `identifierLine` is the line
  // where the identifier's cell starts.
  void row(const std::vector<std::string_view>& cells, long line, const std::vector<long>& cellLines) override {
    if (!haveHeader_) {
      haveHeader_ = true;
      // The header is copied because the cells are views that do not last beyond this row.
      header_.assign(cells.begin(), cells.end());
      references_ = find(names_.references);
      identifier_ = find(names_.identifier);
      year_ = find(names_.year);
      doi_ = find(names_.doi);
      if (references_ < 0) throw InputError{names_.noReferences, line};
      return;
    }
    if (cells.size() == header_.size() && std::equal(cells.begin(), cells.end(), header_.begin())) return;
    record_.reset(line);
    // A row may be shorter than the header. A cell it lacks is simply not set, like a column the
    // header lacks.
    if (identifier_ >= 0 && size_t(identifier_) < cells.size())
      record_.setIdentifier(cells[size_t(identifier_)], cellLines[size_t(identifier_)]);
    if (year_ >= 0 && size_t(year_) < cells.size()) record_.setYear(cells[size_t(year_)]);
    if (doi_ >= 0 && size_t(doi_) < cells.size()) record_.setDoi(cells[size_t(doi_)]);
    if (size_t(references_) < cells.size()) record_.addReferenceList(cells[size_t(references_)], names_.rule);
    sink_.record(record_);
  }

 private:
  // The first column of that name wins; -1 means there is none.
  int find(std::string_view name) const {
    for (size_t i = 0; i < header_.size(); ++i)
      if (header_[i] == name) return static_cast<int>(i);
    return -1;
  }

  RecordSink& sink_;
  const ColumnNames& names_;
  CitingRecord record_;
  bool haveHeader_ = false;
  std::vector<std::string> header_;
  int references_ = -1, identifier_ = -1, year_ = -1, doi_ = -1;
};

class TabDelimitedParser {
 public:
  explicit TabDelimitedParser(RecordSink& sink) : records_(sink, kTabColumns) {}

  // A line is always a whole row here and quotes have no meaning, so a tab always splits: a, two
  // tabs and b give three cells, the middle one empty.
  void line(std::string_view text, long number) {
    if (isBlankLine(text)) return;
    cells_.clear();
    for (;;) {
      const size_t tab = text.find('\t');
      cells_.push_back(text.substr(0, tab));
      if (tab == std::string_view::npos) break;
      text.remove_prefix(tab + 1);
    }
    // row() looks up lines by cell index, so this list needs one entry per cell.
    lines_.assign(cells_.size(), number);
    records_.row(cells_, number, lines_);
  }
  // No row is left open between lines, so there is nothing to check; readWith calls it on every
  // parser.
  void end() {}

 private:
  TabularRecords records_;
  std::vector<std::string_view> cells_;
  std::vector<long> lines_;
};

// Scopus CSV: one record per row (exchange/csv_row.h).
class CsvParser {
 public:
  CsvParser(CsvRowHandler& rows, size_t maxRow) : rows_(rows), maxRow_(maxRow) {}

  void line(std::string_view text, long number) {
    // Blank lines are dropped only between rows. Inside a quoted cell they are part of its text
    // and count towards the size.
    if (!row_.open()) {
      // Blank lines between rows carry no record.
      if (isBlankLine(text)) return;
      rowBytes_ = 0;
    }
    rowBytes_ += text.size() + 1;
    // Tested before the line is stored, so a quote that never closes cannot gather the rest of the
    // file in memory. A row already begun is reported by its first line, otherwise by this one.
    if (rowBytes_ > maxRow_) throw InputError{Fault::RecordTooLong, row_.open() ? row_.rowLine() : number};
    if (row_.line(text, number)) rows_.row(row_.cells(), row_.rowLine(), row_.cellLines());
  }

  void end() {
    if (row_.open()) throw InputError{Fault::QuoteLeftOpen, row_.quoteLine()};
  }

 private:
  CsvRowHandler& rows_;
  size_t maxRow_;
  size_t rowBytes_ = 0;  // the row's lines so far, line ends included
  CsvRow row_;
};

// Which CSV export a file is, decided on its first row: a Dimensions
// preamble or a `Publication ID` header cell, a `Lens ID` cell (with
// `References` for citing records), else today's Scopus rules. In lookup mode
// only the open sources are wanted.
class CsvKinds : public CsvRowHandler {
 public:
  // format is a reference to the caller's variable, through which the kind found on the first row
  // gets back to readFormat.
  CsvKinds(RecordSink& sink, ReadMode mode, ExportFormat& format) : sink_(sink), mode_(mode), format_(format) {}

  void row(const std::vector<std::string_view>& cells, long line, const std::vector<long>& cellLines) override {
    if (!chosen_) {
      // A preamble settles the kind but is not passed on, so the chosen reader gets the following
      // row as its first. A header row, in contrast, falls through to the call at the end.
      if (isDimensionsPreamble(cells)) {
        chosen_ = makeDimensionsCsvReader(sink_, mode_);
        format_ = ExportFormat::DimensionsCsv;
        return;
      }
      if (hasCell(cells, "Publication ID")) {
        chosen_ = makeDimensionsCsvReader(sink_, mode_);
        format_ = ExportFormat::DimensionsCsv;
      } else if (hasCell(cells, "Lens ID") && (mode_ == ReadMode::Lookup || hasCell(cells, "References"))) {
        chosen_ = makeLensCsvReader(sink_, mode_);
        format_ = ExportFormat::LensCsv;
      } else if (mode_ == ReadMode::Lookup) {
        throw InputError{Fault::NotAnExport, line};
      } else {
        // Takes whatever is left, so a header that has Lens ID but no References ends here in
        // citing mode and fails with NoReferencesColumn.
        chosen_ = std::make_unique<TabularRecords>(sink_, kCsvColumns);
        format_ = ExportFormat::ScopusCsv;
      }
    }
    chosen_->row(cells, line, cellLines);
  }

 private:
  RecordSink& sink_;
  ReadMode mode_;
  ExportFormat& format_;
  std::unique_ptr<CsvRowHandler> chosen_;
};

// `first`, when given, is the line already taken from the reader. A fault is
// reported only once the rest of a gzip content proved whole: a damaged
// stream goes ahead of what the parser met.
template <typename Parser>
void readWith(Parser&& parser, LineReader& in, const std::string_view* first) {
  try {
    if (first != nullptr) parser.line(*first, in.lineNumber());
    std::string_view text;
    while (in.next(text)) parser.line(text, in.lineNumber());
    parser.end();
  } catch (const InputError& e) {
    if (e.fault != Fault::DamagedGzip) in.checkRestAfterFault();
    throw;
  }
}

// Returns the format actually read, which CsvKinds may have changed from the one passed in.
ExportFormat readFormat(ExportFormat format, LineReader& in, RecordSink& sink, const std::string_view* first,
                        ReadMode mode) {
  switch (format) {
    case ExportFormat::PlainText: readWith(PlainTextParser(sink, in.maxLine()), in, first); break;
    case ExportFormat::TabDelimited: readWith(TabDelimitedParser(sink), in, first); break;
    // Reached only through readExportAs, since readExport passes every CSV as LensCsv. The header
    // is not examined for other kinds here.
    case ExportFormat::ScopusCsv: {
      TabularRecords rows(sink, kCsvColumns);
      readWith(CsvParser(rows, in.maxLine()), in, first);
      break;
    }
    case ExportFormat::LensCsv:
    case ExportFormat::DimensionsCsv: {
      // Decided again from the header: the caller only knows it is CSV.
      CsvKinds rows(sink, mode, format);
      readWith(CsvParser(rows, in.maxLine()), in, first);
      break;
    }
    case ExportFormat::Json:
      // JSON does not go through readWith, so the rule that a damaged gzip stream takes precedence
      // is repeated here.
      try {
        readJson(in, sink, mode);
      } catch (const InputError& e) {
        if (e.fault != Fault::DamagedGzip) in.checkRestAfterFault();
        throw;
      }
      break;
  }
  return format;
}

// Wider than isBlankLine and used only to find the first line. Within a tab-delimited file a line
// of tabs is a row of empty cells, not a blank line.
bool isWhitespaceLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

bool isBlankLine(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// The third character must be a space or absent. PT J and ER are tag lines; PT followed by a tab
// is not, which keeps a tab-delimited header that starts with PT from being taken for plain text.
bool isTagLine(std::string_view line) {
  return line.size() >= 2 && isTagCharacter(line[0]) && isTagCharacter(line[1]) && (line.size() == 2 || line[2] == ' ');
}

ExportFormat readExport(LineReader& in, RecordSink& sink, ReadMode mode) {
  std::string_view first;
  try {
    do {
      if (!in.next(first)) throw InputError{Fault::NotAnExport, 0};
    } while (isWhitespaceLine(first));
  } catch (const InputError& e) {
    if (e.fault != Fault::DamagedGzip) in.checkRestAfterFault();
    throw;
  }
  // The loop above ended on a line with a visible character, so the search finds one and the index
  // is valid.
  const char lead = first[first.find_first_not_of(" \t\r\n\v\f")];
  if (!in.utf16() && (lead == '{' || lead == '[')) return readFormat(ExportFormat::Json, in, sink, nullptr, mode);
  ExportFormat format;
  // The order of the tests matters: tabs are looked for before commas, because a tab-delimited
  // header may contain commas as well.
  if (isTagLine(first) && (first.substr(0, 2) == "FN" || first.substr(0, 2) == "PT")) {
    format = ExportFormat::PlainText;
  } else if (first.find('\t') != std::string_view::npos) {
    format = ExportFormat::TabDelimited;
  } else if (first.find(',') != std::string_view::npos || first.substr(first[0] == '"').rfind("About the data:", 0) == 0) {
    // A preamble may have no comma, so it is recognised by its opening words, after one leading
    // double quote if there is one: the comparison yields 1 or 0 as the number of characters to
    // skip.
    format = ExportFormat::LensCsv;  // any CSV: the header decides
  } else {
    throw InputError{Fault::NotAnExport, in.lineNumber()};
  }
  // UTF-16 is accepted for tab-delimited text alone; JSON in UTF-16 skipped the return above and
  // is refused here at the latest.
  if (in.utf16() && format != ExportFormat::TabDelimited) throw InputError{Fault::NotAnExport, in.lineNumber()};
  // Lookup lets any CSV pass at this point, and CsvKinds refuses the unsuitable ones once it has
  // the header.
  if (mode == ReadMode::Lookup && format != ExportFormat::LensCsv) throw InputError{Fault::NotAnExport, in.lineNumber()};
  // The reader has already moved past the first line, so it is handed over; readWith parses it
  // before asking for the next.
  return readFormat(format, in, sink, &first, mode);
}

// Nothing has been read ahead, so there is no first line to pass. For LensCsv and DimensionsCsv
// the header still decides which of the CSV readers is used.
void readExportAs(ExportFormat format, LineReader& in, RecordSink& sink) {
  readFormat(format, in, sink, nullptr, ReadMode::Citing);
}

}  // namespace rankfreq::exchange
