// The open sources read from small real-shaped exports: what each reader
// hands on (works, citing records, references with their keys), the
// recognition of every kind from its content, lookup mode, and every fault at
// its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/export_reader.h"

namespace rankfreq::exchange {
namespace {

// Every event as one line of text, in the order the reader sent it.
class Capture : public RecordSink {
 public:
  // Works, records and references share one list, so comparing it also checks their order, for
  // example that a work comes before its own record.
  std::vector<std::string> events;

  // The form is: work LINE [id key] [DOI key] text @year. An absent key leaves empty brackets, so
  // the two keys cannot be mistaken for each other.
  void work(const Work& w) override {
    events.push_back("work " + std::to_string(w.line) + " [" + std::string(w.idKey) + "] [" +
                     std::string(w.doiKey) + "] " + std::string(w.text) + yearText(w.year));
  }
  // The count of left out references is added only when it is not zero, which keeps the expected
  // lines of ordinary records short.
  void record(const CitingRecord& r) override {
    events.push_back("record " + std::to_string(r.line()) + " UT=" + std::string(r.identifier()) +
                     yearText(r.year()) + " DOI=" + std::string(r.doi()) +
                     (r.leftOut() ? " left out " + std::to_string(r.leftOut()) : ""));
    // References follow their record, indented by two spaces. The word bare marks one whose text
    // is nothing but its identifier; the brackets hold the key it can be looked up by, empty when
    // it has none.
    for (size_t i = 0; i < r.referenceCount(); ++i)
      events.push_back("  " + std::string(r.referenceIsBare(i) ? "bare " : "") + "[" +
                       std::string(r.referenceKey(i)) + "] " + std::string(r.referenceText(i)) +
                       yearText(r.referenceYear(i)));
  }

 private:
  // An unknown year prints nothing, so a missing @ in an expected line is itself a check.
  static std::string yearText(int year) { return year == kNoYear ? "" : " @" + std::to_string(year); }
};

struct Outcome {
  // Keeps this default when readExport throws, so it says something only when fault is empty.
  ExportFormat format = ExportFormat::PlainText;
  std::vector<std::string> events;
  std::string fault;  // "LINE: text" when the reading stopped
};

// Reads bytes from memory with the real reader and turns the result into text. The default limit
// of 1048576 bytes is far above any input here; the fault test passes 1024 to reach it cheaply.
Outcome read(const std::string& bytes, ReadMode mode = ReadMode::Citing, size_t maxLine = 1 << 20) {
  LineReader in(bytes, maxLine);
  Capture sink;
  Outcome outcome;
  // Only InputError is turned into text; any other exception goes through and fails the test.
  try {
    outcome.format = readExport(in, sink, mode);
  } catch (const InputError& e) {
    outcome.fault = std::to_string(e.line) + ": " + std::string(faultText(e.fault));
  }
  // Outside the try block, so the events sent before a fault are kept and a test can check what
  // was handed on up to that point.
  outcome.events = sink.events;
  return outcome;
}

using Lines = std::vector<std::string>;

const char* const kOpenAlexWork = R"({"id":"https://openalex.org/W2016336925","doi":"https://doi.org/10.1098/RSTB.1990.0100",
 "title":"x","publication_year":1990,
 "authorships":[{"author_position":"middle","author":{"display_name":"Ann Other"}},
                {"author_position":"first","author":{"display_name":"E. O. Wilson"}}],
 "primary_location":{"source":{"display_name":"Philosophical Transactions, Biological Sciences"},"raw_source_name":"Phil Trans"},
 "biblio":{"volume":"329","issue":"1253","first_page":"121","last_page":"130"},
 "referenced_works":["https://openalex.org/W1","https://openalex.org/W22",null,""],
 "abstract_inverted_index":{"a":[0]}})";

TEST(OpenSources, OpenAlexWorkAndItsRecord) {
  const Outcome o = read(kOpenAlexWork);
  EXPECT_EQ(o.fault, "");
  EXPECT_EQ(o.format, ExportFormat::Json);
  // The author in first position wins over list order. The comma inside the source name is
  // dropped, since commas separate the parts of the text. The DOI loses its link prefix
  // everywhere, but only the key is put in lower case: the text and the record keep RSTB. The null
  // and the empty reference are counted as left out.
  EXPECT_EQ(o.events, (Lines{"work 1 [W2016336925] [doi:10.1098/rstb.1990.0100] Wilson EO, 1990, Philosophical "
                             "Transactions Biological Sciences, V329, P121, DOI 10.1098/RSTB.1990.0100 @1990",
                             "record 1 UT=W2016336925 @1990 DOI=10.1098/RSTB.1990.0100 left out 2",
                             "  bare [W1] W1", "  bare [W22] W22"}));
}

