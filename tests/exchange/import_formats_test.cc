// Exports of each format in, table rows out: the reading rules, duplicates,
// widths and the cut, checked on the table crtool writes.
#include <gtest/gtest.h>

#include "import_fixture.h"
#include "support/le_bytes.h"

namespace rankfreq::exchange::testing {
namespace {

// Each FormatCase gives export files and options and the exact rows that must come out. The
// parameterised test writes the files, runs the import with the options first and the files in
// their listed order, then compares rows, field names and field widths as read back from the
// table. A separate test checks the printed report, whose counts the rows alone cannot show.
struct FormatCase {
  std::string name;
  std::vector<InputFile> files;
  std::vector<std::string> options;  // before the files
  std::vector<Row> rows;             // CR, RPY, UT, PY
  int crWidth = 0;                   // 0: not checked
  int utWidth = 0;
};

// Returns the text as little-endian UTF-16 behind a byte order mark. The input must be complete,
// well-formed UTF-8, since the continuation bytes are read without a bounds check.
std::string utf16le(std::string_view utf8) {
  // Enough for the tests: ASCII, two-byte sequences and one four-byte one.
  std::string out = "\xFF\xFE";
  // The loop header has no step: each branch moves i on by the length of the sequence it decoded.
  for (size_t i = 0; i < utf8.size();) {
    // Where char is signed, a lead byte such as 0xC3 would be negative and pass for ASCII without
    // this cast.
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    // The lead byte gives the length and the top bits, each further byte six more. For \xC3\xBC,
    // 0xC3 & 0x1F is 3, shifted to 0xC0, and 0xBC & 0x3F is 0x3C, which together make 0xFC.
    if (c < 0x80) cp = c, i += 1;
    else if (c < 0xE0) cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F), i += 2;
    else if (c < 0xF0) cp = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F), i += 3;
    else
      cp = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F),
      i += 4;
    auto unit = [&](uint32_t u) { out += testsupport::leBytes(u, 2); };
    // Code points from 0x10000 up need a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its top
    // ten bits, 0x3D, give 0xD83D and its low ten, 0x200, give 0xDE00.
    if (cp >= 0x10000) unit(0xD800 + ((cp - 0x10000) >> 10)), unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    else unit(cp);
  }
  return out;
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// With the two bytes of \xC3\xA9 behind it this makes 255 bytes, one over the widest column. A cut
// at 254 would split that character, so it goes whole and 253 bytes remain in a column 254 wide.
// Must be defined before kCases, which uses it.
const std::string k253(253, 'x');

