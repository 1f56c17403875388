/*
 * Turns CSV rows into works and citing records for a sink. A shared base takes the first row as
 * the header, lets the reader look up its columns by name and passes the later rows on. The reader
 * then builds the work's reference text, sends the work and, in citing mode, splits the references
 * cell and sends the record. Cells are views meant for one row, and the text, key and record
 * members are reused from row to row.
 */
#include "exchange/sources/csv_sources.h"

#include <algorithm>

#include "exchange/sources/reference_builder.h"

namespace rankfreq::exchange {

namespace {

// The header row's cells and their positions; a repeat of the header (files
// joined with cat) is passed over.
class HeaderedRows : public CsvRowHandler {
 public:
  void row(const std::vector<std::string_view>& raw, long line, const std::vector<long>& cellLines) override {
    // The header goes through prepare as well, so a repeated header is compared in the same
    // decoded form.
    const std::vector<std::string_view>& cells = prepare(raw);
    if (!haveHeader_) {
      haveHeader_ = true;
      // Copied into strings, because the views belong to this row and the names are needed for
      // every later one.
      header_.assign(cells.begin(), cells.end());
      header(line);
      return;
    }
    if (cells.size() == header_.size() && std::equal(cells.begin(), cells.end(), header_.begin())) return;
    // This points at a vector owned by the caller or by the derived reader, so cell() may be used
    // only from within record().
    cells_ = &cells;
    record(line, cellLines);
  }

 protected:
  virtual const std::vector<std::string_view>& prepare(const std::vector<std::string_view>& raw) { return raw; }
  virtual void header(long line) = 0;
  virtual void record(long line, const std::vector<long>& cellLines) = 0;

  // The first of several equal names wins; -1 stands for a column that is not there.
  int find(std::string_view name) const {
    for (size_t i = 0; i < header_.size(); ++i)
      if (header_[i] == name) return static_cast<int>(i);
    return -1;
  }
  // A column not found (-1) and a row too short for it both read as an empty cell, so optional
  // columns need no test of their own.
  std::string_view cell(int column) const {
    return column >= 0 && size_t(column) < cells_->size() ? (*cells_)[size_t(column)] : std::string_view();
  }

  std::vector<std::string> header_;

 private:
  bool haveHeader_ = false;
  const std::vector<std::string_view>* cells_ = nullptr;
};

std::string_view firstEntry(std::string_view list) { return list.substr(0, list.find(';')); }

class LensCsvReader : public HeaderedRows {
 public:
  LensCsvReader(RecordSink& sink, ReadMode mode) : sink_(sink), mode_(mode) {}

 private:
  void header(long line) override {
    id_ = find("Lens ID");
    year_ = find("Publication Year");
    doi_ = find("DOI");
    references_ = find("References");
    author_ = find("Author/s");
    source_ = find("Source Title");
    volume_ = find("Volume");
    page_ = find("Start Page");
    // Lookup mode returns before the references are read, so only citing mode insists on the
    // column.
    if (mode_ == ReadMode::Citing && references_ < 0) throw InputError{Fault::NoReferencesColumn, line};
  }

  void record(long line, const std::vector<long>& cellLines) override {
    const std::string_view id = trimTextBlanks(cell(id_));
    const int year = yearFromDigits(cell(year_));
    const std::string_view doi = cell(doi_);
    const ReferenceElements parts{authorFromFullName(firstEntry(cell(author_))), year, cell(source_), cell(volume_),
                                  cell(page_), doi};
    buildReferenceText(parts, text_);
    // Cited ids get the same prefix below, which is what lets a reference and its work share a
    // key. An empty id gives an empty key, not a lone prefix.
    const std::string idKey = id.empty() ? std::string() : "lens:" + std::string(id);
    const std::string key = doiKey(doi);
    // Sent before the loop below, which overwrites text_ for each reference.
    sink_.work(Work{idKey, key, text_, year, line});
    if (mode_ == ReadMode::Lookup) return;
    record_.reset(line);
    // The line of the id's own cell, since a quoted cell earlier in the row can hold line breaks;
    // without that column, the row's line.
    record_.setIdentifier(id, id_ >= 0 && size_t(id_) < cellLines.size() ? cellLines[size_t(id_)] : line);
    record_.setYearValue(year);
    record_.setDoi(doi);
    std::string_view list = cell(references_);
    // For "12; ;34" this adds lens:12 and lens:34: the blank piece is skipped, and the last piece,
    // with no ';' behind it, ends the loop.
    for (;;) {
      const size_t cut = list.find(';');
      const std::string_view cited = trimTextBlanks(list.substr(0, cut));
      if (!cited.empty()) {
        key_ = "lens:" + std::string(cited);
        text_ = "LENS " + cleanElement(cited);
        record_.addIdentifiedReference(key_, text_, kNoYear, true);
      }
      if (cut == std::string_view::npos) break;
      list.remove_prefix(cut + 1);
    }
    sink_.record(record_);
  }

  RecordSink& sink_;
  ReadMode mode_;
  CitingRecord record_;
  std::string text_, key_;
  int id_ = -1, year_ = -1, doi_ = -1, references_ = -1, author_ = -1, source_ = -1, volume_ = -1, page_ = -1;
};

class DimensionsCsvReader : public HeaderedRows {
 public:
  DimensionsCsvReader(RecordSink& sink, ReadMode mode) : sink_(sink), mode_(mode) {}

