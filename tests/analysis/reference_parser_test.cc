// The reference parser on the spellings the citation indexes use.
#include "analysis/reference_parser.h"

#include <gtest/gtest.h>

namespace rankfreq::analysis {
namespace {

struct Case {
  const char* text;
  ParsedReference expected;
};

class ReferenceParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceParserTest, SplitsIntoNormalisedParts) {
  const Case& c = GetParam();
  const ParsedReference got = parseReference(c.text);
  EXPECT_EQ(got.lastName, c.expected.lastName);
  EXPECT_EQ(got.initials, c.expected.initials);
  EXPECT_EQ(got.year, c.expected.year);
  EXPECT_EQ(got.source, c.expected.source);
  EXPECT_EQ(got.title, c.expected.title);
  EXPECT_EQ(got.volume, c.expected.volume);
  EXPECT_EQ(got.page, c.expected.page);
  EXPECT_EQ(got.dois, c.expected.dois);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ReferenceParserTest,
    ::testing::Values(
        Case{"SMITH JA, 1990, NATURE, V345, P123, DOI 10.1038/345123A0",
             {"SMITH", "JA", 1990, "NATURE", "", "345", "123", {"10.1038/345123a0"}}},
        Case{"Smith J., 1990, Nature London, V345, P123", {"SMITH", "J", 1990, "NATURE LONDON", "", "345", "123", {}}},
        Case{"SMITH J. C., 1990, NATURE, V345", {"SMITH", "JC", 1990, "NATURE", "", "345", "", {}}},
        Case{"LI J, 2001, CELL, P3", {"LI", "J", 2001, "CELL", "", "", "3", {}}},
        Case{"VAN DER WAALS JD, 1873, THESIS", {"VANDERWAALS", "JD", 1873, "THESIS", "", "", "", {}}},
        Case{"[Anonymous], 1968, PHYS REV, V171", {"ANONYMOUS", "", 1968, "PHYS REV", "", "171", "", {}}},
        Case{"BREAZEALE MA, COMMUNICATION", {"BREAZEALE", "MA", 0, "COMMUNICATION", "", "", "", {}}},
        // A source holding a comma; a page with a letter; several DOIs.
        Case{"LEE K, 2001, J PHYS, A-MATH GEN, V34, PL123, DOI [10.1/A, 10.1/b]",
             {"LEE", "K", 2001, "J PHYS A MATH GEN", "", "34", "L123", {"10.1/a", "10.1/b"}}},
        Case{"Smith, J., Jones, K.L., Growth of cells in soil (1990) Nature, 345 (6), pp. 123-125",
             {"SMITH", "J", 1990, "NATURE", "growth of cells in soil", "345", "123", {}}},
        Case{"Smith, J., (1990) Nature, 345, p. 123", {"SMITH", "J", 1990, "NATURE", "", "345", "123", {}}},
        Case{"Wang, X.-Y., Li, Z., Et al., Cells, soil, and growth (2004) J. Chem. Phys., 12, pp. 5-9. "
             "DOI: 10.1063/1.ABC",
             {"WANG", "XY", 2004, "J CHEM PHYS", "cells soil and growth", "12", "5", {"10.1063/1.abc"}}},
        Case{"", {"", "", 0, "", "", "", "", {}}}));

TEST(ReferenceParser, BlocksByYearAndFirstLetterOfTheName) {
  const std::pair<const char*, BlockKey> cases[] = {
      {"smith j, 1990, nature", {1990, 'S'}},
      {"Smith, J., Jones, K., Growth (1990) Nature", {1990, 'S'}},
      {"  [Anonymous], 1968, PHYS REV", {1968, 'A'}},
      {"1990, NATURE, V1", {1990, '#'}},
      {"BREAZEALE MA, COMMUNICATION", {0, 'B'}},
      {"\xC3\x96ZT\xC3\x9CRK A, 2000, X", {2000, '#'}},
      {"", {0, '#'}},
  };
  for (const auto& [text, block] : cases) EXPECT_EQ(blockOf(text), block) << text;
}

// The block's year is the parser's year: both read it by one rule, so a
// reference is never compared in one year's block while parsed as another's.
TEST(ReferenceParser, BlockAndParserFindTheSameYear) {
  const std::pair<const char*, int> cases[] = {
      {"SMITH J, 1990, NATURE", 1990},
      {"Smith, J., Growth (1990) Nature, 345, p. 1", 1990},
      {"SMITH J, 1990, NATURE (1991) SUPPL", 1991},  // a "(YYYY)" goes first
      {"Smith, J., (19x0) Nature (1990), 1", 1990},   // only four digits in brackets count
      {"1990, NATURE, V1", 1990},                     // no author
      {"1990, 1991, NATURE", 1990},
      {"\t SMITH J ,\t1990 , NATURE", 1990},
      {"SMITH J, 199, NATURE", 0},
      {"SMITH J, 19900, NATURE", 0},
      {"SMITH J, NATURE, 1990", 0},
      // A comma inside square brackets ends the first element for both.
      {"SMITH [X, 1999], 2000, NATURE", 0},
      {"[Anonymous], 1968, PHYS REV", 1968},
      {"1990", 1990},
      {"", 0},
  };
  for (const auto& [text, year] : cases) {
    EXPECT_EQ(blockOf(text).year, year) << text;
    EXPECT_EQ(parseReference(text).year, year) << text;
  }
}

}  // namespace
}  // namespace rankfreq::analysis
