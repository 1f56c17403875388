// `crtool merge` run in-process on small tables written by the test, and the
// real programs end to end: import, merge, rankfreq counting the joined
// work once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_fixture.h"
#include "io/test_settings.h"
#include "support/dbf_rows.h"

namespace rankfreq::exchange::testing {
namespace {

using testsupport::dbfBytes;
using testsupport::dbfRecords;

// The reference that the variants are built around: they change its case, initials, source,
// volume, page or year, or add a DOI. Where it is the main text of its cluster, a test can tell
// whether a record joined by comparing the output CR with this string.
const char* const kWork = "SMITH J, 1990, NATURE, V345, P123";

// Each merge test writes an input table with table(), runs the tool through the inherited run(),
// then compares the exit code, the messages and the output rows. Files are named relative to the
// fixture's directory and stay there between runs of one test, so a later run can read what an
// earlier one wrote.
class MergeTest : public ImportFixture {
 protected:
  // A table CR C 80, RPY N 4, UT C 3 of (text, year) rows, UT numbering them.
  void table(const std::string& name, const std::vector<std::pair<std::string, int>>& rows,
             const std::vector<bool>& deleted = {}) {
    // UT is the row index plus one, so it identifies a record after merging even when several
    // records end up with the same CR and RPY. An empty deleted list is passed on as it is.
    std::vector<std::vector<std::string>> stored;
    for (size_t i = 0; i < rows.size(); ++i)
      stored.push_back({rows[i].first, std::to_string(rows[i].second), std::to_string(i + 1)});
    testsupport::writeFile(file(name), dbfBytes({{"CR", 'C', 80}, {"RPY", 'N', 4}, {"UT", 'C', 3}}, stored, deleted));
  }
  // The rows of a table as ImportFixture::run reads them.
  std::vector<Row> rowsOf(const std::string& name) const {
    std::vector<Row> rows;
    for (const auto& stored : testsupport::dbfRows(testsupport::readFile(file(name)))) {
      Row row;
      // Column 1 is RPY, a numeric field, which DBF pads on the left, so it is trimmed on both
      // sides. The rule goes by position, not type: CR and UT (0 and 2) lose trailing blanks only,
      // while CR_ORIG (3) is trimmed on both sides. It has to match run(), or comparing rowsOf()
      // with ImportResult::rows would fail on blanks.
      for (size_t i = 0; i < stored.size(); ++i) row.push_back(i % 2 == 0 ? trimRight(stored[i]) : trimBoth(stored[i]));
      rows.push_back(row);
    }
    return rows;
  }
  // CR and RPY of each output row.
  static std::vector<std::pair<std::string, std::string>> merged(const ImportResult& r) {
    // The year stays text, as read from the table, so expectations say "1990" and not 1990. Rows
    // keep their output order, and each needs at least two columns.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Row& row : r.rows) out.emplace_back(row[0], row[1]);
    return out;
  }
};

// Eight records hold six references, because case alone does not make a new one: records 1 and 7
// are one, 5 and 8 another. "Smith J." with its full stop does count apart.
TEST_F(MergeTest, JoinsVariantsKeepsNearMissesAndEveryRecord) {
  table("in.dbf",
        {{kWork, 1990},
         {"Smith J., 1990, Nature, V345, P123", 1990},
         {"SMITH J, 1990, NATURE, V346, P123", 1990},  // another volume: another work
         {"SMITH JA, 1990, NATURE LONDON, V345, P123, DOI 10.1038/345123A0", 1990},
         {"doe k, 1991, cell, v1, p1", 1991},
         {"SMITH J, 1990, NATURE, V345, P124", 1990},  // a page typo, deleted
         {"smith j, 1990, nature, v345, p123", 1990},
         {"DOE K, 1991, CELL, V1, P1", 1991}},
        {false, false, false, false, false, true, false, false});
  const ImportResult r = run({"merge", "-o", "out.dbf", "--clusters", "clusters.csv", "in.dbf"}, "out.dbf");
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  // The four joined are SMITH J, Smith J., SMITH JA and page P124; the last is counted although
  // its record is deleted. Four records change text: 2, 4, 6 and 7. Record 1 already stores the
  // main text.
  EXPECT_EQ(r.errorOutput,
            "references                  6\n"
            "clusters formed             1\n"
            "references joined           4\n"
            "records whose text changed  4\n");
  // CR_ORIG comes after the existing fields and has the width of CR, so an original text of full
  // length fits.
  EXPECT_EQ(r.fields, (std::vector<std::pair<std::string, int>>{{"CR", 80}, {"RPY", 4}, {"UT", 3}, {"CR_ORIG", 80}}));
  // The main text is the member with most records (SMITH J: two records
  // with the lower-case one), as stored in its first record.
  const std::string doe = "doe k, 1991, cell, v1, p1";
  // Records keep their input order. The two DOE K records are one reference but in no cluster, so
  // each keeps its own spelling; rewriting to the first record's text happens in clusters only.
  EXPECT_EQ(merged(r), (std::vector<std::pair<std::string, std::string>>{{kWork, "1990"},
                                                                         {kWork, "1990"},
                                                                         {"SMITH J, 1990, NATURE, V346, P123", "1990"},
                                                                         {kWork, "1990"},
                                                                         {doe, "1991"},
                                                                         {kWork, "1990"},
                                                                         {kWork, "1990"},
                                                                         {"DOE K, 1991, CELL, V1, P1", "1991"}}));
  const auto records = dbfRecords(r.table);
  ASSERT_EQ(records.size(), 8u);
  for (size_t i = 0; i < records.size(); ++i) {
    // Deletion marks must stay on their own records: index 5 is rewritten like its cluster but
    // remains deleted, and the others remain live.
    EXPECT_EQ(records[i].deleted, i == 5) << i;
    // dbfRecords gives fields with their padding, so record 1 must hold "1" and two blanks in the
    // three-wide UT. This shows that the columns merge does not work on come through byte for
    // byte.
    EXPECT_EQ(records[i].fields[2], std::to_string(i + 1) + std::string(i + 1 < 10 ? 2 : 1, ' '));
  }
  EXPECT_EQ(r.rows[3][3], "SMITH JA, 1990, NATURE LONDON, V345, P123, DOI 10.1038/345123A0");
  EXPECT_EQ(r.rows[5][3], "SMITH J, 1990, NATURE, V345, P124");
  // The main member comes first with MAIN 1 and the others follow in byte order: "SMITH J," before
  // "SMITH JA" because a comma sorts below A, and "Smith" last because lower case sorts after
  // upper. N_CR counts records, so the main one has 2. Smith J. scores 1.000 although its case and
  // full stop differ.
  EXPECT_EQ(testsupport::readFile(file("clusters.csv")),
            "CLUSTER,MAIN,N_CR,RPY,CR,SCORE\r\n"
            "1,1,2,1990,\"SMITH J, 1990, NATURE, V345, P123\",1.000\r\n"
            "1,0,1,1990,\"SMITH J, 1990, NATURE, V345, P124\",0.886\r\n"
            "1,0,1,1990,\"SMITH JA, 1990, NATURE LONDON, V345, P123, DOI 10.1038/345123A0\",0.986\r\n"
            "1,0,1,1990,\"Smith J., 1990, Nature, V345, P123\",1.000\r\n");
}

TEST_F(MergeTest, EveryRecordOfTheMainReferenceTakesItsFirstRecordsTextAndYear) {
  // Records of one reference may store it in another case or with another
  // year; in a cluster each takes what the main reference's first record
  // stores, the records that store that already included.
  table("in.dbf", {{"SMITH J, 1990, NATURE, V345, P123", 1990},
                   {"SMITH JA, 1990, NATURE, V345, P123", 1990},
                   {"SMITH J, 1990, NATURE, V345, P123", 1991},
                   {"smith j, 1990, nature, v345, p123", 1990},
                   {"SMITH J, 1990, NATURE, V345, P123", 1990},
                   {"Smith J, 1990, Nature, V345, P123", 0}});
  const ImportResult r = run({"merge", "-o", "out.dbf", "in.dbf"}, "out.dbf");
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  // Five of the six records are one reference, so only two are counted. Three texts change:
  // records 2, 4 and 6. Record 3 has the main text already and changes only its year, from 1991 to
  // 1990, which this count leaves out.
  EXPECT_EQ(r.errorOutput,
            "references                  2\n"
            "clusters formed             1\n"
            "references joined           2\n"
            "records whose text changed  3\n");
  EXPECT_EQ(merged(r), (std::vector<std::pair<std::string, std::string>>(6, {kWork, "1990"})));
  const std::vector<std::string> originals = {kWork,
                                              "SMITH JA, 1990, NATURE, V345, P123",
                                              kWork,
                                              "smith j, 1990, nature, v345, p123",
                                              kWork,
                                              "Smith J, 1990, Nature, V345, P123"};
  // CR_ORIG is filled for each record, including those whose text did not change, so a reader need
  // not treat an empty value as "same as CR".
  for (size_t i = 0; i < originals.size(); ++i) EXPECT_EQ(r.rows[i][3], originals[i]) << i;
}

TEST_F(MergeTest, MergingTheOutputAgainStartsFromTheOriginals) {
  table("in.dbf", {{kWork, 1990}, {"SMITH JA, 1990, NATURE, V345, P123", 1990}, {"SMITH J, 1990, NATURE, V345", 1990}});
  ASSERT_EQ(run({"merge", "-o", "once.dbf", "in.dbf"}).exitCode, 0);
  // In once.dbf the three CR values may already be equal, so a merge reading CR would see one
  // reference and lose the variants. Equal rows, CR_ORIG among them, show that the second run went
  // back to the originals.
  const ImportResult twice = run({"merge", "-o", "twice.dbf", "once.dbf"}, "twice.dbf");
  ASSERT_EQ(twice.exitCode, 0) << twice.errorOutput;
  EXPECT_EQ(twice.rows, rowsOf("once.dbf"));
  EXPECT_EQ(twice.fields.size(), 4u);  // CR_ORIG is kept, not added again
  EXPECT_EQ(twice.rows[1][3], "SMITH JA, 1990, NATURE, V345, P123");

  // Other decisions on the merged table: the originals come back.
  testsupport::writeFile(file("d.csv"), "DIFFERENT,\"SMITH JA, 1990, NATURE, V345, P123\",\"" + std::string(kWork) +
                                            "\"\r\nDIFFERENT,\"SMITH J, 1990, NATURE, V345\",\"" + kWork + "\"\r\n");
  const ImportResult apart = run({"merge", "-o", "apart.dbf", "--decisions", "d.csv", "once.dbf"}, "apart.dbf");
  ASSERT_EQ(apart.exitCode, 0) << apart.errorOutput;
  EXPECT_EQ(apart.rows[0][0], kWork);
  EXPECT_EQ(apart.rows[1][0], "SMITH JA, 1990, NATURE, V345, P123");
  // The two variants may still be one work with each other.
  EXPECT_EQ(apart.rows[2][0], "SMITH JA, 1990, NATURE, V345, P123");
}

TEST_F(MergeTest, DecisionsJoinAcrossYearsAndBlockChains) {
  table("in.dbf", {{kWork, 1990},
                   {kWork, 1990},
                   {"SMITH J, 1991, NATURE, V345, P123", 1991},  // a year typo
                   {"SMITH J, 1990, NATURE, V345", 1990},
                   {"SMITH JA, 1990, NATURE, V345, P123", 1990}});
  // The file also exercises the lenient parts of the format: a heading row, a decision word in
  // lower case, a reference in another case or with trailing blanks, and an empty line. The SAME
  // row is needed because the two texts have different years.
  testsupport::writeFile(file("d.csv"),
                         "DECISION,TEXT1,TEXT2\n"
                         "same,\"smith j, 1991, nature, v345, p123\",\"" +
                             std::string(kWork) +
                             "  \"\n"
                             "\n"
                             "DIFFERENT,\"SMITH J, 1990, NATURE, V345\",\"SMITH JA, 1990, NATURE, V345, P123\"\n");
  const ImportResult r = run({"merge", "-o", "out.dbf", "--decisions", "d.csv", "in.dbf"}, "out.dbf");
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  const auto rows = merged(r);
  // The 1991 spelling joins and takes the main member's year.
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{kWork, "1990"}));
  // Both variants would join the work; DIFFERENT lets only one of them.
  const bool volumeOnly = rows[3].first == kWork, initials = rows[4].first == kWork;
  EXPECT_NE(volumeOnly, initials);