TEST(OpenSources, OpenAlexElseRules) {
  // No authorship in first position: the first one; no source: the raw
  // source name unless it is a link; no year, DOI or biblio: left out.
  const Outcome o = read(
      R"({"id":"https://openalex.org/W5","authorships":[{"author":{"display_name":"Mäler, Karl-Göran"}}],)"
      R"("primary_location":{"source":null,"raw_source_name":"Ecol, Econ"},"referenced_works":[]})"
      "\n"
      R"({"id":"https://openalex.org/W6","publication_year":"1990","authorships":[],)"
      R"("primary_location":{"source":{"display_name":""},"raw_source_name":"https://x.org/j"},"doi":null})");
  EXPECT_EQ(o.fault, "");
  // The year of W6 is a JSON string, not a number, and is not taken. A hyphenated given name
  // yields both initials, so Karl-Göran becomes KG. With no author at all the text starts with
  // [Anonymous].
  EXPECT_EQ(o.events, (Lines{"work 1 [W5] [] Mäler KG, Ecol Econ", "record 1 UT=W5 DOI=",
                             "work 2 [W6] [] [Anonymous]", "record 2 UT=W6 DOI="}));
}

TEST(OpenSources, EveryEnvelopeAndSpacingReadAlike) {
  const std::string work = R"({"id":"https://openalex.org/W7","publication_year":2001})";
  const std::string crossref = R"({"DOI":"10.5/C","issued":{"date-parts":[[2002,1]]}})";
  const std::string lensWork = R"({"lens_id":"000-111","year_published":2003})";
  const std::string content =
      "\xEF\xBB\xBF \n{\"meta\":{\"count\":1},\"results\":[" + work + "]}\n"  // an OpenAlex page
      "[" + work + " ,\n " + crossref + "]" +                                // an array, mixed kinds
      "{\"message-type\":\"work-list\",\"message\":{\"items\":[" + crossref + "]}}" +
      "\t{ \"message-type\" : \"work\" , \"message\" : " + crossref + " }\r\n" +
      "{\"data\":[" + lensWork + "]}\n" + work + "\n";
  const Outcome o = read(content);
  EXPECT_EQ(o.fault, "");
  // The identifier of a record and the key of a work differ in form: UT has 000-111 where the key
  // has lens:000-111, and a Crossref UT keeps the case of the DOI that its key lowers.
  const Lines expected{"work 2 [W7] [] [Anonymous], 2001 @2001",
                       "record 2 UT=W7 @2001 DOI=",
                       "work 3 [W7] [] [Anonymous], 2001 @2001",
                       "record 3 UT=W7 @2001 DOI=",
                       "work 4 [] [doi:10.5/c] [Anonymous], 2002, DOI 10.5/C @2002",
                       "record 4 UT=10.5/C @2002 DOI=10.5/C",
                       "work 4 [] [doi:10.5/c] [Anonymous], 2002, DOI 10.5/C @2002",
                       "record 4 UT=10.5/C @2002 DOI=10.5/C",
                       "work 4 [] [doi:10.5/c] [Anonymous], 2002, DOI 10.5/C @2002",
                       "record 4 UT=10.5/C @2002 DOI=10.5/C",
                       "work 5 [lens:000-111] [] [Anonymous], 2003 @2003",
                       "record 5 UT=000-111 @2003 DOI=",
                       "work 6 [W7] [] [Anonymous], 2001 @2001",
                       "record 6 UT=W7 @2001 DOI="};
  EXPECT_EQ(o.events, expected);
  // Lookup mode: the works alone.
  Lines works;
  // rfind with position 0 can match only at the start, so this is a prefix test: record lines and
  // indented references are dropped.
  for (const std::string& e : expected)
    if (e.rfind("work", 0) == 0) works.push_back(e);
  EXPECT_EQ(read(content, ReadMode::Lookup).events, works);
}

TEST(OpenSources, WorksOfASpacedPageOnTheirOwnLines) {
  const Outcome o = read("{\n \"meta\": {},\n \"results\": [\n  {\"id\": \"https://openalex.org/W1\"},\n"
                         "  {\n   \"id\": \"https://openalex.org/W2\"\n  },\n  {\"title\": \"no id\"}\n ]\n}\n");
  EXPECT_EQ(o.fault, "8: a work without an id");
  // The two works before the fault have already reached the sink, so whoever uses the reader must
  // be ready to discard what came before an error.
  EXPECT_EQ(o.events, (Lines{"work 4 [W1] [] [Anonymous]", "record 4 UT=W1 DOI=", "work 5 [W2] [] [Anonymous]",
                             "record 5 UT=W2 DOI="}));
}

TEST(OpenSources, CrossrefWorkAndReferences) {
  // The seven references each take another way: separate fields, free text with a DOI, free text
  // alone, a DOI alone, nothing usable, titles without an author, and an author beside free text.
  const std::string work = R"({"message-type":"work","message":{
  "DOI":"10.1016/J.ECOLECON.2010.01.001",
  "issued":{"date-parts":[[null]]},"published":{"date-parts":[[2010,3,1]]},
  "author":[{"given":"Karl-Göran","family":"Mäler"},{"given":"B","family":"Other"}],
  "container-title":["Ecological Economics"],"volume":"69","page":"1057-1064",
  "reference":[
   {"key":"r1","DOI":"10.1038/NATURE01","author":"Vandamme","year":"2012a","journal-title":"Nature, London","volume":"5","first-page":"10"},
   {"key":"r2","unstructured":"Smith J,  (1999)   Growth 12345 theory,\n 2009. Oxford","DOI":"https://doi.org/10.9/X"},
   {"key":"r3","unstructured":"Report of 2015 and 1400"},
   {"key":"r4","DOI":"10.1098/rstb.1990.0100"},
   {"key":"r5"},
   {"key":"r6","volume-title":"Book, Title","series-title":"Series","year":"n.d."},
   {"key":"r7","author":"A Singh","unstructured":"ignored 1999"}
  ]}})";
  const Outcome o = read(work);
  EXPECT_EQ(o.fault, "");
  // issued holds null, so the year comes from published. 2012a is read as 2012. In r2 the first
  // fitting year, 1999, wins over 2009, 12345 is no year, and runs of blanks and the line break
  // shrink to one blank. r3 gets no year: 2015 is later than the citing 2010, and 1400 is not
  // accepted either. r5 is the one left out. In r7 the author field wins, so the free text and its
  // 1999 are ignored.
  EXPECT_EQ(o.events,
            (Lines{"work 1 [] [doi:10.1016/j.ecolecon.2010.01.001] Mäler KG, 2010, Ecological Economics, V69, P1057, "
                   "DOI 10.1016/J.ECOLECON.2010.01.001 @2010",
                   "record 1 UT=10.1016/J.ECOLECON.2010.01.001 @2010 DOI=10.1016/J.ECOLECON.2010.01.001 left out 1",
                   "  [doi:10.1038/nature01] Vandamme, 2012, Nature London, V5, P10, DOI 10.1038/NATURE01 @2012",
                   "  [doi:10.9/x] Smith J, (1999) Growth 12345 theory, 2009. Oxford, DOI 10.9/X @1999",
                   "  [] Report of 2015 and 1400", "  bare [doi:10.1098/rstb.1990.0100] DOI 10.1098/rstb.1990.0100",
                   "  [] [Anonymous], Book Title", "  [] A Singh"}));
}

