// Work areas, the record pointer model, filters and the record buffer.
#include <functional>
#include <set>

#include "runtime/procedure_stack.h"
#include "io/file_io.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// A table "nums" with field N holding 1..count, the given records deleted.
void makeNumbers(int count, const std::set<int>& deleted = {}) {
  // ASSERT_TRUE in a void helper returns from the helper only, so a test that calls it goes on
  // even when the table could not be created.
  ASSERT_TRUE(
      DBCREATE(Value::character("nums"), {row("N", "N", 5)}, Value(), Value::logical(false), Value::character("NUMS")));
  // Record i holds N = i, so a test can compare RECNO and N directly. A count of 0 runs no pass
  // and leaves an empty table.
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(DBAPPEND());
    ASSERT_TRUE(FIELDPUT("N", Value::integer(i)));
    // DBDELETE acts on the current record, which is the one just appended, so this must stay
    // inside the loop after the append.
    if (deleted.count(i)) DBDELETE();
  }
  // Moving off the last appended record also gets it written, and leaves the tests at record 1, or
  // on the phantom record when count is 0.
  DBGOTOP();
}

// Turns a predicate on N into a filter block. The block reads N from whichever record is current
// when the filter is evaluated, and it passes the predicate's Value on unchanged, so a case can
// also answer with something that is not logical.
Block filterOn(std::function<Value(int64_t)> test) {
  return Block{[test] { return test(FIELDGET("N").asInt64()); }, "filter", "TEST", 7};
}

struct Step {
  enum Kind { Top, Bottom, Skip, GoTo } kind;
  // Read for Skip (a signed distance) and GoTo (a record number); Top and Bottom ignore it.
  int64_t n = 0;
};

// One row of the pointer table: the setup, the moves, then the record number and flags expected
// after the last move.
struct PointerCase {
  const char* name;
  std::function<Value(int64_t)> filter;  // empty: no filter
  // Turns SET_DELETED on. The records in deletedRecords are marked either way, but they are passed
  // over only when this is true.
  bool deletedSetting;
  std::set<int> deletedRecords;
  std::vector<Step> steps;
  int64_t recno;
  bool eof;
  bool bof;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the case name
// rather than the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const PointerCase& c) { return os << c.name; }

class PointerModel : public TableTest, public ::testing::WithParamInterface<PointerCase> {};

// Runs one row on a table of five records. The flags are compared only after the last step, so a
// row that needs an intermediate state checked must end there.
TEST_P(PointerModel, MovesAndSetsTheFlags) {
  const PointerCase& c = GetParam();
  makeNumbers(5, c.deletedRecords);
  // Set after makeNumbers, whose DBGOTOP therefore still lands on record 1 even when that record
  // is deleted.
  if (c.deletedSetting) runtime::SET(runtime::SET_DELETED, Value::logical(true));
  if (c.filter) DBSETFILTER(filterOn(c.filter), Value::character("filter"));
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::Top: DBGOTOP(); break;
      case Step::Bottom: DBGOBOTTOM(); break;
      case Step::Skip: DBSKIP(Value::integer(static_cast<int32_t>(s.n))); break;
      case Step::GoTo: DBGOTO(Value::integer(static_cast<int32_t>(s.n))); break;
    }
  }
  EXPECT_EQ(RECNO(), c.recno);
  EXPECT_EQ(EOF_(), c.eof);
  EXPECT_EQ(BOF(), c.bof);
  // Running off either end or landing on the phantom record is an ordinary result and must raise
  // no error.
  EXPECT_TRUE(errors.empty());
}

// With N in 1..5, a limit of 2 lets 3, 4 and 5 pass, and a limit of 9 lets nothing pass.
Value above(int64_t n, int64_t limit) { return Value::logical(n > limit); }

