// Splits one cited-reference text into the parts that tell works apart:
// first author's last name and initials, year, source, volume, first page,
// DOIs and (when the reference carries one) the title.
//
// Two spellings are understood:
//   comma-separated:  AUTHOR, YEAR, SOURCE, Vnn, Pnn, DOI 10.x/...
//                     ([Anonymous] for no author, optional parts missing,
//                     DOI [10.x/a, 10.x/b] for several DOIs)
//   year in brackets: Last, I., Other, K.L., Title (YEAR) Source, nn (i), pp. a-b
//                     or Last, I., (YEAR) Source, nn, p. a  (no title)
// A text with a four-digit year in brackets is read the second way, any other
// the first way. Titles and sources may hold commas. The parser never fails:
// what it cannot place stays empty, and it reads every byte string safely.
//
// Every part comes out normalised for comparison: names, initials, source,
// volume and page upper-case (letters and digits only in names and
// initials), title lower-case letters and digits separated by single
// blanks, DOIs lower-case without a resolver prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::analysis {

struct ParsedReference {
  std::string lastName;  // "SMITH", "VANDERWAALS", "ANONYMOUS"; empty when none
  std::string initials;  // "JA"; empty when none
  int year = 0;          // by exchange::YearRule::EitherSpelling; 0 when none
  std::string source;    // "NATURE LONDON" (blanks between words)
  std::string title;     // "growth of cells in soil"
  std::string volume;    // "345"
  std::string page;      // first page, "123", "E45"
  std::vector<std::string> dois;
};

ParsedReference parseReference(std::string_view text);

// The block a reference is compared in: its year and the first letter of
// its first author's name ('#' when that starts with no letter A-Z). Read
// straight from the text, without parsing it whole, as it is wanted for
// every record: the year is the one parseReference finds (both read it by
// exchange::YearRule::EitherSpelling), the name is the first element.
struct BlockKey {
  int year = 0;
  char letter = '#';
  bool operator==(const BlockKey&) const = default;
  auto operator<=>(const BlockKey&) const = default;
};
BlockKey blockOf(std::string_view text);

}  // namespace rankfreq::analysis
