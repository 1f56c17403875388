/*
 * Turns raw field text into the comma-separated reference text. The author functions split a name
 * into words, reduce the given names to initials and join them to the surname; the year functions
 * return kNoYear for whatever they can't accept; buildReferenceText cleans the elements and joins
 * them. Cleaning removes commas inside an element because ", " separates elements. The functions
 * keep no state between calls, and returned views point into the caller's text, which must outlive
 * them.
 */
#include "exchange/sources/reference_builder.h"

#include <vector>

#include "exchange/export_record.h"

namespace rankfreq::exchange {

namespace {

// Plain ASCII comparisons: the locale has no effect, and bytes of multi-byte UTF-8 characters
// never match.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isTextBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isTextBlank(text[i])) ++i;
    // Blanks at the end of the text leave an empty last word, which is not added.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool isSuffixWord(std::string_view word) {
  static constexpr std::string_view kSuffixes[] = {"jr", "jr.", "sr", "sr.", "ii", "iii", "iv"};
  for (std::string_view suffix : kSuffixes) {
    if (word.size() != suffix.size()) continue;
    bool same = true;
    // Only the input is lowered, so entries of kSuffixes must be lower case.
    for (size_t i = 0; i < word.size() && same; ++i) same = lowerAscii(word[i]) == suffix[i];
    if (same) return true;
  }
  return false;
}

bool onlyLowerAz(std::string_view word) {
  for (char c : word)
    if (c < 'a' || c > 'z') return false;
  return !word.empty();
}

// Length of the UTF-8 character starting at text[0]; a byte that starts no
// whole sequence is a character of its own.
size_t characterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  // C0, C1 and F5 to FF start no valid UTF-8 sequence and stay at length 1. A lead byte with a
  // missing or wrong continuation byte also falls back to 1, so callers never step past the end.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  for (size_t k = 1; k < length; ++k)
    if (k >= text.size() || (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 1;
  return length;
}

std::string joinAuthor(std::string_view surname, const std::string& initials) {
  std::string author = cleanElement(surname);
  if (author.empty()) return {};
  if (!initials.empty()) {
    author.push_back(' ');
    author += initials;
  }
  // Cleaned again because initials can hold a comma, when a word of the given names starts with
  // one.
  return cleanElement(author);
}

}  // namespace

bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimTextBlanks(std::string_view text) {
  while (!text.empty() && isTextBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTextBlank(text.back())) text.remove_suffix(1);
  return text;
}

void appendCleaned(std::string& out, std::string_view raw, bool commasToBlanks) {
  bool pendingBlank = false;
  const size_t start = out.size();
  for (char c : raw) {
    if (isTextBlank(c) || (commasToBlanks && c == ',')) {
      pendingBlank = true;
      continue;
    }
    // A blank is written only once another character follows, so trailing blanks vanish; comparing
    // with `start` drops leading ones even when `out` already holds text. "  a ,b " appends "a b".
    if (pendingBlank && out.size() > start) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
}

std::string cleanElement(std::string_view raw) {
  std::string out;
  appendCleaned(out, raw);
  return out;
}

std::string initialsOf(std::string_view givenNames) {
  std::string initials;
  for (std::string_view word : wordsOf(givenNames)) {
    size_t i = 0;
    while (i < word.size()) {
      // Separators: '.', '-' and U+2010 (E2 80 90).
      if (word[i] == '.' || word[i] == '-') {
        ++i;
        continue;
      }
      if (word.substr(i, 3) == "\xE2\x80\x90") {
        i += 3;
        continue;
      }
      const size_t length = characterLength(word.substr(i));
      // Only the first character of a part is kept, so "Karl-Göran" gives "KG" and "J.-P." gives
      // "JP". A multi-byte character is copied whole, without case change.
      if (length == 1) initials.push_back(upperAscii(word[i]));
      else initials.append(word.substr(i, length));
      // Skip to the end of this part.
      i += length;
      while (i < word.size() && word[i] != '.' && word[i] != '-' && word.substr(i, 3) != "\xE2\x80\x90") ++i;
    }
  }
  return initials;
}

std::string authorFromParts(std::string_view surname, std::string_view givenNames) {
  return joinAuthor(surname, initialsOf(givenNames));
}

std::string authorFromFullName(std::string_view name) {
  name = trimTextBlanks(name);
  const size_t lastComma = name.rfind(',');
  if (lastComma != std::string_view::npos) {
    const std::vector<std::string_view> tail = wordsOf(name.substr(lastComma + 1));
    // The tail must be a single suffix word: "King, Martin Luther, Jr." becomes "King, Martin
    // Luther", while "Wilson, E." keeps its comma for the split below.
    if (tail.size() == 1 && isSuffixWord(tail[0])) name = trimTextBlanks(name.substr(0, lastComma));
  }
  const size_t comma = name.find(',');
  if (comma != std::string_view::npos) return authorFromParts(name.substr(0, comma), name.substr(comma + 1));
  std::vector<std::string_view> words = wordsOf(name);
  // A name that is only a suffix word keeps it as the surname.
  if (words.size() > 1 && isSuffixWord(words.back())) words.pop_back();
  if (words.empty()) return {};
  // Starts at the last word and walks back over lower-case ones: "Ludwig van der Berg" stops at
  // index 1, giving surname "van der Berg" and "van der Berg L". An all-lower-case name becomes
  // surname entirely, without initials.
  size_t first = words.size() - 1;
  while (first > 0 && onlyLowerAz(words[first - 1])) --first;
  std::string surname;
  for (size_t i = first; i < words.size(); ++i) {
    if (!surname.empty()) surname.push_back(' ');
    surname.append(words[i]);
  }
  std::string given;
  for (size_t i = 0; i < first; ++i) {
    given.append(words[i]);
    given.push_back(' ');
  }
  return authorFromParts(surname, given);
}

int yearFromDigits(std::string_view text) {
  text = trimTextBlanks(text);
  if (text.empty()) return kNoYear;
  int year = 0;
  for (char c : text) {
    if (!isDigit(c)) return kNoYear;
    year = year * 10 + (c - '0');
    // Tested at each digit, so a long run of digits ends here before `year` can overflow. Leading
    // zeros are accepted.
    if (year > 9999) return kNoYear;
  }
  return year >= 1 ? year : kNoYear;
}

int yearFromFourDigits(std::string_view text) {
  text = trimTextBlanks(text);
  return text.size() == 4 ? yearFromDigits(text) : kNoYear;
}

int yearInFreeText(std::string_view text, int citingYear) {
  size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // The whole run has been consumed, so 12345 is never read as 1234.
    if (i - start != 4) continue;
    const int year = yearFromDigits(text.substr(start, 4));
    // With citing year 2001, "pp. 1023-1040, 1998" passes over 1023 and 1040 as below 1500 and
    // returns 1998; 2002 would still be accepted.
    if (year >= 1500 && (citingYear == kNoYear || year <= citingYear + 1)) return year;
  }
  return kNoYear;
}

// Without a '-' find returns npos and the whole text is kept; "123-130" gives "123".
std::string_view pageStart(std::string_view page) { return page.substr(0, page.find('-')); }

bool hasUsableElement(const ReferenceElements& e) {
  // The author is expected to be built already and is tested as it stands; the raw elements are
  // cleaned first, so blanks and commas alone do not count.
  return !e.author.empty() || e.year != kNoYear || !cleanElement(e.source).empty() ||
         !cleanElement(e.volume).empty() || !cleanElement(e.page).empty();
}

void buildReferenceText(const ReferenceElements& e, std::string& out) {
  // No view in `e` may point into `out`, whose contents are dropped here before the elements are
  // read.
  out.clear();
  const std::string author = cleanElement(e.author);
  out += author.empty() ? std::string_view("[Anonymous]") : std::string_view(author);
  auto element = [&](std::string_view lead, std::string_view raw) {
    const size_t mark = out.size();
    out += ", ";
    out += lead;
    const size_t before = out.size();
    appendCleaned(out, raw);
    // The separator and lead are written before it is known whether anything follows; an element
    // that cleans to nothing is undone back to `mark`, so no stray ", V" remains.
    if (out.size() == before) out.resize(mark);
  };
  if (e.year != kNoYear) {
    out += ", ";
    out += std::to_string(e.year);
  }
  // The order is fixed by the format: "Wilson EO, 1998, Nature, V12, P34".
  element("", e.source);
  element("V", e.volume);
  element("P", e.page);
  element("DOI ", doiText(e.doi));
}

}  // namespace rankfreq::exchange