// The phantom record of five records is 6. GoTo reaches it with both flags set, a forward skip off
// the end sets only EOF, and a backward skip off the start sets only BOF and stays on the first
// visible record. With N > 2 and a skip of -3 from 5, the walk passes 4 and 3, runs out, and ends
// on 3 with BOF.
const PointerCase kPointerCases[] = {
    {"TopOfPlainTable", {}, false, {}, {{Step::Top}}, 1, false, false},
    {"SkipBackFromFirstSetsBof", {}, false, {}, {{Step::Top}, {Step::Skip, -1}}, 1, false, true},
    {"GoToZeroIsPhantom", {}, false, {}, {{Step::GoTo, 0}}, 6, true, true},
    {"GoToPastEndIsPhantom", {}, false, {}, {{Step::GoTo, 10}}, 6, true, true},
    {"SkipPastLastSetsEof", {}, false, {}, {{Step::Bottom}, {Step::Skip, 1}}, 6, true, false},
    {"SkipOnPhantomStays", {}, false, {}, {{Step::Bottom}, {Step::Skip, 1}, {Step::Skip, 1}}, 6, true, false},
    {"SkipBackFromPhantom", {}, false, {}, {{Step::GoTo, 0}, {Step::Skip, -1}}, 5, false, false},
    {"SkipZeroKeepsFlags", {}, false, {}, {{Step::GoTo, 0}, {Step::Skip, 0}}, 6, true, true},
    {"FilterTopStopsOnFirstPassing", [](int64_t n) { return above(n, 2); }, false, {}, {{Step::Top}}, 3, false, false},
    {"FilterSkipBackFromFirstPassing",
     [](int64_t n) { return above(n, 2); },
     false,
     {},
     {{Step::Top}, {Step::Skip, -1}},
     3,
     false,
     true},
    {"FilterSkipBackManyStopsOnFirstPassing",
     [](int64_t n) { return above(n, 2); },
     false,
     {},
     {{Step::Bottom}, {Step::Skip, -3}},
     3,
     false,
     true},
    {"FilterNonePassTop", [](int64_t n) { return above(n, 9); }, false, {}, {{Step::Top}}, 6, true, true},
    {"FilterNonePassBottom", [](int64_t n) { return above(n, 9); }, false, {}, {{Step::Bottom}}, 6, true, true},
    {"FilterBottomOnLastPassing",
     [](int64_t n) { return Value::logical(n < 3); },
     false,
     {},
     {{Step::Bottom}},
     2,
     false,
     false},
    {"FilterSkipFromLastPassingIsEof",
     [](int64_t n) { return Value::logical(n < 3); },
     false,
     {},
     {{Step::GoTo, 2}, {Step::Skip, 1}},
     6,
     true,
     false},
    {"FilterNonLogicalAccepts", [](int64_t) { return Value(); }, false, {}, {{Step::Top}}, 1, false, false},
    {"FilterSkipsOverRejected",
     [](int64_t n) { return Value::logical(n % 2 == 1); },
     false,
     {},
     {{Step::Top}, {Step::Skip, 1}},
     3,
     false,
     false},
    {"DeletedOnSkipsDeletedTop", {}, true, {1}, {{Step::Top}}, 2, false, false},
    {"DeletedOnSkipsDeletedInWalk", {}, true, {3}, {{Step::GoTo, 2}, {Step::Skip, 1}}, 4, false, false},
    {"DeletedOffVisitsDeleted", {}, false, {1, 3}, {{Step::Top}, {Step::Skip, 2}}, 3, false, false},
    {"DeletedOnAllDeletedBottom", {}, true, {1, 2, 3, 4, 5}, {{Step::Bottom}}, 6, true, true},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, PointerModel, ::testing::ValuesIn(kPointerCases),
                         [](const auto& info) { return std::string(info.param.name); });

class WorkAreaTest : public TableTest {};

// With no records the phantom record is number 1 (LASTREC 0 plus 1) and both flags are set.
// Skipping back must not move to record 0.
TEST_F(WorkAreaTest, EmptyTableSitsOnThePhantomRecord) {
  makeNumbers(0);
  EXPECT_EQ(RECNO(), 1);
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  DBSKIP(Value::integer(-1));
  EXPECT_EQ(RECNO(), 1);
  EXPECT_TRUE(BOF());
}

