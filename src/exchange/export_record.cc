/*
 * Turns the raw pieces a parser finds into the stored form of a CitingRecord and holds the text
 * rules that form depends on. A record packs its references into one buffer, text_, and describes
 * each by offset and length, so the buffer may move while it grows. The parser calls reset(), adds
 * what it reads, and the sink then looks the references up by index. DOI and year rules are free
 * functions, which lets code outside the class apply the same ones.
 */
#include "exchange/export_record.h"

namespace rankfreq::exchange {

std::string_view faultText(Fault fault) {
  switch (fault) {
    case Fault::NotAnExport: return "not a recognised export";
    case Fault::RecordCutShort: return "a record cut short";
    case Fault::FieldOutsideRecord: return "a field outside a record";
    case Fault::NeitherTagNorContinuation: return "a line that is neither a tag nor a continuation line";
    case Fault::NoCrColumn: return "no CR column";
    case Fault::NoReferencesColumn: return "no References column";
    case Fault::QuoteLeftOpen: return "a quote left open";
    case Fault::IdentifierTooLong: return "an identifier too long";
    case Fault::NotValidJson: return "not valid JSON";
    case Fault::WorkWithoutId: return "a work without an id";
    case Fault::DamagedGzip: return "a damaged gzip stream";
    case Fault::NoCitedReferencesColumn: return "no Cited references column";
    case Fault::RecordTooLong: return "a record too long";
  }
  // Reached just for a value outside the enumerators; with no default case, a compiler can warn
  // when a new fault has no text.
  return "";
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Wider than isBlank: a DOI may arrive with line breaks around it.
bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimTextBlanks(std::string_view text) {
  while (!text.empty() && isTextBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTextBlank(text.back())) text.remove_suffix(1);
  return text;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `prefix` must already be lower case, since only `text` is folded.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != prefix[i]) return false;
  return true;
}
}  // namespace

std::string_view doiText(std::string_view raw) {
  static constexpr std::string_view kPrefixes[] = {"https://doi.org/", "http://doi.org/", "https://dx.doi.org/",
                                                   "http://dx.doi.org/", "doi:"};
  raw = trimTextBlanks(raw);
  for (std::string_view prefix : kPrefixes) {
    if (startsWithIgnoringCase(raw, prefix)) {
      raw.remove_prefix(prefix.size());
      break;
    }
  }
  // Trimmed again because a blank can follow the prefix: "doi: 10.1/x" gives "10.1/x".
  return trimTextBlanks(raw);
}

std::string doiKey(std::string_view raw) {
  const std::string_view text = doiText(raw);
  // A bare "doi:" ends here too; otherwise all such records would share one key and pass for
  // duplicates.
  if (text.empty()) return {};
  std::string key = "doi:";
  for (char c : text) key.push_back(lowerAscii(c));
  return key;
}

int fourDigitYear(std::string_view text) {
  text = trimBlanks(text);
  // Checked after trimming: " 1990" passes, "1990a" does not.
  if (text.size() != 4) return kNoYear;
  int year = 0;
  for (char c : text) {
    if (!isDigit(c)) return kNoYear;
    year = year * 10 + (c - '0');
  }
  return year;
}

int referenceYear(std::string_view reference, YearRule rule) {
  if (rule != YearRule::SecondElement) {
    for (size_t open = reference.find('('); open != std::string_view::npos; open = reference.find('(', open + 1)) {
      // "(1990)" takes six bytes, so the size test keeps open + 5 inside the text. "(ed.)" or
      // "(12345)" fails and the search goes on from the next parenthesis.
      if (reference.size() - open >= 6 && reference[open + 5] == ')' && isDigit(reference[open + 1]) &&
          isDigit(reference[open + 2]) && isDigit(reference[open + 3]) && isDigit(reference[open + 4]))
        return fourDigitYear(reference.substr(open + 1, 4));
    }
    if (rule == YearRule::YearInParentheses) return kNoYear;
  }
  const size_t first = reference.find(',');
  if (rule == YearRule::EitherSpelling) {
    // Without a comma `first` is npos and substr takes the whole text, so a lone "1990" still
    // gives 1990.
    if (const int year = fourDigitYear(reference.substr(0, first)); year != kNoYear) return year;
  }
  if (first == std::string_view::npos) return kNoYear;
  std::string_view rest = reference.substr(first + 1);
  return fourDigitYear(rest.substr(0, rest.find(',')));
}

