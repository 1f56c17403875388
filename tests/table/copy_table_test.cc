// internal::DBCOPY: the destination's structure and records, raw and field-by-field
// transfer, the state left behind, and the failures.
#include <filesystem>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "table/db_copy.h"

namespace rankfreq::table::testing {
namespace {

class CopyTable : public ScratchTables {
 protected:
  // Opens `file` in a free area and returns its rows as "N|T|deleted" texts
  // and its field names; the previous area is selected again afterwards.
  std::vector<std::string> rowsOf(const char* file, std::vector<std::string>* names = nullptr) {
    int previous = SELECT();
    DBUSEAREA(Value::logical(true), Value(), str(file), str("CHECK"));
    std::vector<std::string> rows;
    if (names) {
      for (const StructureRow& row : DBSTRUCT()) names->emplace_back(row[0].text());
    }
    for (DBGOTOP(); !EOF_(); DBSKIP()) {
      std::string row;
      for (const Field& f : workAreas().current()->fields()) {
        Value v = FIELDGET(f.name);
        std::string text(v.text());
        text.erase(text.find_last_not_of(' ') + 1);
        row += (v.isNumeric() ? std::to_string(v.asInt64()) : text) + "|";
      }
      rows.push_back(row + (DELETED() ? "*" : " "));
    }
    DBCLOSEAREA();
    DBSELECTAREA(num(previous));
    return rows;
  }
};

TEST_F(CopyTable, WholeTableCopiesRecordsByteForByteAndRestoresTheSource) {
  makeTable("src", 1, {10, 20, 30}, {2});
  DBSKIP();  // somewhere in the middle: the copy still starts at the top
  EXPECT_TRUE(internal::DBCOPY(str("dst")));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(SELECT(), 1);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(workAreas().area(2), nullptr);  // the destination's area is released
  DBCLOSEAREA();

  // Same structure, same record bytes (deletion flag included); the header
  // differs only in its date bytes, which both got today.
  std::string source = fileBytes("src.dbf"), copy = fileBytes("dst.dbf");
  ASSERT_EQ(copy.size(), source.size());
  EXPECT_EQ(copy.substr(4), source.substr(4));
  EXPECT_EQ(copy[0], source[0]);
  EXPECT_EQ(copy.back(), '\x1A');
}

TEST_F(CopyTable, FieldListWithPrefixesSelectsAndReordersFields) {
  makeTable("src", 1, {10, 20, 30}, {3}, "SRC");
  std::vector<Value> list = {str(" field -> t"), str("_FIELD->Field->N"), str("src->nosuch"), Value()};
  EXPECT_TRUE(internal::DBCOPY(str("dst"), list));
  std::vector<std::string> names;
  // Field by field: values converted into the new order, the deletion carried.
  EXPECT_EQ(rowsOf("dst", &names), (std::vector<std::string>{"r1|10| ", "r2|20| ", "r3|30|*"}));
  EXPECT_EQ(names, (std::vector<std::string>{"T", "N"}));
}

TEST_F(CopyTable, AliasPrefixAndAllFieldsInOrderStillCopy) {
  makeTable("src", 1, {7}, {}, "SRC");
  EXPECT_TRUE(internal::DBCOPY(str("dst"), {str("SRC->N"), str("src -> T")}));
  EXPECT_EQ(rowsOf("dst"), (std::vector<std::string>{"7|r1| "}));
}

TEST_F(CopyTable, ScopeLimitsTheCopiedRecords) {
  makeTable("src", 1, {10, 20, 30, 40});
  runtime::Block over15;
  over15.fn = [] { return Value::logical(FIELDGET("N").asInt64() > 15); };
  DBGOTO(num(1));
  EXPECT_TRUE(internal::DBCOPY(str("dst"), {}, over15, {}, num(3)));
  EXPECT_EQ(rowsOf("dst"), (std::vector<std::string>{"20|r2| ", "30|r3| "}));
  EXPECT_EQ(RECNO(), 3);  // NEXT 3 ends on the third visited record
}

TEST_F(CopyTable, ReplacesAnExistingDestination) {
  makeTable("src", 1, {1, 2});
  ASSERT_TRUE(internal::DBCOPY(str("dst")));
  DBGOTO(num(2));
  DBDELETE();
  ASSERT_TRUE(internal::DBCOPY(str("dst"), {}, {}, {}, {}, num(2)));
  EXPECT_EQ(rowsOf("dst"), (std::vector<std::string>{"2|r2|*"}));
}

TEST_F(CopyTable, FieldListNamingNoFieldFailsQuietlyAndCreatesNothing) {
  makeTable("src", 1, {1});
  EXPECT_FALSE(internal::DBCOPY(str("dst"), {str("nosuch"), str("FIELD->other")}));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(std::filesystem::exists("dst.dbf"));
  EXPECT_EQ(SELECT(), 1);
}

struct CopyErrorCase {
  const char* name;
  bool openTable;
  Value fileName;
  Value driver;
  int subCode;
};

class CopyErrors : public CopyTable, public ::testing::WithParamInterface<CopyErrorCase> {};

TEST_P(CopyErrors, RaiseTheCommandErrorAndLeaveNothingBehind) {
  const CopyErrorCase& c = GetParam();
  if (c.openTable) makeTable("src", 1, {1});
  DBSELECTAREA(num(c.openTable ? 1 : 5));
  EXPECT_THROW(internal::DBCOPY(c.fileName, {}, {}, {}, {}, {}, {}, c.driver), runtime::ProgramExit);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subSystem, "DBCMD");
  EXPECT_EQ(errors[0].subCode, c.subCode);
  EXPECT_EQ(errors[0].operation, "COPY TO");
  EXPECT_EQ(workAreas().openAreas().size(), c.openTable ? 1u : 0u);
  EXPECT_FALSE(std::filesystem::exists("dst.dbf"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, CopyErrors,
                         ::testing::Values(CopyErrorCase{"EmptyArea", false, str("dst"), {}, 2001},
                                           CopyErrorCase{"NoFileName", true, Value(), {}, 1014},
                                           CopyErrorCase{"EmptyFileName", true, str(""), {}, 1014},
                                           CopyErrorCase{"UnknownDriver", true, str("dst"), str("nodrv"), 1015}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rankfreq::table::testing