// Queries and DBCLOSEAREA accept an area without a table and give neutral answers, while commands
// that need a table raise the same error, whose operation names the command.
TEST_F(WorkAreaTest, EmptyAreaAnswersWithoutErrorsAndCommandsRaise2001) {
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 0);
  EXPECT_EQ(LASTREC(), 0);
  EXPECT_FALSE(USED());
  EXPECT_FALSE(FOUND());
  EXPECT_FALSE(DELETED());
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty());

  struct Command {
    const char* name;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"DBSETFILTER",
       [] {
         DBSETFILTER(Block{[] { return Value(); }, "x", "T", 1});
       }},
      {"DBGOTOP", [] { DBGOTOP(); }},
      {"DBGOBOTTOM", [] { DBGOBOTTOM(); }},
      {"DBGOTO", [] { DBGOTO(Value::integer(1)); }},
      {"DBSKIP", [] { DBSKIP(); }},
      {"DBAPPEND", [] { DBAPPEND(); }},
  };
  for (const Command& c : commands) {
    errors.clear();
    std::vector<runtime::ProcedureEntry> stack;
    // The stack is copied while the command is still running; the throw then ends the command the
    // way a "Quit" answer does.
    answer = [&stack](runtime::ErrorInfo&) -> Value {
      stack = runtime::procedureStack();
      throw QuitRequested{};
    };
    EXPECT_THROW(c.run(), QuitRequested) << c.name;
    // Asserted rather than expected, because the checks below index errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].subSystem, "DBCMD");
    EXPECT_EQ(errors[0].genCode, 35);
    EXPECT_EQ(errors[0].subCode, 2001);
    EXPECT_EQ(errors[0].description, "Workarea not in use");
    EXPECT_EQ(errors[0].operation, c.name);
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack[0].name, c.name);
    EXPECT_EQ(stack[0].line, 0);
  }
}

TEST_F(WorkAreaTest, SelectAreaByNumberTextLetterAndAlias) {
  makeNumbers(1);  // area 1, alias NUMS
  struct Case {
    Value area;
    int expected;
  };
  // Area 1 is in use, so 0 and the out-of-range 70000 give the lowest free area, 2. Text is read
  // as a number where it starts with one, ignoring blanks before it and letters after it (" 7x" is
  // 7). A single letter counts from A, so "K  " is 11, yet "M" answers 2 as 0 does, not 13.
  // Aliases match in either case.
  const Case cases[] = {
      {Value::character("2"), 2},     {Value::character("1"), 1},    {Value::integer(0), 2},
      {Value::character(" 7x"), 7},   {Value::character("b"), 2},    {Value::character("K  "), 11},
      {Value::character("M"), 2},     {Value::character("nums"), 1}, {Value::integer(70000), 2},
      {Value::integer(65534), 65534},
  };
  for (const Case& c : cases) {
    // Starting each case from area 3, which no case expects, makes a selection that silently does
    // nothing show up as a failure.
    DBSELECTAREA(Value::integer(3));
    DBSELECTAREA(c.area);
    EXPECT_EQ(SELECT(), c.expected) << c.area.text() << c.area.asInt64();
  }
  // Asking SELECT for an alias only looks up its area: an unknown one gives 0 and no error, unlike
  // DBSELECTAREA below.
  EXPECT_EQ(SELECT(Value::character("NUMS")), 1);
  EXPECT_EQ(SELECT(Value::character("OTHER")), 0);
  EXPECT_TRUE(errors.empty());

  // Area 4 is selected first so that the later SELECT() shows the failed lookup left the selection
  // alone.
  DBSELECTAREA(Value::integer(4));
  EXPECT_THROW(DBSELECTAREA(Value::character("OTHER")), QuitRequested);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subSystem, "BASE");
  EXPECT_EQ(errors[0].genCode, 15);
  EXPECT_EQ(errors[0].subCode, 1002);
  EXPECT_EQ(errors[0].operation, "OTHER");
  EXPECT_EQ(errors[0].flags, runtime::ErrorFlag::CanRetry);
  EXPECT_EQ(SELECT(), 4);
  // A retry repeats the lookup, which finds the alias registered meanwhile.
  errors.clear();
  // The handler closes the table of the current area, opens the same file in a new area under the
  // wanted alias, and answers true, which asks for the retry.
  answer = [](runtime::ErrorInfo&) {
    workAreas().current()->Close();
    DBUSEAREA(Value::logical(true), Value(), Value::character("nums"), Value::character("OTHER"));
    return Value::logical(true);
  };
  DBSELECTAREA(Value::integer(1));
  DBSELECTAREA(Value::character("OTHER"));
  // One error only: the second lookup succeeded, so the handler was not called again.
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(SELECT(), 2);
}