 private:
  const std::vector<std::string_view>& prepare(const std::vector<std::string_view>& raw) override {
    // Both vectors get their full size before any view is taken: growing decoded_ afterwards could
    // move its short strings and leave views_ pointing at old storage.
    decoded_.resize(raw.size());
    views_.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      decoded_[i] = decodeEntities(raw[i]);
      views_[i] = decoded_[i];
    }
    return views_;
  }

  void header(long line) override {
    id_ = find("Publication ID");
    year_ = find("PubYear");
    doi_ = find("DOI");
    references_ = find("Cited references");
    authors_ = find("Authors");
    anthology_ = find("Source title/Anthology title");
    source_ = find("Source title");
    volume_ = find("Volume");
    pages_ = find("Pagination");
    if (mode_ == ReadMode::Citing && references_ < 0) throw InputError{Fault::NoCitedReferencesColumn, line};
  }

  void record(long line, const std::vector<long>& cellLines) override {
    const int year = yearFromDigits(cell(year_));
    const std::string_view doi = cell(doi_);
    std::string_view source = cell(anthology_);
    // A cell of blanks counts as empty here, so it does not hide the other title column.
    if (trimTextBlanks(source).empty()) source = cell(source_);
    const ReferenceElements parts{authorFromFullName(firstEntry(cell(authors_))), year, source, cell(volume_),
                                  pageStart(cell(pages_)), doi};
    buildReferenceText(parts, text_);
    const std::string key = doiKey(doi);
    // The id key is left empty: the references of this format carry DOI keys only, so the DOI is
    // the one key that can match.
    sink_.work(Work{{}, key, text_, year, line});
    if (mode_ == ReadMode::Lookup) return;
    record_.reset(line);
    record_.setIdentifier(cell(id_), id_ >= 0 && size_t(id_) < cellLines.size() ? cellLines[size_t(id_)] : line);
    record_.setYearValue(year);
    record_.setDoi(doi);
    std::string_view list = cell(references_);
    for (;;) {
      size_t cut = list.find(';');
      // A ';' also separates names inside the brackets, so only one directly before '[' divides
      // references. In "[A; B]|x;[C]|y" the first ';' is followed by a blank and passed over, and
      // the cut falls before "[C]".
      while (cut != std::string_view::npos && (cut + 1 >= list.size() || list[cut + 1] != '['))
        cut = list.find(';', cut + 1);
      reference(trimTextBlanks(list.substr(0, cut)));
      if (cut == std::string_view::npos) break;
      list.remove_prefix(cut + 1);
    }
    sink_.record(record_);
  }

  // [authors]|[author ids]|source|year|volume|issue|pagination|DOI|publication id|times cited
  void reference(std::string_view piece) {
    if (piece.empty()) return;
    // Eight fields reach as far as the DOI. A piece with fewer bars leaves the remaining fields
    // empty, and whatever follows the eighth field is ignored.
    std::string_view fields[8];
    for (size_t i = 0; i < 8; ++i) {
      const size_t bar = piece.find('|');
      fields[i] = piece.substr(0, bar);
      if (bar == std::string_view::npos) break;
      piece.remove_prefix(bar + 1);
    }
    std::string_view authors = trimTextBlanks(fields[0]);
    if (!authors.empty() && authors.front() == '[') authors.remove_prefix(1);
    if (!authors.empty() && authors.back() == ']') authors.remove_suffix(1);
    const ReferenceElements parts{authorFromFullName(firstEntry(authors)), yearFromFourDigits(fields[3]), fields[2],
                                  fields[4], pageStart(fields[6]), fields[7]};
    key_ = doiKey(fields[7]);
    // Three outcomes: with usable elements the reference gets a full text and its year, even if
    // its DOI key is empty; with only a DOI it gets the bare "DOI ..." text and no year; with
    // neither it is just counted as left out.
    if (hasUsableElement(parts)) {
      buildReferenceText(parts, text_);
      record_.addIdentifiedReference(key_, text_, parts.year, false);
    } else if (!key_.empty()) {
      text_ = "DOI " + cleanElement(doiText(fields[7]));
      record_.addIdentifiedReference(key_, text_, kNoYear, true);
    } else {
      record_.countLeftOut();
    }
  }

  RecordSink& sink_;
  ReadMode mode_;
  CitingRecord record_;
  std::string text_, key_;
  std::vector<std::string> decoded_;
  std::vector<std::string_view> views_;
  int id_ = -1, year_ = -1, doi_ = -1, references_ = -1, authors_ = -1, anthology_ = -1, source_ = -1,
      volume_ = -1, pages_ = -1;
};

}  // namespace

// The literal is 15 characters long and only that prefix is compared, so any text may follow it in
// the cell; a shorter cell simply does not match.
bool isDimensionsPreamble(const std::vector<std::string_view>& cells) {
  return !cells.empty() && cells[0].substr(0, 15) == "About the data:";
}

bool hasCell(const std::vector<std::string_view>& cells, std::string_view name) {
  return std::find(cells.begin(), cells.end(), name) != cells.end();
}

std::string decodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  // One pass that never looks at its own output: "&amp;lt;" becomes "&lt;" and stays so. An '&'
  // that starts none of the five entities is copied unchanged.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The reader keeps a reference to the sink, so the sink must outlive it.
std::unique_ptr<CsvRowHandler> makeLensCsvReader(RecordSink& sink, ReadMode mode) {
  return std::make_unique<LensCsvReader>(sink, mode);
}
std::unique_ptr<CsvRowHandler> makeDimensionsCsvReader(RecordSink& sink, ReadMode mode) {
  return std::make_unique<DimensionsCsvReader>(sink, mode);
}

}  // namespace rankfreq::exchange