  // Merged again without the decisions, the 1991 spelling is a work of its
  // own again, with its own year.
  const ImportResult again = run({"merge", "-o", "again.dbf", "out.dbf"}, "again.dbf");
  ASSERT_EQ(again.exitCode, 0) << again.errorOutput;
  // RPY of this record is 1990 in out.dbf, as checked above, so the 1991 expected here cannot come
  // from that column.
  EXPECT_EQ(merged(again)[2], (std::pair<std::string, std::string>{"SMITH J, 1991, NATURE, V345, P123", "1991"}));
}

TEST_F(MergeTest, DecisionErrorsNameTheFileAndLine) {
  table("in.dbf", {{kWork, 1990}, {"SMITH JA, 1990, NATURE, V345, P123", 1990}, {"SMITH J, 1990, NATURE, V345", 1990}});
  // The texts contain commas, so each is quoted to remain one CSV cell.
  const std::string a = "\"" + std::string(kWork) + "\"", b = "\"SMITH JA, 1990, NATURE, V345, P123\"",
                    c = "\"SMITH J, 1990, NATURE, V345\"";
  struct Case {
    std::string decisions, error;
  };
  const Case cases[] = {
      {"SAME," + a + "," + b + "\nDIFFERENT," + b + "," + a + "\n",
       "crtool: d.csv:2: DIFFERENT contradicts SAME on line 1\n"},
      {"DIFFERENT," + a + "," + c + "\nSAME," + a + "," + b + "\nSAME," + b + "," + c + "\n",
       "crtool: d.csv:3: SAME contradicts DIFFERENT on line 1\n"},
      {"SAME," + a + "," + b + "\nSAME," + a + ",\"NOBODY X, 1990, NATURE\"\n",
       "crtool: d.csv:2: no reference \"NOBODY X, 1990, NATURE\" in in.dbf\n"},
      {"SAME," + a + "\n", "crtool: d.csv:1: a row must be SAME,text,text or DIFFERENT,text,text\n"},
      {"SAME," + a + "," + b + "\nJOIN," + a + "," + b + "\n",
       "crtool: d.csv:2: a row must be SAME,text,text or DIFFERENT,text,text\n"},
      {"DIFFERENT," + a + "," + a + "\n", "crtool: d.csv:1: a reference cannot be DIFFERENT from itself\n"},
      {"SAME,\"" + std::string(kWork) + ",x\n", "crtool: d.csv:1: a quote left open\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decisions);
    testsupport::writeFile(file("d.csv"), c.decisions);
    const ImportResult r = run({"merge", "-o", "out.dbf", "--decisions", "d.csv", "in.dbf"}, "out.dbf");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errorOutput, c.error);
    EXPECT_TRUE(r.table.empty());
  }
  // No output or temporary file may remain after a failed run. One check after the loop covers all
  // the cases, since d.csv is rewritten in place each time.
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"in.dbf", "d.csv"}));
}