TEST_F(WorkAreaTest, UseAreaDerivesAliasesAndRejectsBadOnes) {
  makeNumbers(2);
  DBCLOSEAREA();
  // A file name that starts with a digit gives no usable alias, which is what the first case below
  // relies on.
  std::filesystem::copy_file("nums.dbf", "1data.dbf");

  // Without an alias argument the file name in upper case is used, the .dbf extension is added to
  // the name, and the pointer starts on the first record.
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("nums")));
  EXPECT_EQ(workAreas().current()->alias(), "NUMS");
  EXPECT_EQ(workAreas().current()->fileName(), "nums.dbf");
  EXPECT_EQ(RECNO(), 1);

  struct Case {
    const char* file;
    Value alias;
    bool newArea;
    int genCode;
    int subCode;
  };
  // Two failures are told apart. Codes 17 and 1010 mean a malformed alias: one derived from
  // "1data", or one with a hyphen. Codes 18 and 1011 mean a clash: NUMS is held by area 1, and "b"
  // already names an area by its letter.
  const Case cases[] = {
      {"1data", Value(), true, 17, 1010},
      {"1data", Value::character("NUMS"), true, 18, 1011},
      {"1data", Value::character("b"), true, 18, 1011},
      {"1data", Value::character("A-B"), true, 17, 1010},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_FALSE(DBUSEAREA(Value::logical(c.newArea), Value(), Value::character(c.file), c.alias));
    ASSERT_EQ(errors.size(), 1u) << c.file;
    EXPECT_EQ(errors[0].subSystem, "DBCMD");
    EXPECT_EQ(errors[0].genCode, c.genCode);
    EXPECT_EQ(errors[0].subCode, c.subCode);
    EXPECT_EQ(errors[0].flags, runtime::ErrorFlag::CanDefault);
    // The new area stays selected although the open was refused, and it stays empty. That is why
    // each pass lands in area 2 again.
    EXPECT_EQ(SELECT(), 2);
    EXPECT_FALSE(USED());
  }
  errors.clear();
  // An explicit alias makes the file that failed above usable, and it too is stored in upper case.
  EXPECT_TRUE(DBUSEAREA(Value::logical(true), Value(), Value::character("1data"), Value::character("d1")));
  EXPECT_EQ(workAreas().current()->alias(), "D1");
  // Opening into an area that holds a table closes that table first.
  EXPECT_TRUE(DBUSEAREA(Value(), Value(), Value::character("1data.dbf"), Value::character("")));
  EXPECT_EQ(workAreas().current()->alias(), "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(WorkAreaTest, UseAreaFailuresLeaveTheAreaEmpty) {
  struct Case {
    const char* name;
    Value driver;
    Value file;
    const char* subSystem;
    int subCode;
    int osCode;
    const char* fileName;
  };
  // The osCode separates a missing file (2) from a missing directory (3), and the reported name
  // already carries the added extension. The last two cases fail before a file is tried, so they
  // have osCode 0 and no file name.
  const Case cases[] = {
      {"missing file", Value(), Value::character("cr"), "DBFNTX", 1001, 2, "cr.dbf"},
      {"missing directory", Value(), Value::character("nodir/cr"), "DBFNTX", 1001, 3, "nodir/cr.dbf"},
      {"unknown driver", Value::character("nosuch"), Value::character("cr"), "DBCMD", 1015, 0, ""},
      {"no file name", Value(), Value(), "DBCMD", 1005, 0, ""},
  };
  for (const Case& c : cases) {
    errors.clear();
    // Argument errors allow no answer but "Quit".
    if (std::string(c.subSystem) == "DBCMD")
      EXPECT_THROW(DBUSEAREA(Value(), c.driver, c.file), QuitRequested) << c.name;
    else EXPECT_FALSE(DBUSEAREA(Value(), c.driver, c.file)) << c.name;
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].subSystem, c.subSystem) << c.name;
    EXPECT_EQ(errors[0].subCode, c.subCode) << c.name;
    EXPECT_EQ(errors[0].osCode, c.osCode) << c.name;
    EXPECT_EQ(errors[0].fileName, c.fileName) << c.name;
    EXPECT_FALSE(USED()) << c.name;
  }
  // errors still holds the result of the last case, the open without a file name.
  EXPECT_EQ(errors[0].genCode, 1);
  EXPECT_EQ(errors[0].description, "Argument error");
  // The missing-file error offers retry and default; a retry repeats the
  // whole open, which then finds the file.
  errors.clear();
  // Builds a valid table under another name, so that cr.dbf is still missing when the open below
  // starts.
  makeNumbers(1);
  DBCLOSEAREA();
  std::filesystem::rename("nums.dbf", "later.dbf");
  // Supplies the missing file and answers true to retry. A second call would throw, since
  // copy_file refuses to overwrite an existing target.
  answer = [](runtime::ErrorInfo& e) {
    std::filesystem::copy_file("later.dbf", "cr.dbf");
    EXPECT_EQ(e.flags, runtime::ErrorFlag::CanRetry | runtime::ErrorFlag::CanDefault);
    return Value::logical(true);
  };
  EXPECT_TRUE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(LASTREC(), 1);
}

