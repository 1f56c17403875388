// The import's resolution of cited identifiers against every work it meets
// (the inputs' open-source records, then the --lookup paths), the list of
// identifiers left bare, the report's counts, and one paper one record across
// sources; checked on the table crtool writes.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace rankfreq::exchange::testing {
namespace {

// W1 cites W2 (twice), W3 (a citing work of the same input) and W9 (met
// only in a folder's dot-file). The Crossref record cites W2's DOI, in
// another case, a DOI no work has (with a text of its own) and nothing usable.
const char* const kOpenAlexInput =
    R"({"id":"https://openalex.org/W1","doi":"https://doi.org/10.5/A1","publication_year":2020,)"
    R"("referenced_works":["https://openalex.org/W2","https://openalex.org/W3","https://openalex.org/W9",)"
    R"("https://openalex.org/W2"]})"
    "\n"
    R"({"id":"https://openalex.org/W3","publication_year":2001,"authorships":[)"
    R"({"author_position":"middle","author":{"display_name":"Zed Z"}},)"
    R"({"author_position":"first","author":{"display_name":"Martin Luther King, Jr."}}],)"
    R"("primary_location":{"source":null,"raw_source_name":"J, Of Things"},"biblio":{"volume":"7","first_page":"99"}})"
    "\n";
const char* const kCrossrefInput =
    R"({"message-type":"work","message":{"DOI":"10.5/C1","issued":{"date-parts":[[2021]]},"reference":[)"
    R"({"key":"r1","DOI":"10.1098/RSTB.1990.0100"},)"
    R"({"key":"r2","unstructured":"Smith, J. Nature 1999, vol 3","DOI":"10.9/None"},)"
    R"({"key":"r3"}]}})";
// The lookup folder: a.jsonl comes before b/works.json in byte order, so its
// W2 stands for W2; the dot-file and the text file are passed over.
const char* const kLookupW2 =
    R"({"id":"https://openalex.org/W2","doi":"https://doi.org/10.1098/rstb.1990.0100","publication_year":1990,)"
    R"("authorships":[{"author_position":"first","author":{"display_name":"E. O. Wilson"}}],)"
    R"("primary_location":{"source":{"display_name":"Phil. Trans., B"}},"biblio":{"volume":"330","first_page":"12"}})"
    "\n";
const char* const kLaterW2 =
    R"({"meta":{"count":1},"results":[{"id":"https://openalex.org/W2","publication_year":1991,"authorships":[]}]})";
const char* const kHiddenW9 = R"({"id":"https://openalex.org/W9","publication_year":1950})";

const std::string kW2Text = "Wilson EO, 1990, Phil. Trans. B, V330, P12, DOI 10.1098/rstb.1990.0100";
const std::string kW3Text = "King ML, 2001, J Of Things, V7, P99";

class ImportResolution : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    std::filesystem::create_directories(file("lookup/b"));
    write({{"openalex.jsonl", kOpenAlexInput},
           {"crossref.json", kCrossrefInput},
           {"lookup/a.jsonl", kLookupW2},
           {"lookup/b/works.json", kLaterW2},
           {"lookup/.hidden.json", kHiddenW9},
           {"lookup/notes.txt", "not an export"}});
  }
};

TEST_F(ImportResolution, IdentifiersResolvedWithinInputsThroughLookupsAndAcrossSources) {
  const ImportResult result =
      run({"import", "--unresolved", "missing.txt", "openalex.jsonl", "crossref.json", "--lookup", "lookup"});
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.rows, (std::vector<Row>{
                             {kW2Text, "1990", "W1", "2020"},
                             {kW3Text, "2001", "W1", "2020"},
                             {"W9", "", "W1", "2020"},
                             {kW2Text, "1990", "W1", "2020"},
                             // The same work cited by DOI from another source reads the same.
                             {kW2Text, "1990", "10.5/C1", "2021"},
                             {"Smith, J. Nature 1999, vol 3, DOI 10.9/None", "1999", "10.5/C1", "2021"},
                         }));
  // Only bare identifiers are listed: the DOI with a text of its own is not.
  EXPECT_EQ(testsupport::readFile(file("missing.txt")), "W9\n");
  EXPECT_EQ(result.errorOutput,
            "files                       2\n"
            "citing records read         3\n"
            "duplicates skipped          0\n"
            "references written          6\n"
            "references resolved         4\n"
            "references left as an identifier 1\n"
            "references left out         1\n"
            "references without a year   1\n"
            "references cut              0\n");
}