TEST_F(MergeTest, UsageAndTableErrors) {
  table("in.dbf", {{kWork, 1990}});
  // The year field is called PY here, so the table is readable but lacks the RPY that merge
  // requires.
  testsupport::writeFile(file("norpy.dbf"), dbfBytes({{"CR", 'C', 10}, {"PY", 'N', 4}}, {{"x", "1"}}));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  };
  // Exit code 2 stands for a refused command line, 1 for a table that cannot be opened or used.
  // The clusters case passes --force on purpose: that option permits replacing an output, but not
  // overwriting the input with the clusters file.
  const Case cases[] = {
      {{"merge", "in.dbf", "-o", "in.dbf"}, 2, "crtool: in.dbf: exists already (--force replaces it)\n"},
      {{"merge", "--threshold", "1.5", "in.dbf"},
       2,
       "crtool: --threshold takes a number from 0 to 1, not '1.5' (see crtool merge --help)\n"},
      {{"merge", "--bogus"}, 2, "crtool: unknown option --bogus (see crtool merge --help)\n"},
      {{"merge", "a.dbf", "b.dbf"}, 2, "crtool: merge reads one table at a time (see crtool merge --help)\n"},
      {{"merge", "-o", "x.dbf", "--clusters", "in.dbf", "--force", "in.dbf"},
       2,
       "crtool: in.dbf: the clusters file would replace in.dbf\n"},
      {{"merge", "-o", "x.dbf", "missing.dbf"}, 1, "crtool: missing.dbf: No such file or directory\n"},
      {{"merge", "-o", "x.dbf", "norpy.dbf"}, 1, "crtool: norpy.dbf: no numeric field RPY\n"},
  };
  for (const Case& c : cases) {
    // The second argument labels the case, so each argument list needs at least two entries.
    SCOPED_TRACE(c.args[1]);
    const ImportResult r = run(c.args, "x.dbf");
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.errorOutput, c.error);
    EXPECT_TRUE(r.table.empty());
  }
  // In place with --force: the input itself is replaced.
  ASSERT_EQ(run({"merge", "--force", "-o", "in.dbf", "in.dbf"}).exitCode, 0);
  // The table written above ended with UT, so CR_ORIG as the last field proves that in.dbf now
  // holds the merged result.
  EXPECT_EQ(dbfFields(testsupport::readFile(file("in.dbf"))).back().first, "CR_ORIG");
  EXPECT_EQ(directoryEntries(), (std::set<std::string>{"in.dbf", "norpy.dbf"}));
}

