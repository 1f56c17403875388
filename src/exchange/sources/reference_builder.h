// The reference text every open source is written in, so that the analyses
// read it as they read a Web of Science reference:
//   AUTHOR, YEAR, SOURCE, Vvolume, Ppage, DOI doi
// Elements are joined by ", "; an empty one is left out, except AUTHOR, which
// is then [Anonymous]. Each element is cleaned the same way: every comma
// becomes a space, runs of blanks (space, tab, LF, CR, VT, FF) one space, and
// blanks at both ends go; other bytes are kept as given (no case change).
#pragma once

#include <string>
#include <string_view>

namespace rankfreq::exchange {

bool isTextBlank(char c);
std::string_view trimTextBlanks(std::string_view text);
// Appends the cleaned element (commas as blanks when `commasToBlanks`).
void appendCleaned(std::string& out, std::string_view raw, bool commasToBlanks = true);
std::string cleanElement(std::string_view raw);

// AUTHOR from a full name ("E. O. Wilson", "Mäler, Karl-Göran",
// "Martin Luther King, Jr."): `surname initials`, the surname alone without
// initials, "" without a surname. A trailing ", suffix" goes first; with a
// comma left, the surname is what precedes the first one; otherwise the last
// word (a last Jr/Sr/II/III/IV dropped while another word remains) with the
// all-a-z words just before it (de, van der).
std::string authorFromFullName(std::string_view name);
// AUTHOR from a surname and given names apart: initials from the given names.
std::string authorFromParts(std::string_view surname, std::string_view givenNames);
// The initials of given names: the first (UTF-8) character of each part of
// each word, parts split at '.', '-' and U+2010, a-z as A-Z.
std::string initialsOf(std::string_view givenNames);

// A year from a cell or field of digits (blanks around allowed): 1..9999.
int yearFromDigits(std::string_view text);
// A year from exactly four digits (blanks around allowed), 1..9999.
int yearFromFourDigits(std::string_view text);
// The year of a free-text reference: the first run of exactly four ASCII
// digits (no digit on either side) from 1500 to citingYear + 1 (no upper
// bound when the citing year is kNoYear); runs outside are passed over.
int yearInFreeText(std::string_view text, int citingYear);
// A page range up to its first '-'.
std::string_view pageStart(std::string_view page);

struct ReferenceElements {
  std::string author;  // AUTHOR already built; "" for none
  int year;            // kNoYear for none
  std::string_view source, volume, page, doi;  // raw; doi with or without its prefix
};

// Whether an AUTHOR, a YEAR, a SOURCE, a volume or a page is there (the DOI
// alone does not count).
bool hasUsableElement(const ReferenceElements& elements);
// Writes the reference text into `out` (cleared first).
void buildReferenceText(const ReferenceElements& elements, std::string& out);

}  // namespace rankfreq::exchange
