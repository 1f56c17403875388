#include "analysis/reference_parser.h"

#include <algorithm>

#include "exchange/export_record.h"
#include "runtime/operators.h"

namespace rankfreq::analysis {

namespace {

using runtime::upperChar;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (upperChar(s[i]) != upperChar(prefix[i])) return false;
  return true;
}

// Letters and digits upper-cased; bytes of other scripts kept, so a name
// written with accents still compares equal to itself.
std::string lettersAndDigits(std::string_view s) {
  std::string out;
  for (char c : s)
    if (isAsciiLetter(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) out += upperChar(c);
  return out;
}

// Upper-case words of letters and digits, one blank between words.
std::string words(std::string_view s, bool toLower = false) {
  std::string out;
  bool pendingBlank = false;
  for (char c : s) {
    if (isAsciiLetter(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) {
      if (pendingBlank && !out.empty()) out += ' ';
      pendingBlank = false;
      out += toLower ? lower(c) : upperChar(c);
    } else {
      pendingBlank = true;
    }
  }
  return out;
}

// Splits at commas, except inside square brackets (a list of DOIs).
std::vector<std::string_view> splitElements(std::string_view s) {
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') ++depth;
    else if (s[i] == ']' && depth > 0) --depth;
    else if (s[i] == ',' && depth == 0) {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(s.substr(start)));
  return parts;
}

bool isYear(std::string_view s) { return s.size() == 4 && std::all_of(s.begin(), s.end(), isDigit); }

// A DOI lower-cased, without resolver or "doi:" prefix and trailing
// punctuation; empty unless it starts with "10.".
std::string normaliseDoi(std::string_view s) {
  s = trim(s);
  for (std::string_view prefix : {"https://doi.org/", "http://doi.org/", "https://dx.doi.org/", "http://dx.doi.org/",
                                  "doi:", "doi"}) {
    if (startsWithNoCase(s, prefix)) {
      s.remove_prefix(prefix.size());
      s = trim(s);
      break;
    }
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ',' || s.back() == ';' || s.back() == ']')) s.remove_suffix(1);
  if (!startsWithNoCase(s, "10.")) return {};
  std::string out;
  for (char c : s) {
    if (isBlank(c)) break;
    out += lower(c);
  }
  return out;
}

void addDoi(ParsedReference& ref, std::string_view text) {
  std::string doi = normaliseDoi(text);
  if (!doi.empty() && std::find(ref.dois.begin(), ref.dois.end(), doi) == ref.dois.end())
    ref.dois.push_back(std::move(doi));
}

// "DOI 10.x/a" or "DOI [10.x/a, 10.x/b]".
void readDoiElement(ParsedReference& ref, std::string_view element) {
  element = trim(element.substr(3));
  if (!element.empty() && element.front() == ':') element = trim(element.substr(1));
  if (!element.empty() && element.front() == '[') {
    element.remove_prefix(1);
    if (!element.empty() && element.back() == ']') element.remove_suffix(1);
    for (std::string_view part : splitElements(element)) addDoi(ref, part);
  } else {
    addDoi(ref, element);
  }
}

// A compact token ("V345", "P123", "PE45"): no blank, a digit in it.
bool isMarked(std::string_view e, char marker) {
  if (e.size() < 2 || upperChar(e[0]) != marker) return false;
  if (std::any_of(e.begin(), e.end(), isBlank)) return false;
  return std::any_of(e.begin() + 1, e.end(), isDigit) && (isDigit(e[1]) || e.size() <= 8);
}

// Initials as written after a last name: "J", "JA", "J.", "K.L.", "J.-P.".
bool looksLikeInitials(std::string_view e) {
  int letters = 0;
  bool dot = false;
  for (char c : e) {
    if (isAsciiLetter(c)) ++letters;
    else if (c == '.') dot = true;
    else if (c != '-' && c != ' ') return false;
  }
  return letters >= 1 && letters <= 4 && (dot || e.size() <= 3);
}

void readAuthor(ParsedReference& ref, std::string_view author) {
  author = trim(author);
  if (!author.empty() && author.front() == '[') {
    ref.lastName = lettersAndDigits(author);
    return;
  }
  // "SMITH JA", "VAN DER WAALS JD", "Smith J.", "SMITH J. C.": the last word
  // is the initials when it looks like them, and words before it with dots
  // too; at least one word stays the name.
  size_t split = author.size();
  for (bool last = true;; last = false) {
    const size_t blank = author.find_last_of(' ', split == 0 ? 0 : split - 1);
    if (blank == std::string_view::npos || blank == 0) break;
    const std::string_view word = author.substr(blank + 1, split - blank - 1);
    if (!looksLikeInitials(word) || (!last && word.find('.') == std::string_view::npos)) break;
    split = blank;
  }
  ref.lastName = lettersAndDigits(author.substr(0, split));
  if (split < author.size()) ref.initials = lettersAndDigits(author.substr(split));
}

void parseCommaSeparated(std::string_view text, ParsedReference& ref) {
  const std::vector<std::string_view> parts = splitElements(text);
  size_t i = 0;
  if (!isYear(parts[0])) readAuthor(ref, parts[i++]);
  if (i < parts.size() && isYear(parts[i])) ++i;  // the year, read by the one rule
  std::string source;
  bool sourceEnded = false;
  for (; i < parts.size(); ++i) {
    const std::string_view e = parts[i];
    if (startsWithNoCase(e, "DOI") && (e.size() == 3 || e[3] == ' ' || e[3] == '[' || e[3] == ':')) {
      readDoiElement(ref, e);
      sourceEnded = true;
    } else if (ref.volume.empty() && isMarked(e, 'V')) {
      ref.volume = lettersAndDigits(e.substr(1));
      sourceEnded = true;
    } else if (ref.page.empty() && isMarked(e, 'P')) {
      ref.page = lettersAndDigits(e.substr(1));
      sourceEnded = true;
    } else if (!sourceEnded) {
      if (!source.empty()) source += ' ';
      source += e;
    }
  }
  ref.source = words(source);
}

// "pp. 123-125", "p. 123", "123-125": the first page.
std::string firstPage(std::string_view e) {
  e = trim(e);
  if (startsWithNoCase(e, "pp.")) e.remove_prefix(3);
  else if (startsWithNoCase(e, "p.")) e.remove_prefix(2);
  else if (startsWithNoCase(e, "pp ")) e.remove_prefix(3);
  e = trim(e);
  size_t end = 0;
  while (end < e.size() && (isAsciiLetter(e[end]) || isDigit(e[end]))) ++end;
  return lettersAndDigits(e.substr(0, end));
}

void parseBracketYear(std::string_view text, size_t open, ParsedReference& ref) {
  // Authors as "Last, I." pairs, then the title.
  std::vector<std::string_view> before = splitElements(text.substr(0, open));
  if (!before.empty() && before.back().empty()) before.pop_back();
  size_t i = 0;
  bool firstAuthor = true;
  while (i < before.size()) {
    const std::string_view name = before[i];
    if (name.empty() || lettersAndDigits(name) == "ETAL") {
      ++i;
      continue;
    }
    // Initials in this spelling carry dots, which tells "Li, Z." from a
    // title word.
    const bool initialsNext = i + 1 < before.size() && before[i + 1].find('.') != std::string_view::npos &&
                              looksLikeInitials(before[i + 1]);
    if (initialsNext) {
      if (firstAuthor) {
        ref.lastName = lettersAndDigits(name);
        ref.initials = lettersAndDigits(before[i + 1]);
        firstAuthor = false;
      }
      i += 2;
    } else if (firstAuthor && i == 0 && name.find(' ') != std::string_view::npos &&
               looksLikeInitials(name.substr(name.find_last_of(' ') + 1))) {
      // "Smith J." as one element.
      readAuthor(ref, name);
      firstAuthor = false;
      ++i;
    } else {
      break;
    }
  }
  std::string title;
  for (; i < before.size(); ++i) {
    if (!title.empty()) title += ' ';
    title += before[i];
  }
  ref.title = words(title, true);
  if (firstAuthor && ref.title.empty() && !before.empty()) readAuthor(ref, before[0]);

  // Source, then volume (issue), then pages.
  const std::vector<std::string_view> after = splitElements(text.substr(open + 6));
  std::string source;
  bool sourceEnded = false;
  for (std::string_view e : after) {
    if (startsWithNoCase(e, "doi")) {
      readDoiElement(ref, e);
      sourceEnded = true;
    } else if (startsWithNoCase(e, "p.") || startsWithNoCase(e, "pp.") || startsWithNoCase(e, "pp ")) {
      if (ref.page.empty()) ref.page = firstPage(e);
      sourceEnded = true;
    } else if (!e.empty() && isDigit(e[0])) {
      if (ref.volume.empty() && !sourceEnded) {
        size_t end = 0;
        while (end < e.size() && (isDigit(e[end]) || isAsciiLetter(e[end]))) ++end;
        ref.volume = lettersAndDigits(e.substr(0, end));
      } else if (ref.page.empty()) {
        ref.page = firstPage(e);
      }
      sourceEnded = true;
    } else if (!sourceEnded) {
      if (!source.empty()) source += ' ';
      source += e;
    }
  }
  ref.source = words(source);
}

// The first "(YYYY)" in the text, or npos.
size_t bracketYear(std::string_view text) {
  for (size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    if (at + 5 < text.size() && text[at + 5] == ')' && isYear(text.substr(at + 1, 4))) return at;
  }
  return std::string_view::npos;
}

// The year by the rule every reader of a reference's year shares; 0 for none.
int textYear(std::string_view text) {
  const int year = exchange::referenceYear(text, exchange::YearRule::EitherSpelling);
  return year == exchange::kNoYear ? 0 : year;
}

}  // namespace

ParsedReference parseReference(std::string_view text) {
  ParsedReference ref;
  text = trim(text);
  if (text.empty()) return ref;
  ref.year = textYear(text);
  const size_t open = bracketYear(text);
  if (open != std::string_view::npos) parseBracketYear(text, open, ref);
  else parseCommaSeparated(text, ref);
  // A DOI anywhere ("doi:10.x" inside another element) still counts.
  if (ref.dois.empty()) {
    for (size_t at = 0; (at = text.find("10.", at)) != std::string_view::npos; at += 3) {
      size_t back = at;
      while (back > 0 && (isBlank(text[back - 1]) || text[back - 1] == ':')) --back;
      if (back >= 3 && startsWithNoCase(text.substr(back - 3), "doi")) addDoi(ref, text.substr(at));
    }
  }
  return ref;
}

BlockKey blockOf(std::string_view text) {
  BlockKey key;
  key.year = textYear(text);
  // The name is the first element; blanks and marks before it are skipped.
  for (char c : text.substr(0, text.find(','))) {
    if (isAsciiLetter(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) {
      if (isAsciiLetter(c)) key.letter = upperChar(c);
      break;
    }
  }
  return key;
}

}  // namespace rankfreq::analysis