TEST_F(MergeTest, SpilledSortsAndARefilledSetGiveWhatMemoryGives) {
  // 3,000 records: 400 works in several spellings over ten years and a few
  // first letters, in a scrambled order.
  std::vector<std::pair<std::string, int>> rows;
  uint32_t state = 12345;
  auto next = [&](uint32_t below) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform and a
    // failure can be repeated. The shift drops the low bits, which repeat quickly in such a
    // generator. The result lies in 0 to below - 1, and below must not be 0.
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  const char* const names[] = {"SMITH J", "SMYTH K", "STONE A", "WANG X", "WEBER B", "LEE C"};
  const char* const sources[] = {"NATURE", "SCIENCE", "CELL"};
  for (int i = 0; i < 3000; ++i) {
    // The first draw gives work 38: year 1998, STONE A, NATURE, volume 38, page 100 + 38 * 7 =
    // 366. Year, name and source repeat every 90 works, so 38, 128, 218, 308 and 398 share them
    // and differ only in volume and page.
    const uint32_t work = next(400);
    const int year = 1990 + int(work % 10);
    const std::string name = names[work % 6], source = sources[work / 6 % 3];
    const std::string volume = std::to_string(work), page = std::to_string(100 + work * 7);
    std::string text;
    // The spellings are the full text, an added initial, a longer source name, no volume and no
    // page. The year is the same in each, so variants of a work can meet without decisions.
    switch (next(5)) {
      case 0: text = name + ", " + std::to_string(year) + ", " + source + ", V" + volume + ", P" + page; break;
      case 1: text = name + "A, " + std::to_string(year) + ", " + source + ", V" + volume + ", P" + page; break;
      case 2: text = name + ", " + std::to_string(year) + ", " + source + " LONDON, V" + volume + ", P" + page; break;
      case 3: text = name + ", " + std::to_string(year) + ", " + source + ", P" + page; break;
      default: text = name + ", " + std::to_string(year) + ", " + source + ", V" + volume; break;
    }
    rows.emplace_back(text, year);
  }
  table("in.dbf", rows);
  // This run under the default settings is the reference that both later runs are compared with,
  // in messages, rows and clusters file.
  const ImportResult inMemory = run({"merge", "-o", "memory.dbf", "--clusters", "memory.csv", "in.dbf"}, "memory.dbf");
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.errorOutput;
  ImportResult spilled;
  {
    io::TestSettings small;
    small.sortRunBytes = 4096;  // runs of about 30 entries
    io::ScopedTestSettings scoped(small);
    spilled = run({"merge", "-o", "spilled.dbf", "--clusters", "spilled.csv", "in.dbf"}, "spilled.dbf");
  }
  ASSERT_EQ(spilled.exitCode, 0) << spilled.errorOutput;
  EXPECT_EQ(spilled.errorOutput, inMemory.errorOutput);
  // A set of met references that fills up every few dozen records: texts
  // come again after each emptying and the first record's must still win.
  ImportResult refilled;
  {
    io::TestSettings smallSet;
    // 400 works in five spellings can give up to 2,000 texts, far more than 64 slots.
    smallSet.fingerprintSlots = 64;
    const io::ScopedTestSettings scoped(smallSet);
    refilled = run({"merge", "-o", "refilled.dbf", "--clusters", "refilled.csv", "in.dbf"}, "refilled.dbf");
  }
  ASSERT_EQ(refilled.exitCode, 0) << refilled.errorOutput;
  EXPECT_EQ(refilled.errorOutput, inMemory.errorOutput);
  EXPECT_EQ(refilled.rows, inMemory.rows);
  EXPECT_EQ(testsupport::readFile(file("refilled.csv")), testsupport::readFile(file("memory.csv")));
  // (Works of one author, year and source are several here, so a variant
  // without volume or without page may join any of them: what counts is
  // that both paths choose alike.)
  EXPECT_EQ(inMemory.errorOutput.find("clusters formed             0\n"), std::string::npos) << inMemory.errorOutput;
  EXPECT_EQ(spilled.rows, inMemory.rows);
  EXPECT_EQ(testsupport::readFile(file("spilled.csv")), testsupport::readFile(file("memory.csv")));
}

