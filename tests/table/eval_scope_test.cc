// DBEVAL: where the scope walk starts, what it visits and where it leaves the
// pointer, and its argument errors.
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "table/db_eval.h"

namespace rankfreq::table::testing {
namespace {

// Runs DBEVAL over small scratch tables and compares the records its block visits, the final
// pointer and the recorded errors with expected values. The two helpers wrap C++ lambdas as
// runtime blocks, used as the evaluated body or as the FOR and WHILE conditions. Tables are built
// through makeTable first, because a block reads whichever area is current when it runs. Argument
// errors come back through the fixture's handler, which records them and throws ProgramExit when
// no default is allowed.
runtime::Block block(std::function<Value()> fn) {
  runtime::Block b;
  b.fn = std::move(fn);
  b.procedure = "TEST";
  return b;
}
// The field is read when the block is called, not when it is built, so a condition can be created
// before a table is open.
runtime::Block fieldTest(std::function<bool(int)> test) {
  return block([test] { return Value::logical(test(static_cast<int>(FIELDGET("N").asInt64()))); });
}

// An empty block or a NIL value stands for an argument the caller left out.
struct WalkCase {
  const char* name;
  int startAt;  // record the pointer is on before the call
  runtime::Block forCondition;
  runtime::Block whileCondition;
  Value next;
  Value record;
  Value rest;
  std::vector<int> visited;  // record numbers, in order
  int endsOn;                // RECNO() afterwards
  bool endsAtEof;
};

class EvalWalk : public ScratchTables, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(EvalWalk, VisitsTheScopeAndLeavesThePointerWhereExpected) {
  const WalkCase& c = GetParam();
  // N holds 10, 20, ... 50; record 2 is deleted and still visited (DELETED is off).
  makeTable("t", 1, {10, 20, 30, 40, 50}, {2});
  // makeTable finishes with DBGOTOP, so the starting record has to be set after it.
  DBGOTO(num(c.startAt));
  std::vector<int> visited;
  DBEVAL(block([&] {
           visited.push_back(static_cast<int>(RECNO()));
           return Value();
         }),
         c.forCondition, c.whileCondition, c.next, c.record, c.rest);
  EXPECT_EQ(visited, c.visited);
  // Five records make 6 the position past the end, which goes with EOF; a scope that stops earlier
  // stays on a real record.
  EXPECT_EQ(RECNO(), c.endsOn);
  EXPECT_EQ(EOF_(), c.endsAtEof);
  EXPECT_TRUE(errors.empty());
}

// As WHILE from record 2, the values 20 and 30 pass and 40 fails, so records 2 and 3 are visited
// and the pointer rests on 4.
const auto below40 = fieldTest([](int n) { return n < 40; });
// As FOR with NEXT 3 from record 1, the walk covers records 1 to 3 but skips the body on 2, giving
// 1 and 3. The rejected record still uses up one of the three.
const auto not20 = fieldTest([](int n) { return n != 20; });

INSTANTIATE_TEST_SUITE_P(
    Scopes, EvalWalk,
    ::testing::Values(
        WalkCase{"AllFromTheTopWhateverThePosition", 3, {}, {}, {}, {}, {}, {1, 2, 3, 4, 5}, 6, true},
        WalkCase{"RestStartsAtTheCurrentRecord", 3, {}, {}, {}, {}, Value::logical(true), {3, 4, 5}, 6, true},
        WalkCase{"RestAsNonzeroNumberCountsAsTrue", 4, {}, {}, {}, {}, num(1), {4, 5}, 6, true},
        WalkCase{"RestZeroCountsAsFalse", 4, {}, {}, {}, {}, num(0), {1, 2, 3, 4, 5}, 6, true},
        WalkCase{"ForPassesOverRecords", 1, not20, {}, {}, {}, {}, {1, 3, 4, 5}, 6, true},
        WalkCase{"WhileStartsHereAndStopsOnTheFailingRecord", 2, {}, below40, {}, {}, {}, {2, 3}, 4, false},
        WalkCase{"WhileNumberNonzeroIsTrue", 5, {}, block([] { return num(7); }), {}, {}, {}, {5}, 6, true},
        WalkCase{"WhileTextIsFalse", 2, {}, block([] { return str("yes"); }), {}, {}, {}, {}, 2, false},
        WalkCase{"WhileNilIsFalse", 2, {}, block([] { return Value(); }), {}, {}, {}, {}, 2, false},
        WalkCase{"NextCountsFromTheCurrentRecord", 2, {}, {}, num(3), {}, {}, {2, 3, 4}, 4, false},
        WalkCase{"NextCountsVisitsNotSelections", 1, not20, {}, num(3), {}, {}, {1, 3}, 3, false},
        WalkCase{"NextZeroDoesNothing", 2, {}, {}, num(0), {}, {}, {}, 2, false},
        WalkCase{"NextPastTheEndStopsAtEof", 4, {}, {}, num(9), {}, {}, {4, 5}, 6, true},
        WalkCase{"RecordVisitsOnlyThatRecord", 1, {}, {}, num(2), num(4), {}, {4}, 4, false},
        WalkCase{"RecordFailingForVisitsNothing", 1, not20, {}, {}, num(2), {}, {}, 2, false},
        WalkCase{"RecordOutsideTheTableVisitsNothing", 1, {}, {}, {}, num(9), {}, {}, 6, true}),
    [](const auto& info) { return std::string(info.param.name); });

class EvalSum : public ScratchTables {};

TEST_F(EvalSum, SumsEveryRecordAndOverAnEmptyTableLeavesTheSum) {
  makeTable("t", 1, {10, 20, 30});
  // Starting at 5 shows that the block adds to the caller's variable: 5 + 10 + 20 + 30 = 65.
  long sum = 5;
  DBEVAL(block([&] {
    sum += FIELDGET("N").asInt64();
    return Value();
  }));
  EXPECT_EQ(sum, 65);
  EXPECT_TRUE(EOF_());

  // This also makes area 2 current, so the next DBEVAL runs on the empty table; a single visit
  // would add 1000.
  makeTable("e", 2, {}, {}, "EMPTY");
  DBEVAL(block([&] {
    sum += 1000;
    return Value();
  }));
  EXPECT_EQ(sum, 65);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECNO(), 1);  // the phantom record of an empty table
}

TEST_F(EvalSum, BlockSeesItsOwnAreaAsCurrent) {
  makeTable("a", 1, {1, 2});
  makeTable("b", 2, {100}, {}, "OTHER");
  // Creating the second table left area 2 current. Back in area 1 the sum is 1 + 2 = 3, while
  // reading the other table would bring in its 100.
  DBSELECTAREA(num(1));
  long sum = 0;
  DBEVAL(block([&] {
    sum += FIELDGET("N").asInt64();
    return Value();
  }));
  EXPECT_EQ(sum, 3);
  EXPECT_EQ(SELECT(), 1);
}

struct EvalErrorCase {
  const char* name;
  bool openTable;
  bool withBlock;
  Value next;
  Value record;
  Value rest;
  int subCode;
};

class EvalErrors : public ScratchTables, public ::testing::WithParamInterface<EvalErrorCase> {};

TEST_P(EvalErrors, RaiseTheCommandErrorAndVisitNothing) {
  const EvalErrorCase& c = GetParam();
  if (c.openTable) makeTable("t", 1, {10, 20});
  // Area 7 has no table in this test, which gives the case without an open table.
  DBSELECTAREA(num(c.openTable ? 1 : 7));
  int visits = 0;
  // Without a function assigned, the block counts as missing.
  runtime::Block body;
  if (c.withBlock)
    body = block([&] {
      ++visits;
      return Value();
    });
  // The handler throws only for errors that do not allow a default, so this also pins that
  // property of the argument errors.
  EXPECT_THROW(DBEVAL(body, {}, {}, c.next, c.record, c.rest), runtime::ProgramExit);
  // No visit may happen before the arguments have been checked.
  EXPECT_EQ(visits, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subSystem, "DBCMD");
  EXPECT_EQ(errors[0].subCode, c.subCode);
  EXPECT_EQ(errors[0].operation, "DBEVAL");
}

INSTANTIATE_TEST_SUITE_P(Arguments, EvalErrors,
                         ::testing::Values(EvalErrorCase{"EmptyArea", false, true, {}, {}, {}, 2001},
                                           EvalErrorCase{"MissingBlock", true, false, {}, {}, {}, 2019},
                                           EvalErrorCase{"NextNotANumber", true, true, str("3"), {}, {}, 2019},
                                           EvalErrorCase{
                                               "RecordNotANumber", true, true, {}, Value::logical(true), {}, 2019},
                                           EvalErrorCase{"RestNotLogical", true, true, {}, {}, str("Y"), 2019}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rankfreq::table::testing