TEST_F(WorkAreaTest, AppendedRecordReachesTheFileOnMovementAndReadsBlank) {
  ASSERT_TRUE(DBCREATE(Value::character("app"), {row("CR", "C", 5), row("N", "N", 4, 1), row("L", "L", 1)}, Value(),
                       Value::logical(false)));
  // The size of an empty table includes the end mark after the header, so the first record will
  // start at emptySize - 1, over that mark.
  const int64_t emptySize = static_cast<int64_t>(fileBytes("app.dbf").size());
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), LASTREC());
  EXPECT_EQ(RECNO(), 1);
  EXPECT_FALSE(EOF_());
  // Fields that were never set read as blanks, zero and false according to their type.
  EXPECT_EQ(FIELDGET("CR").text(), "     ");
  EXPECT_EQ(FIELDGET("N").asDouble(), 0.0);
  EXPECT_FALSE(FIELDGET("L").logical());
  FIELDPUT("CR", Value::character("ab"));
  // The append and the field change are still held in memory; only the movement that follows makes
  // the file grow.
  EXPECT_EQ(static_cast<int64_t>(fileBytes("app.dbf").size()), emptySize);
  DBGOTOP();
  std::vector<uint8_t> b = fileBytes("app.dbf");
  // The record takes 11 bytes: the deletion mark, 5 for CR, 4 for N and 1 for L. N and L were not
  // set and stay as blanks in the file, not as "0" or "F".
  EXPECT_EQ(std::string(b.begin() + (emptySize - 1), b.begin() + (emptySize - 1) + 11), " ab        ");
}

// FIELDPUT on the phantom record reports success but drops the value, and no record is added for
// it.
TEST_F(WorkAreaTest, PhantomRecordTakesNoValues) {
  makeNumbers(2);
  DBGOTO(Value::integer(0));
  EXPECT_TRUE(FIELDPUT("N", Value::integer(9)));
  EXPECT_EQ(FIELDGET("N").asInt64(), 0);
  // Reopening takes the record count from the file, which shows that nothing was written for the
  // phantom record.
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("nums")));
  EXPECT_EQ(LASTREC(), 2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WorkAreaTest, FilterIsEvaluatedInTheFilteredArea) {
  makeNumbers(4);
  // The block names no area: FIELDGET reads the selected one. Run from area 2, it works only if
  // the filtered area is selected while the block runs.
  Block evens{[] { return Value::logical(FIELDGET("N").asInt64() % 2 == 0); }, "N % 2 = 0", "TEST", 3};
  DBSETFILTER(evens, Value::character("N % 2 = 0"));
  EXPECT_EQ(workAreas().current()->filterText(), "N % 2 = 0");
  EXPECT_EQ(RECNO(), 1);  // setting a filter does not move
  DBSELECTAREA(Value::integer(2));
  WorkArea* nums = workAreas().area(1);
  // Called on the WorkArea itself, so area 2 stays selected. Record 1 has an odd N and is
  // rejected, which puts the pointer on 2.
  ASSERT_TRUE(nums->GoTop());
  EXPECT_EQ(nums->recordNumber(), 2u);
  EXPECT_EQ(SELECT(), 2);
  EXPECT_TRUE(errors.empty());
  DBSELECTAREA(Value::integer(1));
  // An empty block removes the filter, so record 1 is visible again.
  DBSETFILTER(Block());
  DBGOTOP();
  EXPECT_EQ(RECNO(), 1);
}

