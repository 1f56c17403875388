// Table creation from structure arrays and structure tables.
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// Drives table creation through both entry points, the public call that takes a structure array
// and the internal one that takes the name of a structure table, then checks the open work area,
// the bytes on disk and the recorded errors. Work areas and the errors list are shared state that
// lasts through a test, so the order of selecting, creating and closing matters. File bytes are
// compared once the table has been closed or replaced in its area.
class CreateTest : public TableTest {};

// The record is 1 + 160 + 6 + 7 + 5 + 7 = 186 bytes, the leading 1 being the deletion flag. The
// header is 32 + 5 * 32 + 2 = 194 bytes.
Structure workTable() {
  return {row("CR", "C", 160), row("N_CR", "N", 6), row("PERC_YR", "N", 7, 2), row("RPY", "N", 5),
          row("PERC_ALL", "N", 7, 2)};
}

// Appends one structure-table row; a negative decimals value leaves it blank.
void appendStructureRow(const char* name, const char* type, int length, int decimals) {
  // A failed ASSERT leaves this helper but not the calling test, which goes on with one row too
  // few.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT("FIELD_NAME", Value::character(name));
  FIELDPUT("FIELD_TYPE", Value::character(type));
  FIELDPUT("FIELD_LEN", Value::integer(length));
  // Blank and 0 are different bytes in the file, so skipping the write lets a test cover a row
  // whose decimals were never filled in.
  if (decimals >= 0) FIELDPUT("FIELD_DEC", Value::integer(decimals));
}

// Step one creates an empty structure table, the rows are then appended to it, and step two builds
// the real table from them. Names and types are in mixed case on purpose: the result must still
// match the upper-case array of workTable().
TEST_F(CreateTest, TheRankingRunsTwoStepCreationOfTheWorkTable) {
  DBSELECTAREA(Value::integer(2));
  // With no source name, the call creates the structure table itself, with its four fields: 32 + 4
  // * 32 + 2 = 162 header bytes and 1 + 10 + 1 + 3 + 3 = 18 record bytes.
  ASSERT_TRUE(internal::DBCREATE(Value::character("temp"), Value(), Value(), Value::logical(false), Value()));
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(workAreas().current()->alias(), "TEMP");
  EXPECT_EQ(workAreas().current()->headerLength(), 162);
  EXPECT_EQ(workAreas().current()->recordLength(), 18);
  EXPECT_TRUE(EOF_());

  appendStructureRow("cr", "c", 160, -1);
  appendStructureRow("N_CR", "n", 6, -1);
  appendStructureRow("Perc_yr", "n", 7, 2);
  appendStructureRow("rpy", "n", 5, 0);
  appendStructureRow("Perc_all", "n", 7, 2);

  // The source is still open in area 2 at this point. Keep-open false puts the new table in that
  // same area, so temp is closed and its file can be inspected below.
  ASSERT_TRUE(internal::DBCREATE(Value::character("cr_year"), Value::character("temp"), Value(), Value::logical(false),
                                 Value()));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(SELECT(), 2);
  WorkArea* area = workAreas().current();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->alias(), "CR_YEAR");
  EXPECT_EQ(area->headerLength(), 194);
  EXPECT_EQ(area->recordLength(), 186);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECNO(), 1);

  // The structure table keeps its five rows, blank decimals included.
  std::vector<uint8_t> temp = fileBytes("temp.dbf");
  // Header, five rows of 18 bytes and the end-of-file byte make 253 bytes. The two rows compared
  // next show the text as typed: upper-casing happens when the rows are read, not in the stored
  // table.
  ASSERT_EQ(temp.size(), 162u + 5 * 18 + 1);
  EXPECT_EQ(temp[4], 5);
  EXPECT_EQ(std::string(temp.begin() + 162, temp.begin() + 162 + 36), " cr        c160    N_CR      n  6   ");
  EXPECT_EQ(temp.back(), 0x1A);

  // cr_year.dbf is exactly what the structure array creates directly.
  DBCLOSEAREA();
  ASSERT_TRUE(DBCREATE(Value::character("direct"), workTable()));
  EXPECT_EQ(fileBytes("cr_year.dbf"), fileBytes("direct.dbf"));
}