TEST(OpenSources, CrossrefUnstructuredYearBoundByTheCitingYear) {
  const Outcome o = read(R"({"DOI":"10.1/a","issued":{"date-parts":[[1998]]},)"
                         R"("reference":[{"unstructured":"In press 2000, printed 1999"}]})"
                         "\n"
                         R"({"DOI":"10.1/b","reference":[{"unstructured":"In press 2000, printed 1999"}]})");
  EXPECT_EQ(o.fault, "");
  // The citing year is 1998. 2000 comes first in the text but is too late, while 1999, one year
  // after the citing work, still passes.
  EXPECT_EQ(o.events[2], "  [] In press 2000, printed 1999 @1999");
  // Without a citing year that bound is gone and the first year in the text, 2000, is taken. Index
  // 5 is right because each record gives three events: work, record, reference.
  EXPECT_EQ(o.events[5], "  [] In press 2000, printed 1999 @2000");
}

TEST(OpenSources, LensJsonWork) {
  const Outcome o = read(R"({"data":[{"lens_id":"000-803-293-781-030","year_published":1990,)"
                         R"("external_ids":[{"type":"pmid","value":"1"},{"type":"doi","value":"10.1098/rstb.1990.0100"}],)"
                         R"("authors":[{"first_name":"Edward O.","last_name":"Wilson"}],"source":{"title":"Phil Trans"},)"
                         R"("volume":"329","start_page":"121","references":[{"lens_id":"001-1"},{"lens_id":""},{}]},)"
                         R"({"lens_id":"002","authors":[{"first_name":"Ann","last_name":"de Vries","initials":"A.M."}]}]})");
  EXPECT_EQ(o.fault, "");
  // The DOI is found by its type, behind a pmid entry. The references with an empty lens_id and
  // with none are both counted as left out. Where the author has initials they are used as they
  // stand, so A.M. keeps its full stops while Edward O. is shortened to EO.
  EXPECT_EQ(o.events, (Lines{"work 1 [lens:000-803-293-781-030] [doi:10.1098/rstb.1990.0100] Wilson EO, 1990, "
                             "Phil Trans, V329, P121, DOI 10.1098/rstb.1990.0100 @1990",
                             "record 1 UT=000-803-293-781-030 @1990 DOI=10.1098/rstb.1990.0100 left out 2",
                             "  bare [lens:001-1] LENS 001-1", "work 1 [lens:002] [] de Vries A.M.",
                             "record 1 UT=002 DOI="}));
}