TEST_F(WorkAreaTest, ReadsInAnyOrderSeeEarlierWrites) {
  const int count = 3000;  // several read windows
  makeNumbers(count);
  for (int64_t r = 1; r <= count; ++r) {  // a forward walk fills the cache
    ASSERT_EQ(FIELDGET("N").asInt64(), r);
    DBSKIP();
  }
  // Neighbours in the middle, a record near the start and the last two are changed. The set hands
  // them out in ascending order, whatever order is written here.
  const std::set<int> changed = {2999, 1500, 2, 1501, 3000};
  // The minus binds before %, and % keeps the sign, so 2999 becomes -999, 1500 becomes -500 and
  // 3000 becomes 0. The results fit the five digits of N.
  auto expected = [&changed](int64_t r) { return changed.count(static_cast<int>(r)) ? -r % 1000 : r; };
  for (int r : changed) {
    DBGOTO(Value::integer(r));
    FIELDPUT("N", Value::integer(static_cast<int32_t>(expected(r))));
  }
  DBGOBOTTOM();
  for (int64_t r = count; r >= 1; --r) {  // backwards, then random jumps
    ASSERT_EQ(FIELDGET("N").asInt64(), expected(r)) << r;
    DBSKIP(Value::integer(-1));
  }
  // Jumps mix changed records with the untouched 7 and 2998, so a stale or misplaced copy shows in
  // either direction.
  for (int r : {1501, 7, 1500, 2999, 2, 2998}) {
    DBGOTO(Value::integer(r));
    EXPECT_EQ(FIELDGET("N").asInt64(), expected(r)) << r;
  }
  EXPECT_TRUE(errors.empty());
}