// Example: "abcé" is 5 bytes; at width 4 the é would end at byte 5, so the result is 3. `pos`
// never passes `width`, which is below the text size here, so reading text[pos] stays in range.
size_t utf8CutLength(std::string_view text, size_t width) {
  if (text.size() <= width) return text.size();
  size_t pos = 0;
  for (;;) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A sequence counts as one character only when all its continuation
    // bytes are there.
    for (size_t k = 1; k < length; ++k) {
      // Tested against the whole text, not `width`, so a character straddling the cut is seen as
      // whole and left out entirely.
      if (pos + k >= text.size() || (static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    if (pos + length > width) return pos;
    pos += length;
  }
}

// text_ and references_ must be emptied together, as the offsets point into the text. Views taken
// from the previous record end here.
void CitingRecord::reset(long line) {
  line_ = line;
  identifier_.clear();
  identifierLine_ = 0;
  year_ = kNoYear;
  doi_.clear();
  leftOut_ = 0;
  text_.clear();
  references_.clear();
}

void CitingRecord::setDoi(std::string_view raw) { doi_.assign(doiText(raw)); }

void CitingRecord::addIdentifiedReference(std::string_view key, std::string_view fallbackText, int fallbackYear,
                                          bool fallbackIsBareIdentifier) {
  // Without a fallback the reference is dropped, key included.
  if (fallbackText.empty()) return;
  const size_t offset = text_.size();
  text_.append(fallbackText);
  // The key sits directly behind its fallback: an 11-byte fallback at offset 40 puts the key at
  // 51. Both count in textBytes().
  text_.append(key);
  references_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(fallbackText.size()), fallbackYear,
                         static_cast<uint32_t>(offset + fallbackText.size()), static_cast<uint32_t>(key.size()),
                         !key.empty() && fallbackIsBareIdentifier});
}

void CitingRecord::addReference(std::string_view piece, YearRule rule) {
  // A line break at either end (a quoted cell that starts or ends one) goes
  // with the blanks: " abc" and "abc" must stay one reference.
  const size_t first = piece.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return;
  piece = piece.substr(first, piece.find_last_not_of(" \t\r\n") + 1 - first);
  const size_t offset = text_.size();
  text_.append(piece);
  // Replaced byte for byte, so the length stays the same and a CR LF pair becomes two spaces.
  for (size_t i = offset; i < text_.size(); ++i) {
    char& c = text_[i];
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  // The year is read after the replacement because fourDigitYear trims no line breaks: "SMITH
  // J,\n1990" would yield none from the raw piece. The exchange:: prefix is needed, as the member
  // referenceYear hides the free function.
  const std::string_view stored = std::string_view(text_).substr(offset);
  references_.push_back(
      {static_cast<uint32_t>(offset), static_cast<uint32_t>(stored.size()), exchange::referenceYear(stored, rule)});
}

void CitingRecord::addReferenceList(std::string_view cell, YearRule rule) {
  for (;;) {
    // The space is part of the separator: "A;B" stays one reference, while "A; ; B" gives A, an
    // empty piece that addReference skips, and B.
    const size_t cut = cell.find("; ");
    addReference(cell.substr(0, cut), rule);
    if (cut == std::string_view::npos) return;
    cell.remove_prefix(cut + 2);
  }
}

void CitingRecord::setIdentifier(std::string_view raw, long line) {
  identifier_.assign(trimBlanks(raw));
  // Kept apart from line_ so that an over-long identifier is reported where it stands, not where
  // the record starts.
  identifierLine_ = line;
}

void CitingRecord::setYear(std::string_view raw) { year_ = fourDigitYear(raw); }

}  // namespace rankfreq::exchange