// A record without an identifier is never a duplicate: A, 1990 is written from both files. A
// skipped record loses its references even when the first one had none, as W1 in one.txt shows.
// The year is taken before the cut: with --width 2 the two bytes would end inside the second
// character of M\xC3\xBCller, so only M is stored, yet RPY is still 1985.
const FormatCase kCases[] = {
    {"PlainTextReferencesYearsIdentifiers",
     {{"a.txt",
       "FN x\nVR 1.0\nPT J\nAU Smith, J\n   Doe, K\n"
       "CR GOOS F, 1947, ANN PHYS-BERLIN, V1, P333\n   [Anonymous], 1968, PHYS REV, V171\n"
       "   BREAZEALE MA, COMMUNICATION\nPY 1990\nUT WOS:000000000000001\nER\n\nEF\n"}},
     {},
     {{"GOOS F, 1947, ANN PHYS-BERLIN, V1, P333", "1947", "WOS:000000000000001", "1990"},
      {"[Anonymous], 1968, PHYS REV, V171", "1968", "WOS:000000000000001", "1990"},
      {"BREAZEALE MA, COMMUNICATION", "", "WOS:000000000000001", "1990"}},
     39,
     19},
    {"PlainTextLineEndsMarksAndBlanks",
     {{"a.txt",
       "\xEF\xBB\xBF"
       "FN x\r\nPT J\r\nCR \t A\tB, 1980 , C \t\r\n\r\n   \r\n\xEF\xBB\xBF   D, 81, E\r\nCR\r\n"
       "   F,1982\rG\r\nPY  1985 \r\nUT  W 1 \r\nER\r\nPT J\r\nPY 85\r\nCR H, 1983\r\nER"}},
     {},
     {{"A B, 1980 , C", "1980", "W 1", "1985"},
      {"D, 81, E", "", "W 1", "1985"},
      {"F,1982 G", "", "W 1", "1985"},
      {"H, 1983", "1983", "", ""}}},
    {"PlainTextFirstIdentifierAndYearWin",
     {{"a.txt", "PT J\nUT A1\n   A9\nUT A2\nPY 1990\nPY 1991\nCR R, 2000, X\nER\n"}},
     {},
     {{"R, 2000, X", "2000", "A1", "1990"}}},
    {"DuplicatesAcrossFilesSkippedWhole",
     {{"one.txt", "PT J\nUT W1\nPY 1990\nER\nPT J\nCR A, 1990\nER\n"},
      {"two.txt",
       "PT J\nCR B, 1991\nUT W1\nER\nPT J\nCR A, 1990\nER\nPT J\nUT W2\nCR C, 1992\nER\n"
       "PT J\nUT  W2\nCR D, 1993\nER\n"}},
     {},
     {{"A, 1990", "1990", "", ""}, {"A, 1990", "1990", "", ""}, {"C, 1992", "1992", "W2", ""}},
     7,
     2},
    {"FilesJoinedWithCat",
     {{"all.txt", "FN x\nVR 1.0\nPT J\nCR A, 1990\nER\nEF\nFN x\nVR 1.0\nPT J\nCR B, 1991\nER\nEF"}},
     {},
     {{"A, 1990", "1990", "", ""}, {"B, 1991", "1991", "", ""}},
     7,
     1},
    {"LongestReferenceCutAtWholeCharacter",
     {{"a.txt", "PT J\nUT " + std::string(254, 'u') + "\nCR " + k253 + "\xC3\xA9" +
                    "\nCR Z, 2001\nER\n"
                    "PT J\nUT " +
                    std::string(254, 'u') + "\nCR skipped, 1999\nER\n"}},
     {},
     {{k253, "", std::string(254, 'u'), ""}, {"Z, 2001", "2001", std::string(254, 'u'), ""}},
     254,
     254},
    {"ChosenWidthCutsAndKeepsTheYear",
     {{"a.txt", "PT J\nCR M\xC3\xBCller K, 1985, Z\nCR AB, 1986\nER\n"}},
     {"--width", "2"},
     {{"M", "1985", "", ""}, {"AB", "1986", "", ""}},
     2,
     1},
    {"NoReferencesGiveAnEmptyTable", {{"a.txt", "PT J\nUT W1\nPY 1990\nER\n"}}, {}, {}, 1, 1},
    {"TabDelimitedColumnsAndPieces",
     {{"a.txt",
       "PT\tAU\tCR\tPY\tUT\n"
       "J\tSmith\tA B, 1990, X; C D, 1991, Y;  ; E F\t 1999 \tWOS:1\textra\n"
       "\n"
       "PT\tAU\tCR\tPY\tUT\n"
       "J\tDoe\n"
       "J\tRoe\tG, 1992\t19999\tWOS:1\n"
       "J\tPoe\tH, 1993\t2001\tWOS:2\n"}},
     {},
     {{"A B, 1990, X", "1990", "WOS:1", "1999"},
      {"C D, 1991, Y", "1991", "WOS:1", "1999"},
      {"E F", "", "WOS:1", "1999"},
      {"H, 1993", "1993", "WOS:2", "2001"}}},
    {"TabDelimitedExactHeaderFirstMatchNoIdentifier",
     {{"a.txt", "cr\tCR\tCR\tPY \n1\tA, 1990\tB, 1991\t1995\n1\tA, 1990\t\t1995\n"}},
     {},
     {{"A, 1990", "1990", "", ""}, {"A, 1990", "1990", "", ""}}},
    {"TabDelimitedUtf16",
     {{"a.txt", utf16le("PT\tCR\tUT\tPY\r\nJ\tM\xC3\xBCller K, 1985; \xF0\x9F\x98\x80 X, 1986\tW1\t1990\r\n")}},
     {},
     {{"M\xC3\xBCller K, 1985", "1985", "W1", "1990"}, {"\xF0\x9F\x98\x80 X, 1986", "1986", "W1", "1990"}}},
    {"ScopusReferencesAndYears",
     {{"s.csv",
       "Authors,Title,Year,Source title,References,EID\n"
       "\"Hart, H.\",T,2001,S,\"Hart, H.L.A., (1994) The Concept of Law; Smith, J., (ed.) (1990) Book; "
       "No year (19x4) ref\",2-s2.0-1\n"}},
     {},
     {{"Hart, H.L.A., (1994) The Concept of Law", "1994", "2-s2.0-1", "2001"},
      {"Smith, J., (ed.) (1990) Book", "1990", "2-s2.0-1", "2001"},
      {"No year (19x4) ref", "", "2-s2.0-1", "2001"}}},
    {"ScopusQuotingRules",
     {{"s.csv",
       "\"References\",\"EID\",\"Year\"\r\n"
       "\"A, (1999) \"\"Q\"\", x;\r\nB, (2000) y\",e1, 2002 \r\n"
       "R (1995) a\"b,\"e\"2\"x\",20021\n"
       "\"\r\nK (1997) z;\r\n\",e3,2004\n"
       "\n"
       "References,EID,Year\n"
       "C (1996),e1,2003\n"}},
     {},
     {{"A, (1999) \"Q\", x; B, (2000) y", "1999", "e1", "2002"},
      {"R (1995) a\"b", "1995", "e2\"x\"", ""},
      {"K (1997) z;", "1997", "e3", "2004"}}},
};