// Appends are collected and written together, so a record changed again after it joined a batch
// must replace its earlier bytes there.
TEST_F(WorkAreaTest, AppendedRecordsWrittenInBatchesKeepTheirLatestBytes) {
  ASSERT_TRUE(
      DBCREATE(Value::character("batch"), {row("T", "C", 100), row("N", "N", 5)}, Value(), Value::logical(false)));
  WorkArea* area = workAreas().current();
  for (int i = 1; i <= 1500; ++i) {  // more than one batch of appended records
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("N", Value::integer(i));
    if (i == 700) {
      // Written into the batch, then changed again before the pointer moves.
      ASSERT_TRUE(area->GoCold());
      FIELDPUT("T", Value::character("changed twice"));
    }
  }
  // Read back before the table is closed, so the answer has to be right whether the record is
  // still held or already in the file.
  DBGOTO(Value::integer(700));
  EXPECT_EQ(FIELDGET("T").text().substr(0, 13), "changed twice");
  EXPECT_EQ(FIELDGET("N").asInt64(), 700);
  DBGOBOTTOM();
  EXPECT_EQ(FIELDGET("N").asInt64(), 1500);
  DBCLOSEAREA();
  std::vector<uint8_t> b = fileBytes("batch.dbf");
  // The header is 32 bytes plus 32 for each of the two fields plus 2. A record is the deletion
  // mark, 100 bytes of T and 5 of N, which makes 106.
  const size_t header = 32 + 64 + 2, length = 106;
  ASSERT_EQ(b.size(), header + 1500 * length + 1);
  for (int i : {1, 699, 700, 701, 1500}) {
    // N starts 101 bytes into the record, after the mark and T. For i = 700 that is 98 + 699 * 106
    // + 101 = 74293.
    size_t at = header + (i - 1) * length + 101;
    EXPECT_EQ(std::stoi(std::string(b.begin() + at, b.begin() + at + 5)), i);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(WorkAreaTest, RewritesOfAForwardWalkAreBatchedYetSeenEverywhere) {
  ASSERT_TRUE(
      DBCREATE(Value::character("walk"), {row("T", "C", 100), row("N", "N", 5)}, Value(), Value::logical(false)));
  const int count = 2000;  // rewrites span several batches
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("N", Value::integer(i));
  }
  WorkArea* area = workAreas().current();
  DBGOTOP();
  for (int i = 1; i <= count; ++i) {
    ASSERT_EQ(FIELDGET("N").asInt64(), i);  // the next record is read while the batch is pending
    // The values stay within -2000, so the % changes nothing here and -i fits the five characters
    // of N.
    FIELDPUT("N", Value::integer(-i % 10000));
    if (i == 700) {
      // Written into the batch, then changed again before the pointer moves.
      ASSERT_TRUE(area->GoCold());
      // After GoCold the record counts as written, so this change marks it anew and must overwrite
      // the copy held in the batch.
      FIELDPUT("T", Value::character("changed twice"));
    }
    if (i == 1000) {
      // A step back and forth in the middle of the walk sees the rewritten records.
      DBSKIP(Value::integer(-1));
      // The walk is on 1000, so one step back finds 999 with its new value. The step forward
      // returns to 1000, and the walk goes on with the skip at the end of the loop.
      EXPECT_EQ(FIELDGET("N").asInt64(), -999);
      DBSKIP();
      EXPECT_EQ(FIELDGET("N").asInt64(), -1000);
    }
    DBSKIP();
  }
  EXPECT_TRUE(EOF_());
  ASSERT_TRUE(DBAPPEND());  // an appended record after a batch of rewritten ones
  FIELDPUT("N", Value::integer(4242));
  // Leaving the appended record hands it over for writing, then record 700 is read back through
  // whatever is still held.
  DBGOTO(Value::integer(700));
  EXPECT_EQ(FIELDGET("T").text().substr(0, 13), "changed twice");
  DBCLOSEAREA();
  std::vector<uint8_t> b = fileBytes("walk.dbf");
  const size_t header = 32 + 64 + 2, length = 106;
  ASSERT_EQ(b.size(), header + (count + 1) * length + 1);
  for (int i = 1; i <= count + 1; ++i) {
    size_t at = header + (i - 1) * length + 101;
    ASSERT_EQ(std::stoi(std::string(b.begin() + at, b.begin() + at + 5)), i <= count ? -i : 4242) << i;
  }
  // Record 700 starts 699 lengths after the header. One byte is skipped for the deletion mark, and
  // 13 is the length of the text.
  EXPECT_EQ(std::string(b.begin() + header + 699 * length + 1, b.begin() + header + 699 * length + 14),
            "changed twice");
  EXPECT_TRUE(errors.empty());
}

TEST_F(WorkAreaTest, RewritesInAnyOrderAreHeldYetSeenEverywhereAndLeaveTheRecordsBetween) {
  // Wide records, so the rewrites fill more than one batch; the walk jumps
  // all over the file, and only two records in three change, so the
  // records between held ones (written back with them) must keep their bytes.
  // Most changes are one field (held in part); some records also get a
  // second field (the held part grows) or the deletion mark (held whole).
  ASSERT_TRUE(
      DBCREATE(Value::character("jump"), {row("T", "C", 900), row("N", "N", 6)}, Value(), Value::logical(false)));
  const int count = 15000;
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("N", Value::integer(i));
    FIELDPUT("T", Value::character("record " + std::to_string(i)));
  }
  // 7919 shares no factor with 15000, so the steps reach each record exactly once, in a scattered
  // order: 1, 7920, 839 and so on. The later check that N is still r depends on this.
  auto visited = [&](int step) { return int((int64_t(step) * 7919) % count) + 1; };
  auto changes = [](int r) { return r % 3 != 0; };
  // Retitling and deletion both apply only to changed records and may meet: record 35 gets a new
  // N, a new T and the deletion mark.
  auto retitled = [](int r) { return r % 3 != 0 && r % 5 == 0; };
  auto deleted = [](int r) { return r % 3 != 0 && r % 7 == 0; };
  auto text = [&](int r) { return (retitled(r) ? "changed " : "record ") + std::to_string(r); };
  // Describes a record after its visit, so it may be called only for visited records or for ones
  // the walk does not change. T is compared as a prefix because the field is padded with blanks.
  auto expectRecord = [&](int r) {
    ASSERT_EQ(FIELDGET("N").asInt64(), changes(r) ? -r : r) << r;
    ASSERT_EQ(FIELDGET("T").text().substr(0, text(r).size()), text(r)) << r;
    ASSERT_EQ(DELETED(), deleted(r)) << r;
  };
  // An early record of the walk that gets one field changed (held in part).
  const int probe = [&] {
    // Step 0 visits record 1, which changes N only, so the search ends at once and the probe has
    // long been rewritten by steps 5000 and 7000.
    int step = 0;
    while (!changes(visited(step)) || retitled(visited(step)) || deleted(visited(step))) ++step;
    return visited(step);
  }();
  for (int step = 0; step < count; ++step) {
    if (step == 5000) {
      // A record rewritten earlier in the walk is read back while held.
      DBGOTO(Value::integer(probe));
      expectRecord(probe);
    }
    if (step == 7000) {
      // A held record read from the file (its copy there is older), then
      // the held bytes reach the file: that copy must be current again.
      DBGOTO(Value::integer(probe));
      expectRecord(probe);
      DBCOMMIT();
      DBGOTO(Value::integer(probe));
      expectRecord(probe);
    }
    const int r = visited(step);
    DBGOTO(Value::integer(r));
    ASSERT_EQ(FIELDGET("N").asInt64(), r);
    if (!changes(r)) continue;
    // The longest value, -14999, takes all six characters of N.
    FIELDPUT("N", Value::integer(-r));
    if (deleted(r)) DBDELETE();
    if (retitled(r)) {
      ASSERT_TRUE(workAreas().current()->GoCold());  // held in part, then a second field
      FIELDPUT("T", Value::character(text(r)));
    }
  }
  DBGOTOP();  // a walk in record order reads windows of the file under the held bytes
  for (int r = 1; r <= count; ++r, DBSKIP()) expectRecord(r);
  DBCLOSEAREA();
  std::vector<uint8_t> b = fileBytes("jump.dbf");
  const size_t header = 32 + 64 + 2, length = 907;
  ASSERT_EQ(b.size(), header + count * length + 1);
  for (int r = 1; r <= count; ++r) {
    // At 907 bytes a record, mark at 0, T at 1 and N at 901, record 2 starts at 98 + 907 = 1005.
    const size_t at = header + size_t(r - 1) * length;
    ASSERT_EQ(b[at], deleted(r) ? '*' : ' ') << r;
    ASSERT_EQ(std::stoi(std::string(b.begin() + at + 901, b.begin() + at + 907)), changes(r) ? -r : r) << r;
    ASSERT_EQ(std::string(b.begin() + at + 1, b.begin() + at + 1 + text(r).size()), text(r)) << r;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(WorkAreaTest, ReadOnlyTableRefusesWrites) {
  makeNumbers(1);
  DBCLOSEAREA();
  // The last argument opens the table read-only; the refusal comes at the field write, not at the
  // open.
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("nums"), Value(), Value(), Value::logical(true)));
  EXPECT_THROW(FIELDPUT("N", Value::integer(5)), QuitRequested);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].subSystem, "DBFNTX");
  EXPECT_EQ(errors[0].genCode, 39);
  EXPECT_EQ(errors[0].subCode, 1025);
  EXPECT_EQ(errors[0].description, "Write not allowed");
}