// A length above 255 is split over two columns: 44 + 1 * 256 = 300. The decimals column is used up
// by this, so the field ends with 0 decimals.
TEST_F(CreateTest, StructureTableDescribesLongCharacterFieldsThroughDecimals) {
  ASSERT_TRUE(internal::DBCREATE(Value::character("st"), Value(), Value(), Value(), Value()));
  appendStructureRow("NAME", "C", 44, 1);
  appendStructureRow("gone", "N", 3, 0);
  DBDELETE();  // deleted rows are still read while DELETED is off
  ASSERT_TRUE(internal::DBCREATE(Value::character("wide"), Value::character("st"), Value(), Value(), Value()));
  WorkArea* area = workAreas().current();
  ASSERT_EQ(area->fieldCount(), 2);
  EXPECT_EQ(area->fields()[0].length, 300);
  EXPECT_EQ(area->fields()[0].decimals, 0);
  EXPECT_EQ(area->fields()[1].name, "GONE");
}

// The row from the first round must not survive. What remains is the 162-byte header and the
// end-of-file byte, 163 bytes in all.
TEST_F(CreateTest, CreatingOverAnExistingStructureTableReplacesIt) {
  ASSERT_TRUE(internal::DBCREATE(Value::character("temp"), Value(), Value(), Value(), Value()));
  appendStructureRow("A", "C", 1, 0);
  DBCLOSEAREA();
  ASSERT_TRUE(internal::DBCREATE(Value::character("temp"), Value(), Value(), Value(), Value()));
  EXPECT_EQ(LASTREC(), 0);
  DBCLOSEAREA();
  EXPECT_EQ(fileBytes("temp.dbf").size(), 163u);
}

TEST_F(CreateTest, RowsBecomeFieldsByTheTypeTable) {
  struct Case {
    StructureRow row;
    std::string name;
    char type;
    int length;
    int decimals;
  };
  const Case cases[] = {
      {row("x", "c", 10, 0), "X", 'C', 10, 0},
      {row(" name ", "Character", 12, 3), "NAME", 'C', 12, 0},
      {row("LONGERNAME12", "N", 7, 2), "LONGERNAME12", 'N', 7, 2},
      {row("L", "l", 9, 9), "L", 'L', 1, 0},
      {row("D", "D", 5, 0), "D", 'D', 8, 0},
      {row("D3", "D", 3, 0), "D3", 'D', 3, 0},
      {row("I", "I", 5, 1), "I", 'I', 4, 1},
      {row("S", "2", 9, 9), "S", 'I', 2, 0},
      {row("B", "8", 3, 2), "B", 'B', 8, 2},
      {row("Y", "Y", 3, 0), "Y", 'I', 8, 4},
      {row("T", "T", 8, 0), "T", '@', 8, 0},
      {row("Q", "Q", 0, 0), "Q", 'Q', 1, 0},
      {row("NEG", "N", -4, -1), "NEG", 'N', 0, 0},
  };
  for (const Case& c : cases) {
    // Keep-open false reuses the current area, so each round closes the previous "t" and
    // overwrites it.
    ASSERT_TRUE(DBCREATE(Value::character("t"), {c.row}, Value(), Value::logical(false))) << c.name;
    const Field& f = workAreas().current()->fields().at(0);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.type, c.type) << c.name;
    EXPECT_EQ(f.length, c.length) << c.name;
    EXPECT_EQ(f.decimals, c.decimals) << c.name;
  }
  // The last case is reopened from disk, which shows that even a numeric field of length 0 gives a
  // file that can be opened again.
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("t")));
  EXPECT_EQ(workAreas().current()->fields().at(0).name, "NEG");
  EXPECT_TRUE(errors.empty());
}

