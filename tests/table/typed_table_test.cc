// The typed entry point: what programs built on the engine see of a table.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "io/test_settings.h"
#include "support/dbf_rows.h"
#include "support/files.h"
#include "table/table.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

using testsupport::dbfBytes;
using testsupport::dbfRecords;

// Input tables are laid out byte by byte with dbfBytes, so the reading tests do not depend on the
// engine's own writer. The inherited error list lets a test also prove that a call which should
// succeed raised nothing on the way.
class TypedTableTest : public TableTest {
 protected:
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
  // the file is complete before a test opens it.
  static void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // 3000 records of 41 bytes (CR C 36 "ref N", RPY N 4 1900 + N % 100, every
  // seventh deleted): several 64 KiB pieces of the file.
  static void writeNumberedReferences(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> deleted;
    // Counting from 1 makes N equal the record number. Record 7 is "ref 7" with 1907 and is
    // deleted, while record 100 wraps round to 1900. In all, 3000 * 41 gives 123000 bytes of
    // records.
    for (int i = 1; i <= 3000; ++i) {
      rows.push_back({"ref " + std::to_string(i), std::to_string(1900 + i % 100)});
      deleted.push_back(i % 7 == 0);
    }
    writeFile(name, dbfBytes({{"CR", 'C', 36}, {"RPY", 'N', 4}}, rows, deleted));
  }
};