TEST(OpenSources, LensCsv) {
  const std::string csv =
      "Lens ID,Title,Publication Year,Source Title,Volume,Start Page,DOI,Author/s,References\n"
      "000-1,\"A title, with comma\",2015,\"Journal, of X\",3,7,10.1/ABC,Mário Jorge de Mendonça; B Other,"
      "\"001-1; 002-2 ;; \n003-3\"\n"
      "Lens ID,Title,Publication Year,Source Title,Volume,Start Page,DOI,Author/s,References\n"
      "000-2,,15,,,,,,\n";
  const Outcome o = read(csv);
  EXPECT_EQ(o.fault, "");
  EXPECT_EQ(o.format, ExportFormat::LensCsv);
  // Only the first author is used, and the particle de stays with the surname. Empty pieces
  // between semicolons vanish without being counted as left out. The year column is taken as it
  // stands, so 15 remains 15.
  EXPECT_EQ(o.events, (Lines{"work 2 [lens:000-1] [doi:10.1/abc] de Mendonça MJ, 2015, Journal of X, V3, P7, DOI "
                             "10.1/ABC @2015",
                             "record 2 UT=000-1 @2015 DOI=10.1/ABC", "  bare [lens:001-1] LENS 001-1",
                             "  bare [lens:002-2] LENS 002-2", "  bare [lens:003-3] LENS 003-3",
                             "work 5 [lens:000-2] [] [Anonymous], 15 @15", "record 5 UT=000-2 @15 DOI="}));
  // Lookup mode needs no References column.
  EXPECT_EQ(read("Lens ID,DOI\n000-9,10.2/x\n", ReadMode::Lookup).events,
            (Lines{"work 2 [lens:000-9] [doi:10.2/x] [Anonymous], DOI 10.2/x"}));
  EXPECT_EQ(read("Lens ID,DOI\n000-9,10.2/x\n").fault, "1: no References column");
}

TEST(OpenSources, DimensionsCsv) {
  const std::string csv =
      "\"About the data: Exported on Dec 18, 2026. Criteria: x.\"\n"
      "Publication ID,DOI,Title,Source title/Anthology title,Source title,PubYear,Volume,Pagination,Authors,"
      "Cited references\n"
      "pub.1,10.1/D&amp;1,T,,J Econ &amp; Soc,2019,4,11-20,\"Smith, John A.; Doe, K\","
      "\"[Wilson, Edward O.; Other, A]|[ur.1; ur.2]|Phil Trans|1990|329|1253|121-130|10.1098/rstb.1990.0100|pub.9|50;"
      "[Mäler, Karl-Göran]|[]|Ecol; Econ|2010a|69||1057|||;[]|[]||||||10.5/ONLY||;[]|[]|||||||||;"
      "[&lt;Lee&gt;, Ann]|[]|&quot;Q&#39;s&quot;|1999\"\n";
  const Outcome o = read(csv);
  EXPECT_EQ(o.fault, "");
  EXPECT_EQ(o.format, ExportFormat::DimensionsCsv);
  // Entities are decoded in names, titles and the DOI alike, so &amp; in the DOI reaches the key
  // as a plain &. 2010a gives no year here, unlike 2012a in a Crossref reference. The entry with
  // empty fields throughout is the one left out, and the last entry is read although it stops
  // after its year. The work has no id key, only its DOI.
  EXPECT_EQ(o.events,
            (Lines{"work 3 [] [doi:10.1/d&1] Smith JA, 2019, J Econ & Soc, V4, P11, DOI 10.1/D&1 @2019",
                   "record 3 UT=pub.1 @2019 DOI=10.1/D&1 left out 1",
                   "  [doi:10.1098/rstb.1990.0100] Wilson EO, 1990, Phil Trans, V329, P121, DOI "
                   "10.1098/rstb.1990.0100 @1990",
                   "  [] Mäler KG, Ecol; Econ, V69, P1057", "  bare [doi:10.5/only] DOI 10.5/ONLY",
                   "  [] <Lee> A, 1999, \"Q's\" @1999"}));
  EXPECT_EQ(read("Publication ID,DOI\npub.1,10.1/x\n").fault, "1: no Cited references column");
  // The note is accepted without quotes as well, and lookup mode does without the Cited references
  // column.
  EXPECT_EQ(read("About the data: x\nPublication ID,DOI\npub.1,10.1/x\n", ReadMode::Lookup).events,
            (Lines{"work 3 [] [doi:10.1/x] [Anonymous], DOI 10.1/x"}));
}