TEST_F(WorkAreaTest, CloseAllEmptiesTheListAndSelectsAreaOne) {
  makeNumbers(1);
  std::filesystem::copy_file("nums.dbf", "copy.dbf");
  // Area 5 leaves unused areas between the two tables, so closing everything must not stop at the
  // first empty one.
  DBSELECTAREA(Value::integer(5));
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("copy")));
  DBCLOSEALL();
  EXPECT_EQ(SELECT(), 1);
  EXPECT_FALSE(USED());
  EXPECT_TRUE(workAreas().openAreas().empty());
}

TEST_F(WorkAreaTest, SharedUseAppendsAndRecountsAtOnce) {
  makeNumbers(1);
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("nums"), Value(), Value::logical(true)));
  ASSERT_TRUE(DBUSEAREA(Value::logical(true), Value(), Value::character("nums"), Value::character("OTHER"),
                        Value::logical(true)));
  // Appends through OTHER, the area opened last, while area 1 still knows the old record count.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT("N", Value::integer(42));
  // Skipping by 0 re-reads the current record, which first sends the pending change out.
  DBSKIP(Value::integer(0));
  // The header was rewritten at once: the count in the file is 2.
  EXPECT_EQ(fileBytes("nums.dbf")[4], 2);
  DBSELECTAREA(Value::integer(1));
  // A shared record write needs a lock.
  EXPECT_THROW(FIELDPUT("N", Value::integer(5)), QuitRequested);
  EXPECT_EQ(errors.back().subCode, 1022);
  EXPECT_EQ(errors.back().genCode, 38);
  // The other area takes the new record count only when it reads the header from the file again.
  ASSERT_TRUE(workAreas().current()->ReadDBHeader());
  EXPECT_EQ(LASTREC(), 2);
}

}  // namespace
}  // namespace rankfreq::table::testing