TEST_F(TypedTableTest, ReadsFieldsByHandleWithDeletionFlags) {
  // The last list holds one deletion flag per row, in row order, so only the second record is
  // deleted.
  writeFile("t.dbf", dbfBytes({{"CR", 'C', 12}, {"RPY", 'N', 6, 1}, {"PY", 'F', 8, 0}},
                              {{"A, 1990", "1990.0", "2001"}, {"b  ", "", "1.5e3"}, {"", "-7", "x"}},
                              {false, true, false}));
  std::unique_ptr<Table> t = Table::open("t");  // a name without extension is NAME.dbf
  ASSERT_TRUE(t);
  EXPECT_EQ(t->recordCount(), 3u);
  // Field lookup ignores letter case and surrounding blanks, as "cr" and " py " show.
  const FieldRef cr = t->field("cr"), rpy = t->field("RPY"), py = t->field(" py "), ut = t->field("UT");
  ASSERT_TRUE(cr && rpy && py);
  // Asking for a field the table lacks gives a handle that tests false. It is not an error, since
  // the error list must still be empty at the end.
  EXPECT_FALSE(ut);
  // Positions count from 1, so the second field has position 2.
  EXPECT_EQ(rpy.position(), 2);

  struct Row {
    std::string_view text;
    double rpy, py;
    bool deleted;
  };
  // A blank numeric field reads as 0, and so does "x", which is no number. An exponent is
  // understood: "1.5e3" gives 1500. Text loses its trailing blanks, so "b  " reads as "b".
  const Row expected[] = {{"A, 1990", 1990.0, 2001.0, false}, {"b", 0.0, 1500.0, true}, {"", -7.0, 0.0, false}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(t->goTo(i + 1));
    EXPECT_EQ(t->recordNumber(), i + 1);
    EXPECT_EQ(t->text(cr), expected[i].text);
    // Unlike the trimmed text, the bytes cover the full stored width, even in the third record
    // where the text is empty.
    EXPECT_EQ(t->bytes(cr).size(), 12u);
    EXPECT_EQ(t->number(rpy), expected[i].rpy);
    EXPECT_EQ(t->number(py), expected[i].py);
    EXPECT_EQ(t->deleted(), expected[i].deleted);
  }
  EXPECT_TRUE(t->close());
  // Closing gives up the work area at once, although the Table object itself still exists here.
  EXPECT_EQ(workAreas().openAreas().size(), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TypedTableTest, CreatesAppendsAndCommitsWhatAnIndependentReaderSees) {
  {
    std::unique_ptr<Table> t = Table::create("out.dbf", {{"CR", 'C', 5}, {"N", 'N', 4}, {"P", 'N', 7, 2}});
    ASSERT_TRUE(t);
    const FieldRef cr = t->field("CR"), n = t->field("N"), p = t->field("P");
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->putText(cr, "abc"));
    ASSERT_TRUE(t->putInteger(n, 1990));
    // P has width 7 and two decimals, so the value is stored right-aligned as "  12.35".
    ASSERT_TRUE(t->putNumber(p, 12.345));
    ASSERT_TRUE(t->append());
    // Text longer than the field is cut to its first five characters. The call still succeeds and
    // raises no error.
    ASSERT_TRUE(t->putText(cr, "toolong"));
    ASSERT_TRUE(t->setDeleted(true));
    EXPECT_TRUE(t->deleted());
    EXPECT_EQ(t->text(cr), "toolo");
    ASSERT_TRUE(t->commit());
    // Destroyed without close: the destructor closes.
  }
  // The inner block has ended, so the file is closed before it is read back with plain streams.
  EXPECT_EQ(workAreas().openAreas().size(), 0u);
  std::ifstream in("out.dbf", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto records = dbfRecords(bytes);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].deleted);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"abc  ", "1990", "  12.35"}));
  EXPECT_TRUE(records[1].deleted);
  // N and P were not set in the second record. They must be stored as blanks, neither as zeros nor
  // as values left over from the first record.
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"toolo", "    ", "       "}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(TypedTableTest, WholeRecordsCopyBetweenTablesOfOneLayoutWithTheirDeletionFlag) {
  writeFile("in.dbf", dbfBytes({{"CR", 'C', 6}, {"RPY", 'N', 5, 1}}, {{"abc", "12.5"}, {"de", ""}}, {false, true}));
  {
    std::unique_ptr<Table> in = Table::open("in.dbf");
    std::unique_ptr<Table> out = Table::create("out.dbf", {{"CR", 'C', 6}, {"RPY", 'N', 5, 1}});
    ASSERT_TRUE(in && out);
    // The length includes the deletion flag byte: 1 + 6 + 5 = 12.
    EXPECT_EQ(in->recordLength(), 12u);
    for (uint32_t i = 1; i <= 2; ++i) {
      ASSERT_TRUE(in->goTo(i));
      ASSERT_TRUE(out->append());
      // The record carries its flag byte along, so the second copy becomes deleted without a call
      // to setDeleted.
      ASSERT_TRUE(out->putRecord(in->record()));
      EXPECT_EQ(out->record(), in->record());
    }
    EXPECT_TRUE(out->deleted());
    // Bytes of another layout are refused and change nothing.
    EXPECT_FALSE(out->putRecord("x"));
    EXPECT_EQ(out->text(out->field("CR")), "de");
    ASSERT_TRUE(out->commit());
  }
  std::ifstream in("out.dbf", std::ios::binary);
  const auto records = dbfRecords(std::string((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].deleted);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"abc   ", " 12.5"}));
  EXPECT_TRUE(records[1].deleted);
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"de    ", "     "}));
  EXPECT_TRUE(errors.empty());
}