class ImportFormats : public ImportFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ImportFormats, ExportBecomesRows) {
  const FormatCase& c = GetParam();
  write(c.files);
  std::vector<std::string> args = {"import"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  // The order matters, because the first record with an identifier is kept and later ones are
  // skipped.
  for (const InputFile& f : c.files) args.push_back(f.name);
  const ImportResult result = run(args);
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.rows, c.rows);
  // An ASSERT, since the checks below index the four fields.
  ASSERT_EQ(result.fields.size(), 4u);
  EXPECT_EQ(result.fields[0].first, "CR");
  EXPECT_EQ(result.fields[1], (std::pair<std::string, int>("RPY", 4)));
  EXPECT_EQ(result.fields[2].first, "UT");
  EXPECT_EQ(result.fields[3], (std::pair<std::string, int>("PY", 4)));
  // The width is that of the longest reference written, 39 bytes for the GOOS F line of the first
  // case, unless --width or the limit of 254 sets it.
  if (c.crWidth > 0) {
    EXPECT_EQ(result.fields[0].second, c.crWidth);
  }
  // When no row has an identifier the expected width is 1, not 0, because 0 in the case means
  // unchecked and the column still exists.
  if (c.utWidth > 0) {
    EXPECT_EQ(result.fields[2].second, c.utWidth);
  }
}

INSTANTIATE_TEST_SUITE_P(Crtool, ImportFormats, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The report counts what happened; the widths follow only the rows written.
TEST_F(ImportFixture, ReportCountsRecordsDuplicatesYearsAndCuts) {
  // Of the four records the second in one.txt and the first in two.csv repeat W1 and are skipped,
  // so C, D and E add nothing to the reference counts. That leaves A, B and F.
  write({{"one.txt", "PT J\nUT W1\nCR A, 1990\nCR B\nER\nPT J\nUT W1\nCR C, 1991\nER\n"},
         {"two.csv", "References,EID\n\"D, (1992); E\",W1\nF (1993),\n"}});
  // At width 1 the references A, 1990 and F (1993) are cut, while B fits and is the one without a
  // year.
  const ImportResult result = run({"import", "--width", "1", "one.txt", "two.csv"});
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  // The report goes to standard error on success too, and is compared whole, so a changed label or
  // column spacing fails here.
  EXPECT_EQ(result.errorOutput,
            "files                       2\n"
            "citing records read         4\n"
            "duplicates skipped          2\n"
            "references written          3\n"
            "references resolved         0\n"
            "references left as an identifier 0\n"
            "references left out         0\n"
            "references without a year   1\n"
            "references cut              2\n");
}

}  // namespace
}  // namespace rankfreq::exchange::testing
