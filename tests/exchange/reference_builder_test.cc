// The reference text of the open sources: the AUTHOR rule for full names and
// for names given apart, the element clean-up, the year rules and the shape of
// the whole text.
#include "exchange/sources/reference_builder.h"

#include <gtest/gtest.h>

#include "exchange/export_record.h"

namespace rankfreq::exchange {
namespace {

TEST(ReferenceAuthor, FullNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mário Jorge Cardoso de Mendonça", "de Mendonça MJC"},
      {"R.J. Harper", "Harper RJ"},
      {"E. O. Wilson", "Wilson EO"},
      {"Mäler, Karl-Göran", "Mäler KG"},
      {"Johannes Diderik van der Waals", "van der Waals JD"},
      {"van der Waals", "van der Waals"},
      // Suffixes: after a comma, or as a last word while another remains.
      {"Martin Luther King, Jr.", "King ML"},
      {"Martin Luther King Jr", "King ML"},
      {"King, Martin Luther, III", "King ML"},
      {"John Smith iv", "Smith J"},
      {"Jr.", "Jr."},
      // Hyphen and U+2010 split a given name into parts; lower-case words
      // give initials too, upper-cased when a-z.
      {"Jean‐Paul Sartre", "Sartre JP"},
      {"Smith, jean-paul", "Smith JP"},
      // A whole UTF-8 first character, kept as it is.
      {"Émile Durkheim", "Durkheim É"},
      {"Ørsted, åse", "Ørsted å"},
      {"Ψ. Ξ. Αθηνά", "Αθηνά ΨΞ"},
      // Blanks of every kind split words; the surname keeps its own case.
      {"  Ana\tMaria\n SILVA  ", "SILVA AM"},
      {"Plato", "Plato"},
      {"Smith, ", "Smith"},
      {", John", ""},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& [name, author] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(authorFromFullName(name), author);
  }
}

TEST(ReferenceAuthor, SurnameAndGivenNamesApart) {
  EXPECT_EQ(authorFromParts("de Mendonça", "Mário Jorge"), "de Mendonça MJ");
  EXPECT_EQ(authorFromParts("Harper", "R.J."), "Harper RJ");
  EXPECT_EQ(authorFromParts("Wilson", ""), "Wilson");
  EXPECT_EQ(authorFromParts("", "Edward"), "");
  EXPECT_EQ(authorFromParts(" Smith,  Jones ", "a"), "Smith Jones A");
}

TEST(ReferenceText, ElementsJoinedAndCleaned) {
  std::string out;
  buildReferenceText({"Wilson EO", 1990, "Phil. Trans., Biol. Sci.", "329", "121", "https://doi.org/10.1098/RSTB"}, out);
  EXPECT_EQ(out, "Wilson EO, 1990, Phil. Trans. Biol. Sci., V329, P121, DOI 10.1098/RSTB");
  // No author: [Anonymous]; empty elements left out; blanks of every kind
  // collapsed; a no-break space is no blank.
  buildReferenceText({"", kNoYear, " J\r\n\v\fX ", " ", "\t", ""}, out);
  EXPECT_EQ(out, "[Anonymous], J X");
  buildReferenceText({"", 2001, "A\xC2\xA0" "B", ",", "12", "doi:"}, out);
  EXPECT_EQ(out, "[Anonymous], 2001, A\xC2\xA0" "B, P12");
  EXPECT_TRUE(hasUsableElement({"", kNoYear, "", "", "7", ""}));
  EXPECT_FALSE(hasUsableElement({"", kNoYear, " , ", "", "", "10.1/x"}));
}

TEST(ReferenceYear, DigitsFourDigitsAndFreeText) {
  EXPECT_EQ(yearFromDigits(" 1990 "), 1990);
  EXPECT_EQ(yearFromDigits("812"), 812);
  EXPECT_EQ(yearFromDigits("0"), kNoYear);
  EXPECT_EQ(yearFromDigits("10000"), kNoYear);
  EXPECT_EQ(yearFromDigits("19a0"), kNoYear);
  EXPECT_EQ(yearFromFourDigits("2012"), 2012);
  EXPECT_EQ(yearFromFourDigits("812"), kNoYear);
  EXPECT_EQ(yearFromFourDigits("0000"), kNoYear);

  struct Case {
    const char* text;
    int citingYear;
    int year;
  };
  const Case cases[] = {
      {"Smith J (2009) Nature 12:1-10", 2020, 2009},
      // Runs of other lengths, and runs out of range, are passed over.
      {"Report 12345, page 1234, 1999", 2020, 1999},
      {"ISBN 9781234567897 (2005)", 2020, 2005},
      {"Vol 1499, 2030, 2019", 2020, 2019},
      {"Preprint 2021", 2020, 2021},
      {"Preprint 2022", 2020, kNoYear},
      {"Future 2300", kNoYear, 2300},
      {"no year here", 2020, kNoYear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(yearInFreeText(c.text, c.citingYear), c.year);
  }
  EXPECT_EQ(pageStart("121-130"), "121");
  EXPECT_EQ(pageStart("e1234"), "e1234");
}

}  // namespace
}  // namespace rankfreq::exchange