// Written behind (to disk as it grows, dropped from the cache past a start
// lowered here to 64 KiB), a table holds exactly the bytes of one written
// plainly, and reads back whole.
TEST_F(TypedTableTest, WritingBehindChangesNoByte) {
  io::TestSettings small;
  small.dropBehindStart = 64 * 1024;
  small.dropBehindLag = 16 * 1024;
  io::ScopedTestSettings scoped(small);
  // A failed ASSERT inside the lambda leaves only the lambda; the test then goes on to compare
  // whatever files were written.
  auto write = [](const std::string& name, bool behind) {
    std::unique_ptr<Table> t = Table::create(name, {{"CR", 'C', 200}, {"N", 'N', 8}});
    ASSERT_TRUE(t);
    if (behind) t->writeBehind();
    const FieldRef cr = t->field("CR"), n = t->field("N");
    for (int i = 0; i < 5000; ++i) {
      ASSERT_TRUE(t->append());
      // 7919 and 5000 have no common factor, so each number from 0 to 4999 occurs once, in
      // scattered order: 0, 2919, 838 and so on.
      ASSERT_TRUE(t->putText(cr, "reference " + std::to_string(i * 7919 % 5000)));
      ASSERT_TRUE(t->putInteger(n, i));
    }
    ASSERT_TRUE(t->commit());
    ASSERT_TRUE(t->close());
  };
  write("plain.dbf", false);
  write("behind.dbf", true);
  const std::string plain = testsupport::readFile("plain.dbf"), behind = testsupport::readFile("behind.dbf");
  // Each record takes 1 + 200 + 8 = 209 bytes, about 1 MB in all. The check makes sure the file
  // has grown far past the lowered start; otherwise the comparison would prove little.
  ASSERT_GT(behind.size(), size_t(512) << 10);
  // The header's date of last update may differ between the two runs.
  EXPECT_EQ(behind.substr(0, 1), plain.substr(0, 1));
  // Bytes 1 to 3 hold the date, so the comparison leaves them out and resumes at byte 4.
  EXPECT_EQ(behind.substr(4), plain.substr(4));
  EXPECT_EQ(dbfRecords(behind).size(), 5000u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TypedTableTest, FailuresAreRaisedAndLeaveNoAreaBehind) {
  // With this answer the handler never throws QuitRequested, so a failed open comes back as an
  // empty pointer that the test can check.
  answer = [](runtime::ErrorInfo&) { return Value::logical(false); };
  EXPECT_FALSE(Table::open("missing.dbf"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].osCode, 2);
  EXPECT_EQ(workAreas().openAreas().size(), 0u);

  // A table read in exclusive use keeps others out until it closes.
  writeFile("a.dbf", dbfBytes({{"CR", 'C', 3}}, {{"x"}}));
  {
    std::unique_ptr<Table> only = Table::open("a.dbf", Table::Access::ReadExclusive);
    ASSERT_TRUE(only);
    EXPECT_FALSE(Table::open("a.dbf"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].osCode, 32);
    // The refused second open must not disturb the holder, which can still move and read.
    ASSERT_TRUE(only->goTo(1));
    EXPECT_EQ(only->text(only->field("CR")), "x");
  }
  errors.clear();

  // Two tables at once take two areas and never collide on an alias.
  std::unique_ptr<Table> a = Table::open("a.dbf");
  std::unique_ptr<Table> b = Table::open("a.dbf");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(workAreas().openAreas().size(), 2u);
  ASSERT_TRUE(a->goTo(1));
  EXPECT_EQ(a->text(a->field("CR")), "x");
  // Past the end: the phantom record reads blank.
  ASSERT_TRUE(b->goTo(2));
  EXPECT_EQ(b->text(b->field("CR")), "");
  EXPECT_FALSE(b->deleted());
}

TEST_F(TypedTableTest, ForEachRecordVisitsEveryRecordInOrderAcrossPieces) {
  writeNumberedReferences("t.dbf");
  std::unique_ptr<Table> t = Table::open("t.dbf");
  ASSERT_TRUE(t);
  const FieldRef cr = t->field("CR"), rpy = t->field("RPY");
  uint32_t expected = 0;
  bool same = true;
  EXPECT_TRUE(t->forEachRecord([&] {
    // The count goes up before the comparison because record numbers start at 1. Deleted records
    // are visited too, so it must reach 3000.
    ++expected;
    same = same && t->recordNumber() == expected && t->text(cr) == "ref " + std::to_string(expected) &&
           t->number(rpy) == 1900 + expected % 100 && t->deleted() == (expected % 7 == 0);
    // Returning false at the first mismatch stops the scan, which leaves the failing record's
    // number in the message below.
    return same;
  }));
  EXPECT_TRUE(same) << "at record " << expected;
  EXPECT_EQ(expected, 3000u);
  // Stopped early: false, and the table reads as before afterwards.
  uint32_t visited = 0;
  // The fifth visit returns false and is itself counted, hence 5.
  EXPECT_FALSE(t->forEachRecord([&] { return ++visited < 5; }));
  EXPECT_EQ(visited, 5u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(t->text(cr), "ref 2");
  EXPECT_TRUE(t->close());
  EXPECT_TRUE(errors.empty());
}

TEST_F(TypedTableTest, ForEachBlockHandsOverTheStoredRecordsPieceByPiece) {
  writeNumberedReferences("t.dbf");
  std::unique_ptr<Table> t = Table::open("t.dbf");
  ASSERT_TRUE(t);
  const FieldRef cr = t->field("CR"), rpy = t->field("RPY");
  const size_t length = t->recordLength();
  ASSERT_EQ(length, 41u);
  uint32_t next = 1, pieces = 0;
  bool same = true;
  EXPECT_TRUE(t->forEachBlock([&](const uint8_t* records, uint32_t count, uint32_t first) {
    ++pieces;
    // Each piece must start right where the one before ended, so a gap, an overlap or an empty
    // piece fails here.
    same = same && first == next && count > 0;
    for (uint32_t i = 0; same && i < count; ++i, ++next) {
      const std::string_view stored(reinterpret_cast<const char*>(records) + i * length, length);
      std::string text = "ref " + std::to_string(next);
      // Stored text is padded with blanks to the field's width, so the expected text is padded as
      // well before comparing.
      text.resize(36, ' ');
      // Field offsets count from the start of the record, flag byte included: CR starts at 1 and
      // RPY at 37.
      same = stored[0] == (next % 7 == 0 ? '*' : ' ') && stored.substr(cr.field().offset, 36) == text &&
             stored.substr(rpy.field().offset, 4) == std::to_string(1900 + next % 100);
    }
    return same;
  }));
  EXPECT_TRUE(same) << "at record " << next;
  // The counter names the record expected next, so after 3000 records it stands at 3001.
  EXPECT_EQ(next, 3001u);
  EXPECT_GT(pieces, 1u);
  // Stopped early: false, and the table reads as before afterwards.
  pieces = 0;
  EXPECT_FALSE(t->forEachBlock([&](const uint8_t*, uint32_t, uint32_t) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(t->text(cr), "ref 2");
  EXPECT_TRUE(t->close());
  EXPECT_TRUE(errors.empty());
}

// A visit that throws ends the scan and leaves the table readable; a file
// another program cuts short during a scan gives the read error, which no
// handler can answer, and never other bytes.
TEST_F(TypedTableTest, ForEachBlockEndsCleanlyWhenAVisitThrowsOrTheFileShrinks) {
  writeNumberedReferences("t.dbf");
  std::unique_ptr<Table> t = Table::open("t.dbf");
  ASSERT_TRUE(t);
  const FieldRef cr = t->field("CR");
  const size_t length = t->recordLength();
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  EXPECT_THROW(t->forEachBlock([](const uint8_t*, uint32_t, uint32_t) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(t->text(cr), "ref 2");
  EXPECT_TRUE(errors.empty());

  uint32_t seen = 0;
  bool same = true;
  EXPECT_THROW(t->forEachBlock([&](const uint8_t* records, uint32_t count, uint32_t first) {
    // The cut happens during the first visit, with a piece already in hand, whose records are
    // still compared afterwards. EXPECT is used because ASSERT needs a function returning void,
    // and this one returns a bool.
    if (seen == 0) EXPECT_EQ(::truncate("t.dbf", 1000), 0);
    for (uint32_t i = 0; i < count; ++i) {
      std::string text = "ref " + std::to_string(first + i);
      text.resize(36, ' ');
      same = same && std::string_view(reinterpret_cast<const char*>(records) + i * length + cr.field().offset, 36) == text;
    }
    seen += count;
    return true;
  }),
               QuitRequested);
  EXPECT_TRUE(same);
  // The scan must break off with the error before it has handed over the lost records.
  EXPECT_LT(seen, 3000u);
  // No answer is set in this test, so the fixture's handler records the error once and throws
  // QuitRequested, which passes out through forEachBlock.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1010);  // read error
}

}  // namespace
}  // namespace rankfreq::table::testing
