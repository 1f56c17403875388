/*
 * Turns one parsed work object into a Work for the sink and, in citing mode, a CitingRecord with
 * its references. classifyWork names the source, take() dispatches on it, and the source's method
 * reads its fields, builds text_ and calls emitWork; when that returns false (lookup mode) the
 * method stops before the references. Otherwise it adds them to record_ and hands it to the sink,
 * even when there are none. text_, key_ and record_ are reused from work to work, and references
 * overwrite text_, so the work's own text must be built and emitted first.
 */
#include "exchange/sources/json_works.h"

#include <charconv>

#include "exchange/sources/reference_builder.h"

namespace rankfreq::exchange {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

constexpr std::string_view kOpenAlexPrefix = "https://openalex.org/";

// A field that is there and holds something: not absent, null, "" or [].
bool usable(element value) {
  switch (value.type()) {
    // Numbers, booleans and objects, even {}, count as present, and so does a string of blanks;
    // callers that care clean the text themselves.
    case element_type::NULL_VALUE: return false;
    case element_type::STRING: return !std::string_view(value.get_string().value_unsafe()).empty();
    case element_type::ARRAY: return value.get_array().value_unsafe().begin() != value.get_array().value_unsafe().end();
    default: return true;
  }
}

// False for a missing key and for an unusable value alike, which is what lets callers fall back to
// another field. `out` is written only on success.
bool field(object o, std::string_view key, element& out) {
  element value;
  if (o.at_key(key).get(value) != simdjson::SUCCESS) return false;
  if (!usable(value)) return false;
  out = value;
  return true;
}

// A usable value of another type also gives false, so a malformed field is treated as an absent
// one.
bool fieldObject(object o, std::string_view key, object& out) {
  element value;
  return field(o, key, value) && value.get_object().get(out) == simdjson::SUCCESS;
}

bool fieldArray(object o, std::string_view key, array& out) {
  element value;
  return field(o, key, value) && value.get_array().get(out) == simdjson::SUCCESS;
}

// False for a non-array as well as an empty array. The element itself is not checked: it may be
// null, so dateYear calls usable() on it.
bool firstElement(element value, element& out) {
  array a;
  if (value.get_array().get(a) != simdjson::SUCCESS) return false;
  for (element e : a) {
    out = e;
    return true;
  }
  return false;
}

// A text value: a string as given, a whole number written in digits; "" for
// anything else.
std::string_view textOf(element value, std::string& scratch) {
  std::string_view s;
  if (value.get_string().get(s) == simdjson::SUCCESS) return s;
  int64_t i;
  // The result points into the parsed document for a string but into `scratch` for a number, so
  // fields that are alive together each need a scratch of their own. A fraction such as 12.5 gives
  // "".
  if (value.get_int64().get(i) == simdjson::SUCCESS) {
    scratch = std::to_string(i);
    return scratch;
  }
  return {};
}

std::string_view fieldText(object o, std::string_view key, std::string& scratch) {
  element value;
  return field(o, key, value) ? textOf(value, scratch) : std::string_view();
}

// A year: a JSON number with a whole value from 1 to 9999.
int yearOf(element value) {
  int64_t i;
  if (value.get_int64().get(i) == simdjson::SUCCESS) return i >= 1 && i <= 9999 ? int(i) : kNoYear;
  double d;
  // Reached by numbers that are no int64: 2019.0 gives 2019, 2019.5 gives kNoYear. The range is
  // tested before the cast because converting an out-of-range double to int is undefined.
  if (value.get_double().get(d) == simdjson::SUCCESS && d >= 1 && d <= 9999 && d == double(int(d))) return int(d);
  return kNoYear;
}

int fieldYear(object o, std::string_view key) {
  element value;
  return field(o, key, value) ? yearOf(value) : kNoYear;
}

// Crossref's date: `date-parts`[0][0] of the named field, when usable.
bool dateYear(object work, std::string_view key, int& year) {
  object date;
  element parts, first, value;
  if (!fieldObject(work, key, date) || !field(date, "date-parts", parts) || !firstElement(parts, first) ||
      !usable(first) || !firstElement(first, value) || !usable(value))
    return false;
  // True means a value was there, not that it is a year. [[null]] returns false, so the caller
  // tries its next date; [[0]] returns true with kNoYear and ends the search.
  year = yearOf(value);
  return true;
}

std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal and
  // comes back whole.
  if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

WorkKind classifyWork(object work) {
  element value;
  std::string_view id;
  // The order decides for objects that fit several sources: one with both `lens_id` and `DOI` is
  // Lens. Keys are case-sensitive, so a lower-case `doi` does not make a work Crossref.
  if (field(work, "id", value) && value.get_string().get(id) == simdjson::SUCCESS &&
      startsWith(id, "https://openalex.org/W"))
    return WorkKind::OpenAlex;
  if (field(work, "lens_id", value)) return WorkKind::Lens;
  if (field(work, "DOI", value)) return WorkKind::Crossref;
  return WorkKind::None;
}

void JsonWorks::take(WorkKind kind, object work, long line) {
  switch (kind) {
    case WorkKind::OpenAlex: openAlex(work, line); break;
    case WorkKind::Crossref: crossref(work, line); break;
    case WorkKind::Lens: lens(work, line); break;
    case WorkKind::None: break;
  }
}

bool JsonWorks::emitWork(std::string_view idKey, std::string_view identifier, std::string_view doi, int year,
                         long line) {
  // `doi` comes in as the source wrote it; the key is made here the same way as crossrefReference
  // makes the key of a cited DOI, so the two can be compared.
  const std::string key = doiKey(doi);
  sink_.work(Work{idKey, key, text_, year, line});
  if (mode_ == ReadMode::Lookup) return false;
  // One record serves all works, so it is reset before the setters fill it. Its year must be set
  // before references are added, since crossrefReference reads it back.
  record_.reset(line);
  record_.setIdentifier(identifier, line);
  record_.setYearValue(year);
  record_.setDoi(doi);
  return true;
}

void JsonWorks::openAlex(object work, long line) {
  std::string volumeScratch, pageScratch;
  const std::string_view id = withoutPrefix(trimTextBlanks(work["id"].get_string().value_unsafe()), kOpenAlexPrefix);
  const int year = fieldYear(work, "publication_year");
  const std::string_view doi = fieldText(work, "doi", scratch_);
  ReferenceElements parts{{}, year, {}, {}, {}, doi};
  // AUTHOR: the first authorship in first position, else the first one.
  array authorships;
  if (fieldArray(work, "authorships", authorships)) {
    object chosen;
    bool have = false;
    for (element entry : authorships) {
      object authorship;
      if (entry.get_object().get(authorship) != simdjson::SUCCESS) continue;
      std::string_view position;
      // The first object entry is kept as fallback while the search goes on. Positions middle,
      // first choose the second entry; middle, last choose the first. Entries that are no objects
      // are skipped.
      if (!have) chosen = authorship, have = true;
      if (authorship["author_position"].get_string().get(position) == simdjson::SUCCESS && position == "first") {
        chosen = authorship;
        break;
      }
    }
    object author;
    // Only the chosen authorship is asked: without a usable author object there, AUTHOR stays
    // empty and the text starts with [Anonymous].
    if (have && fieldObject(chosen, "author", author)) {
      std::string nameScratch;
      parts.author = authorFromFullName(fieldText(author, "display_name", nameScratch));
    }
  }
  object location, source, biblio;
  std::string sourceScratch;
  if (fieldObject(work, "primary_location", location)) {
    if (fieldObject(location, "source", source)) parts.source = fieldText(source, "display_name", sourceScratch);
    // The raw name is read only when the source has no display name, so sourceScratch is free for
    // reuse. A raw name that is a web address is dropped and SOURCE stays empty.
    if (parts.source.empty()) {
      const std::string_view raw = fieldText(location, "raw_source_name", sourceScratch);
      if (!startsWith(raw, "http://") && !startsWith(raw, "https://")) parts.source = raw;
    }
  }
  if (fieldObject(work, "biblio", biblio)) {
    parts.volume = fieldText(biblio, "volume", volumeScratch);
    parts.page = fieldText(biblio, "first_page", pageScratch);
  }
  buildReferenceText(parts, text_);
  if (!emitWork(id, id, doi, year, line)) return;
  array references;
  if (fieldArray(work, "referenced_works", references)) {
    for (element reference : references) {
      std::string_view cited;
      // Trimmed and stripped like the work's own id, so a cited "W12" equals the id key that work
      // was emitted with. Non-strings and empty ids are counted as left out.
      if (reference.get_string().get(cited) != simdjson::SUCCESS ||
          (cited = withoutPrefix(trimTextBlanks(cited), kOpenAlexPrefix)).empty()) {
        record_.countLeftOut();
        continue;
      }
      // The last argument is true where the text is a bare identifier, as here, and false where
      // the text was made from elements or free text.
      record_.addIdentifiedReference(cited, cited, kNoYear, true);
    }
  }
  sink_.record(record_);
}

void JsonWorks::crossref(object work, long line) {
  std::string volumeScratch, pageScratch, sourceScratch;
  const std::string_view doi = fieldText(work, "DOI", scratch_);
  int year = kNoYear;
  // `published` is read only when `issued` holds no value at [0][0]; an `issued` value that is no
  // valid year still wins.
  if (!dateYear(work, "issued", year)) dateYear(work, "published", year);
  ReferenceElements parts{{}, year, {}, fieldText(work, "volume", volumeScratch), {}, doi};
  element authors, first, titles, title;
  object author;
  // Only the first author is tried. Without a `family` name there, authorFromParts returns "" even
  // if `given` is present.
  if (field(work, "author", authors) && firstElement(authors, first) &&
      first.get_object().get(author) == simdjson::SUCCESS) {
    std::string familyScratch, givenScratch;
    parts.author = authorFromParts(fieldText(author, "family", familyScratch), fieldText(author, "given", givenScratch));
  }
  if (field(work, "container-title", titles)) {
    // Takes the title from a list or from a plain string: firstElement fails on a string, and
    // textOf then reads the field itself.
    if (firstElement(titles, title)) parts.source = textOf(title, sourceScratch);
    else parts.source = textOf(titles, sourceScratch);
  }
  parts.page = pageStart(fieldText(work, "page", pageScratch));
  buildReferenceText(parts, text_);
  // The id key is empty because a Crossref work has none; its DOI key is what identifies it.
  if (!emitWork({}, doiText(doi), doi, year, line)) return;
  array references;
  if (fieldArray(work, "reference", references)) {
    for (element entry : references) {
      object reference;
      if (entry.get_object().get(reference) != simdjson::SUCCESS) {
        record_.countLeftOut();
        continue;
      }
      crossrefReference(reference);
    }
  }
  sink_.record(record_);
}

// A cited reference of a Crossref work: resolved by its DOI when it has one;
// its own text from its elements, else from `unstructured`, else the bare
// DOI; with nothing at all it is left out.
void JsonWorks::crossrefReference(object reference) {
  std::string authorScratch, yearScratch, sourceScratch, volumeScratch, pageScratch, doiScratch, freeScratch;
  // The author is cleaned at once because hasUsableElement tests it only for being empty; a field
  // of blanks would otherwise count as an author.
  ReferenceElements parts{cleanElement(fieldText(reference, "author", authorScratch)), kNoYear, {}, {}, {}, {}};
  element yearValue;
  if (field(reference, "year", yearValue)) {
    std::string_view year;
    // Only the first four characters of a string count, so "1998a" gives 1998 and "98" gives no
    // year. A JSON number goes through yearOf.
    if (yearValue.get_string().get(year) == simdjson::SUCCESS) parts.year = yearFromFourDigits(year.substr(0, 4));
    else parts.year = yearOf(yearValue);
  }
  for (std::string_view key : {"journal-title", "volume-title", "series-title"}) {
    parts.source = fieldText(reference, key, sourceScratch);
    // A title of only blanks or commas is passed over for the next key. If none will do, the last
    // value read stays, and it cleans to nothing.
    if (!cleanElement(parts.source).empty()) break;
  }
  parts.volume = fieldText(reference, "volume", volumeScratch);
  parts.page = fieldText(reference, "first-page", pageScratch);
  parts.doi = fieldText(reference, "DOI", doiScratch);
  key_ = doiKey(parts.doi);
  // The DOI does not count here, so a reference with only a DOI and free text goes on to
  // `unstructured` below.
  if (hasUsableElement(parts)) {
    buildReferenceText(parts, text_);
    record_.addIdentifiedReference(key_, text_, parts.year, false);
    return;
  }
  const std::string_view unstructured = fieldText(reference, "unstructured", freeScratch);
  text_.clear();
  // appendCleaned appends, hence the clear() before it. Commas are kept, as free text carries its
  // own separators.
  appendCleaned(text_, unstructured, false);
  if (!text_.empty()) {
    const std::string doi = cleanElement(doiText(parts.doi));
    if (!doi.empty()) text_ += ", DOI " + doi;
    // The citing year bounds the search: in a work of 2010, a run 2034 is passed over and a later
    // 1998 is taken.
    record_.addIdentifiedReference(key_, text_, yearInFreeText(unstructured, record_.year()), false);
    return;
  }
  if (key_.empty()) {
    record_.countLeftOut();
    return;
  }
  text_ = "DOI " + cleanElement(doiText(parts.doi));
  record_.addIdentifiedReference(key_, text_, kNoYear, true);
}

void JsonWorks::lens(object work, long line) {
  std::string idScratch, volumeScratch, pageScratch, sourceScratch, doiScratch;
  const std::string_view id = trimTextBlanks(fieldText(work, "lens_id", idScratch));
  // Cited ids get the same "lens:" lead further down, so a citation's key equals the key of the
  // work it cites.
  const std::string idKey = "lens:" + std::string(id);
  const int year = fieldYear(work, "year_published");
  std::string_view doi;
  array externalIds;
  if (fieldArray(work, "external_ids", externalIds)) {
    for (element entry : externalIds) {
      object external;
      std::string_view type;
      if (entry.get_object().get(external) == simdjson::SUCCESS &&
          external["type"].get_string().get(type) == simdjson::SUCCESS && type == "doi") {
        // The search ends at the first entry of type `doi`, whether or not it has a usable value.
        doi = fieldText(external, "value", doiScratch);
        break;
      }
    }
  }
  ReferenceElements parts{{}, year, {}, fieldText(work, "volume", volumeScratch),
                          fieldText(work, "start_page", pageScratch), doi};
  element authors, first;
  object author, source;
  if (field(work, "authors", authors) && firstElement(authors, first) &&
      first.get_object().get(author) == simdjson::SUCCESS) {
    std::string lastScratch, initialsScratch;
    const std::string_view last = fieldText(author, "last_name", lastScratch);
    const std::string_view initials = fieldText(author, "initials", initialsScratch);
    // Given initials are used as written, without splitting or case change: "Wilson" and "EO" give
    // "Wilson EO". Only when they clean to nothing are they made from `first_name`. Without a
    // surname there is no AUTHOR.
    if (!cleanElement(initials).empty()) {
      const std::string surname = cleanElement(last);
      parts.author = surname.empty() ? std::string() : surname + " " + cleanElement(initials);
    } else {
      parts.author = authorFromParts(last, fieldText(author, "first_name", initialsScratch));
    }
  }
  if (fieldObject(work, "source", source)) parts.source = fieldText(source, "title", sourceScratch);
  buildReferenceText(parts, text_);
  if (!emitWork(idKey, id, doi, year, line)) return;
  array references;
  if (fieldArray(work, "references", references)) {
    for (element entry : references) {
      object reference;
      std::string refScratch;
      std::string_view cited;
      if (entry.get_object().get(reference) == simdjson::SUCCESS)
        cited = trimTextBlanks(fieldText(reference, "lens_id", refScratch));
      // `cited` is still empty when the entry was no object, so malformed entries and missing ids
      // are counted as left out together.
      if (cited.empty()) {
        record_.countLeftOut();
        continue;
      }
      key_ = "lens:" + std::string(cited);
      text_ = "LENS " + cleanElement(cited);
      record_.addIdentifiedReference(key_, text_, kNoYear, true);
    }
  }
  sink_.record(record_);
}

}  // namespace rankfreq::exchange
