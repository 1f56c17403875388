// The citing record's DOI and identified references, and the DOI rule every
// source shares: one known prefix dropped (any case), blanks trimmed, a-z
// lower-cased only in the lookup key.
#include "exchange/export_record.h"

#include <gtest/gtest.h>

namespace rankfreq::exchange {
namespace {

struct DoiCase {
  const char* raw;
  const char* text;
  const char* key;
};

TEST(DoiRule, PrefixCaseAndBlanks) {
  const DoiCase cases[] = {
      {"10.1098/RSTB.1990.0100", "10.1098/RSTB.1990.0100", "doi:10.1098/rstb.1990.0100"},
      {"https://doi.org/10.1/AbC", "10.1/AbC", "doi:10.1/abc"},
      {"HTTP://DOI.ORG/10.1/x", "10.1/x", "doi:10.1/x"},
      {"https://dx.doi.org/10.1/x", "10.1/x", "doi:10.1/x"},
      {"http://dx.doi.org/10.1/x", "10.1/x", "doi:10.1/x"},
      {"DOI:10.1/x", "10.1/x", "doi:10.1/x"},
      {" \t doi: 10.1/x \r\n", "10.1/x", "doi:10.1/x"},
      // One prefix only; what follows it is the DOI as given.
      {"doi:https://doi.org/10.1/x", "https://doi.org/10.1/x", "doi:https://doi.org/10.1/x"},
      // Only a-z/A-Z change case; other letters are compared as written.
      {"10.1/ÄÖ", "10.1/ÄÖ", "doi:10.1/ÄÖ"},
      // A prefix in the middle is part of the DOI.
      {"10.1/doi:x", "10.1/doi:x", "doi:10.1/doi:x"},
      {"", "", ""},
      {"  ", "", ""},
      {"https://doi.org/", "", ""},
  };
  for (const DoiCase& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(doiText(c.raw), c.text);
    EXPECT_EQ(doiKey(c.raw), c.key);
  }
}

TEST(CitingRecord, IdentifiedReferencesKeepKeyTextAndYearApart) {
  CitingRecord record;
  record.reset(3);
  record.setDoi(" https://doi.org/10.5/Q ");
  record.addReference("SMITH J, 1990, X", YearRule::SecondElement);
  record.addIdentifiedReference("W12", "W12", kNoYear, true);
  record.addIdentifiedReference("doi:10.1/a", "Vandamme, 2012, J X, DOI 10.1/A", 2012, false);
  record.addIdentifiedReference("", "", kNoYear, true);  // nothing to write: not added
  record.countLeftOut();
  ASSERT_EQ(record.referenceCount(), 3u);
  EXPECT_EQ(record.doi(), "10.5/Q");
  EXPECT_EQ(record.referenceKey(0), "");
  EXPECT_FALSE(record.referenceIsBare(0));
  EXPECT_EQ(record.referenceText(1), "W12");
  EXPECT_EQ(record.referenceKey(1), "W12");
  EXPECT_TRUE(record.referenceIsBare(1));
  EXPECT_EQ(record.referenceYear(1), kNoYear);
  EXPECT_EQ(record.referenceText(2), "Vandamme, 2012, J X, DOI 10.1/A");
  EXPECT_EQ(record.referenceKey(2), "doi:10.1/a");
  EXPECT_FALSE(record.referenceIsBare(2));
  EXPECT_EQ(record.referenceYear(2), 2012);
  EXPECT_EQ(record.leftOut(), 1u);
  record.reset(9);
  EXPECT_EQ(record.doi(), "");
  EXPECT_EQ(record.leftOut(), 0u);
  EXPECT_EQ(record.referenceCount(), 0u);
}

}  // namespace
}  // namespace rankfreq::exchange