TEST(OpenSources, WebOfScienceAndScopusGiveTheirDoi) {
  // The first DI wins over the second. These kinds send a record but no work event, and their
  // references have an empty key.
  EXPECT_EQ(read("FN x\nPT J\nUT WOS:1\nDI 10.1/WoS\nDI 10.1/second\nCR A, 1990, X\nER\n").events,
            (Lines{"record 2 UT=WOS:1 DOI=10.1/WoS", "  [] A, 1990, X @1990"}));
  EXPECT_EQ(read("UT\tDI\tCR\nWOS:2\thttps://doi.org/10.1/t\tB, 1991, Y\n").events,
            (Lines{"record 2 UT=WOS:2 DOI=10.1/t", "  [] B, 1991, Y @1991"}));
  EXPECT_EQ(read("EID,DOI,References\n2-s2.0-1,10.1/S,\"C (1992) Z\"\n").events,
            (Lines{"record 2 UT=2-s2.0-1 DOI=10.1/S", "  [] C (1992) Z @1992"}));
}

struct FaultCase {
  const char* name;
  std::string bytes;
  ReadMode mode;
  // In the form Outcome::fault has, line number first.
  const char* fault;
};

TEST(OpenSources, FaultsAtTheirLines) {
  const FaultCase cases[] = {
      {"BadLiteral", "{\"id\":\"https://openalex.org/W1\"}\n{\"a\":\n tru}\n", ReadMode::Citing, "3: not valid JSON"},
      {"CutShort", "{\"id\":\"https://openalex.org/W1\"}\n{\"a\":[1,\n2\n", ReadMode::Citing, "3: not valid JSON"},
      {"StrayClose", "[{\"DOI\":\"1\"}]\n\n]", ReadMode::Citing, "3: not valid JSON"},
      {"BadUtf8", "{\"DOI\":\"1\",\n\"t\":\"\xC3\x28\"}", ReadMode::Citing, "2: not valid JSON"},
      {"CommaBetweenValues", "{\"DOI\":\"1\"},\n{\"DOI\":\"2\"}", ReadMode::Citing, "1: not valid JSON"},
      {"NoId", "{\"DOI\":\"1\"}\n{\"id\":\"https://openalex.org/A1\"}", ReadMode::Citing, "2: a work without an id"},
      {"NotAnObject", "[{\"DOI\":\"1\"},\n 7]", ReadMode::Lookup, "2: a work without an id"},
      {"ScalarValue", "{\"DOI\":\"1\"} 12", ReadMode::Citing, "1: a work without an id"},
      {"UnknownEnvelope", "{\"message-type\":\"member\",\"message\":{}}", ReadMode::Citing,
       "1: a work without an id"},
      {"TooLong", "{\"DOI\":\"1\"}\n\n[\"" + std::string(2000, 'x') + "\"]", ReadMode::Citing,
       "3: a record too long"},
      {"CsvRowTooLong", "EID,References\n1,\"" + std::string(600, 'x') + "\n" + std::string(600, 'x') + "\"\n",
       ReadMode::Citing, "2: a record too long"},
      {"LineTooLong", "PT J\nCR " + std::string(2000, 'x') + "\nER\n", ReadMode::Citing, "2: a record too long"},
      {"WosInLookup", "PT J\nER\n", ReadMode::Lookup, "1: not a recognised export"},
      {"ScopusInLookup", "EID,References\n1,x\n", ReadMode::Lookup, "1: not a recognised export"},
      {"NothingAtAll", " \n\t\n", ReadMode::Citing, "0: not a recognised export"},
  };
  for (const FaultCase& c : cases) {
    // Adds the name of the case to a failure message, since all cases share one EXPECT line.
    SCOPED_TRACE(c.name);
    // The limit of 1024 is what makes the strings of 2000 bytes too long; the other cases stay far
    // below it.
    EXPECT_EQ(read(c.bytes, c.mode, 1024).fault, c.fault);
  }
}

}  // namespace
}  // namespace rankfreq::exchange