// The three states of the keep-open argument are taken in turn, with area 1 occupied from the
// start so that the choice of area can be seen.
TEST_F(CreateTest, KeepOpenArgumentDecidesTheArea) {
  ASSERT_TRUE(
      DBCREATE(Value::character("a"), {row("N", "N", 2)}, Value(), Value::logical(false), Value::character("A1")));
  DBSELECTAREA(Value::integer(3));
  // No logical keep-open: created, closed, the current area unchanged.
  ASSERT_TRUE(DBCREATE(Value::character("b"), {row("N", "N", 2)}));
  EXPECT_EQ(SELECT(), 3);
  EXPECT_FALSE(USED());
  EXPECT_EQ(workAreas().openAreas().size(), 1u);
  // True: the lowest empty area, which stays current, under the alias.
  ASSERT_TRUE(
      DBCREATE(Value::character("c"), {row("N", "N", 2)}, Value(), Value::logical(true), Value::character("cc")));
  // Area 3 was current and empty, yet 2 is chosen: the search starts from the lowest number, not
  // from the current area.
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(workAreas().current()->alias(), "CC");
  // False: the current area, whose table is closed first.
  DBSELECTAREA(Value::integer(1));
  ASSERT_TRUE(DBCREATE(Value::character("d"), {}, Value(), Value::logical(false)));
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(workAreas().current()->fieldCount(), 0);
  // A table without fields is legal: 32 header bytes, the two bytes that end the header and the
  // end-of-file byte.
  EXPECT_EQ(fileBytes("d.dbf").size(), 35u);
  // Looking up the alias gives 0 because creating "d" closed the table that held it.
  EXPECT_EQ(SELECT(Value::character("A1")), 0);
  EXPECT_TRUE(errors.empty());
}

// Area 4 is selected and empty while "keep" occupies another one. Keep-open true would move to a
// lower empty area, so finding 4 selected afterwards proves the return.
TEST_F(CreateTest, FailuresCreateNothingAndReselectTheArea) {
  ASSERT_TRUE(DBCREATE(Value::character("keep"), {row("N", "N", 2)}, Value(), Value::logical(false)));
  DBSELECTAREA(Value::integer(4));
  struct Case {
    const char* name;
    Value file;
    Structure structure;
    Value driver;
    int subCode;  // 0: fails without an error of its own
  };
  // The last case gives 1 + 65000 + 600 = 65601 bytes, more than the 16-bit record length in the
  // header can hold. The case before it has a name that is blank once trimmed. Both fail with a
  // plain false and no recorded error.
  const Case cases[] = {
      {"file name not text", Value::integer(1), {row("N", "N", 2)}, Value(), 1014},
      {"row too short",
       Value::character("x"),
       {{Value::character("N"), Value::character("N"), Value::integer(2)}},
       Value(),
       1014},
      {"name not text",
       Value::character("x"),
       {row("N", "N", 2), {Value(), Value::character("C"), Value::integer(1), Value::integer(0)}},
       Value(),
       1014},
      {"numeric too long", Value::character("x"), {row("N", "N", 256)}, Value(), 1014},
      {"unknown type", Value::character("x"), {row("N", "X", 2)}, Value(), 1014},
      {"unknown driver", Value::character("x"), {row("N", "N", 2)}, Value::character("nosuch"), 1015},
      {"empty name", Value::character("x"), {row("  ", "N", 2)}, Value(), 0},
      {"record too long", Value::character("x"), {row("A", "C", 65000), row("B", "C", 600)}, Value(), 0},
  };
  for (const Case& c : cases) {
    // The list keeps growing across calls, so it is emptied to let the count of 1 refer to this
    // case alone.
    errors.clear();
    bool result = true;
    if (c.subCode != 0) {
      // A recorded error leaves the call as an exception, so there is no result to test here and
      // the area must be reselected on the way out.
      EXPECT_THROW(DBCREATE(c.file, c.structure, c.driver, Value::logical(true)), QuitRequested) << c.name;
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_EQ(errors[0].subSystem, "DBCMD");
      EXPECT_EQ(errors[0].genCode, 1);
      EXPECT_EQ(errors[0].subCode, c.subCode) << c.name;
      EXPECT_EQ(errors[0].operation, "DBCREATE");
      EXPECT_EQ(SELECT(), 4) << c.name;
    } else {
      result = DBCREATE(c.file, c.structure, c.driver, Value::logical(true));
      EXPECT_FALSE(result) << c.name;
      EXPECT_TRUE(errors.empty()) << c.name;
      EXPECT_EQ(SELECT(), 4) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists("x.dbf")) << c.name;
    // The one open area is "keep", so no half-created table stays behind.
    EXPECT_EQ(workAreas().openAreas().size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace rankfreq::table::testing