TEST_F(MergeTest, RankfreqCountsTheJoinedWorkOnce) {
  write({{"savedrecs.txt",
          "FN x\nVR 1.0\n"
          "PT J\nCR SMITH J, 1990, NATURE, V345, P123\n   DOE K, 1991, CELL, V1, P1\nPY 1999\nUT WOS:1\nER\n"
          "PT J\nCR SMITH JA, 1990, NATURE, V345, P123, DOI 10.1038/345123A0\n   DOE K, 1991, CELL, V1, P1\n"
          "PY 1999\nUT WOS:2\nER\n"
          "PT J\nCR SMITH J, 1990, NATURE LONDON, V345, P123\n   SMITH J, 1990, NATURE, V346, P9\nPY 1999\n"
          "UT WOS:3\nER\nEF\n"}});
  // CRTOOL_BIN selects the program to test; without it the shell looks for crtool on the PATH.
  const std::string crtool = testsupport::shellQuote(std::getenv("CRTOOL_BIN") ? std::getenv("CRTOOL_BIN") : "crtool");
  const std::string rankfreq = testsupport::shellQuote(testsupport::rankfreqBinary());
  const std::string in = "cd " + testsupport::shellQuote(dir()) + " && ";
  // Merge is given neither input nor output here, so it works on its default table, and --force
  // lets it replace a file that exists. Its messages go to merge.txt, which is shown if the step
  // fails.
  ASSERT_EQ(testsupport::runShell(in + crtool + " import savedrecs.txt 2>/dev/null && " + crtool +
                                  " merge --force 2> merge.txt"),
            0)
      << testsupport::readFile(file("merge.txt"));
  // The program reads its keys from the pipe, and timeout ends it after 60 seconds should it keep
  // waiting for more.
  ASSERT_EQ(testsupport::runShell(in + "printf '19801995x' | timeout 60 " + rankfreq + " > screen.txt 2> errors.txt"),
            0)
      << testsupport::readFile(file("errors.txt"));
  ASSERT_EQ(testsupport::runShell(in + crtool + " csv rankfreq.dbf > ranked.csv"), 0);
  // The three spellings count as one work cited 3 times out of 6 references, 50.00 percent, and 3
  // of the 4 from 1990, 75.00. Volume 346 stays apart with 1 of 4 and 1 of 6. Unmerged, the
  // spellings would be separate rows with 1 each.
  EXPECT_EQ(testsupport::readFile(file("ranked.csv")),
            "CR,N_CR,PERC_YR,RPY,PERC_ALL\r\n"
            "\"smith j, 1990, nature, v345, p123\",3,75.00,1990,50.00\r\n"
            "\"doe k, 1991, cell, v1, p1\",2,100.00,1991,33.33\r\n"
            "\"smith j, 1990, nature, v346, p9\",1,25.00,1990,16.67\r\n");
}

}  // namespace
}  // namespace rankfreq::exchange::testing
