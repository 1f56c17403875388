/*
 * Assembles a record scope and drives a walk through it. The walk places the pointer, then repeats
 * the end-of-file test, WHILE, FOR, the visit and Skip; condition outcomes come back through the
 * area's result().
 */
#include "table/scope.h"

#include "runtime/work_poll.h"

namespace rankfreq::table {

Scope makeScope(const Block& forCondition, const Block& whileCondition, const Value& next, const Value& record,
                const Value& rest) {
  Scope scope;
  scope.forCondition = forCondition;
  scope.whileCondition = whileCondition;
  scope.next = next;
  scope.record = record;
  scope.rest = rest;
  scope.forText = forCondition.text;
  scope.whileText = whileCondition.text;
  return scope;
}

bool countsAsTrue(const Value& v) {
  if (v.isLogical()) return v.logical();
  if (v.isNumeric()) return v.asDouble() != 0.0;
  return false;
}

namespace {

// Evaluates a scope condition with the area current; `ok` is false when the
// evaluation itself failed.
bool conditionHolds(WorkArea& area, const Block& condition, bool& ok) {
  ok = area.EvalBlock(condition);
  return ok && countsAsTrue(area.result());
}

}  // namespace

bool walkScope(WorkArea& area, const Scope& scope, const std::function<bool()>& visit) {
  const bool singleRecord = !scope.record.isNil();
  // RECORD wins over NEXT: with both given, the count is ignored.
  const bool counted = !singleRecord && !scope.next.isNil();
  int64_t remaining = 0;
  if (singleRecord) {
    if (!area.GoToId(scope.record)) return false;
  } else if (counted) {
    remaining = scope.next.asInt64();
    if (remaining <= 0) return true;  // nothing to visit; the pointer stays
  } else if (!scope.whileCondition && !countsAsTrue(scope.rest)) {
    // WHILE, like REST, starts at the current record, so only a scope with neither rewinds.
    if (!area.GoTop()) return false;
  }

  for (;;) {
    runtime::pollDuringWork();
    bool atEnd = false;
    if (!area.Eof(atEnd)) return false;
    if (atEnd) return true;
    bool ok = true;
    // A WHILE that is merely false ends the walk successfully; a failed evaluation makes this same
    // return false.
    if (scope.whileCondition && !conditionHolds(area, scope.whileCondition, ok)) return ok;
    bool selected = !scope.forCondition || conditionHolds(area, scope.forCondition, ok);
    if (!ok) return false;
    if (selected && !visit()) return false;
    if (singleRecord) return true;
    if (counted) {
      // Records that FOR rejects use up the count too. NEXT 3 skips at 3 and 2, then returns at 1
      // before another Skip.
      if (remaining <= 1) return true;
      --remaining;
    }
    if (!area.Skip(1)) return false;
  }
}

}  // namespace rankfreq::table