TEST_F(ImportResolution, WithoutLookupsIdentifiersStayBareAndAreListedOnceInByteOrder) {
  write({{"more.jsonl", R"({"id":"https://openalex.org/W20","referenced_works":["https://openalex.org/W9",)"
                        R"("https://openalex.org/W10","https://openalex.org/W9"]})"
                        "\n"
                        R"({"lens_id":"000-1","references":[{"lens_id":"001-2"}]})"}});
  const ImportResult result =
      run({"import", "--unresolved", "missing.txt", "openalex.jsonl", "crossref.json", "more.jsonl"});
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.rows[0], (Row{"W2", "", "W1", "2020"}));
  EXPECT_EQ(result.rows[4], (Row{"DOI 10.1098/RSTB.1990.0100", "", "10.5/C1", "2021"}));
  EXPECT_EQ(result.rows.back(), (Row{"LENS 001-2", "", "000-1", ""}));
  EXPECT_EQ(testsupport::readFile(file("missing.txt")),
            "W10\nW2\nW9\ndoi:10.1098/rstb.1990.0100\nlens:001-2\n");
}

TEST_F(ImportResolution, UnresolvedListWrittenWhenEmptyAndReplacedOnlyWithForce) {
  write({{"savedrecs.txt", "PT J\nUT WOS:1\nCR A, 1990, X\nER\n"}});
  ASSERT_EQ(run({"import", "--unresolved", "missing.txt", "savedrecs.txt"}).exitCode, 0);
  EXPECT_EQ(testsupport::readFile(file("missing.txt")), "");
  testsupport::writeFile(file("missing.txt"), "kept");
  const ImportResult refused = run({"import", "-o", "new.dbf", "--unresolved", "missing.txt", "openalex.jsonl"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.errorOutput, "crtool: missing.txt: exists already (--force replaces it)\n");
  EXPECT_EQ(testsupport::readFile(file("missing.txt")), "kept");
  // Lookup paths are taken in the order given: here b/works.json's W2 first.
  const ImportResult again = run({"import", "--force", "--unresolved", "missing.txt", "openalex.jsonl", "--lookup",
                                  "lookup/b/works.json", "--lookup", "lookup"});
  ASSERT_EQ(again.exitCode, 0) << again.errorOutput;
  EXPECT_EQ(again.rows[0], (Row{"[Anonymous], 1991", "1991", "W1", "2020"}));
  EXPECT_EQ(testsupport::readFile(file("missing.txt")), "W9\n");
}

TEST_F(ImportResolution, OnePaperOneRecordAcrossSourcesByDoiAndIdentifier) {
  write({
      // Web of Science first: its DOI takes W1's place.
      {"savedrecs.txt", "FN x\nPT J\nUT WOS:1\nDI 10.5/a1\nPY 2020\nCR A, 1990, X\nER\nEF\n"},
      // W1 is skipped by its DOI; its id W1 counts as met too, so the next
      // record (W1 again, another DOI) is skipped, and its DOI makes the
      // Scopus record a duplicate in turn.
      {"w1.jsonl", R"({"id":"https://openalex.org/W1","doi":"doi:10.5/A1","referenced_works":["https://openalex.org/W5"]})"
                   "\n"
                   R"({"id":"https://openalex.org/W1","doi":"10.5/Z","referenced_works":["https://openalex.org/W6"]})"},
      {"scopus.csv", "EID,DOI,Year,References\n2-s2.0-1,HTTPS://DX.DOI.ORG/10.5/z,2019,\"B (1991) Y\"\n"
                     "2-s2.0-2,10.5/new,2019,\"C (1992) Z\"\n"},
  });
  const ImportResult result = run({"import", "savedrecs.txt", "w1.jsonl", "scopus.csv"});
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  EXPECT_EQ(result.rows, (std::vector<Row>{{"A, 1990, X", "1990", "WOS:1", "2020"},
                                           {"C (1992) Z", "1992", "2-s2.0-2", "2019"}}));
  EXPECT_NE(result.errorOutput.find("duplicates skipped          3\n"), std::string::npos) << result.errorOutput;
}

}  // namespace
}  // namespace rankfreq::exchange::testing
