/*
 * Checks the arguments, builds a Scope from them and hands it to walkScope, which runs the block
 * through the area's EvalBlock.
 */
#include "table/db_eval.h"

#include "runtime/error.h"
#include "runtime/procedure_stack.h"
#include "table/scope.h"
#include "table/work_area.h"

namespace rankfreq::table {

namespace {

bool numberOrNil(const Value& v) { return v.isNil() || v.isNumeric(); }

}  // namespace

void DBEVAL(const Block& block, const Block& forCondition, const Block& whileCondition, const Value& next,
            const Value& record, const Value& rest) {
  runtime::ProcedureFrame frame("DBEVAL");
  WorkArea* area = workAreas().current();
  if (area == nullptr) {
    raiseCommandError(
        {.genCode = runtime::GenericCode::NoWorkArea, .subCode = DbCmdSubCode::NoWorkArea, .operation = "DBEVAL"});
    return;
  }
  // FOR and WHILE are not tested, as an empty block is valid there. A NEXT given as the text "5"
  // raises the argument error.
  if (!block || !numberOrNil(next) || !numberOrNil(record) || !(rest.isNil() || rest.isLogical() || rest.isNumeric())) {
    raiseCommandError(
        {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::EvalArgument, .operation = "DBEVAL"});
    return;
  }
  Scope scope = makeScope(forCondition, whileCondition, next, record, rest);
  // EvalBlock's result goes back to walkScope as the outcome of the visit.
  walkScope(*area, scope, [&] { return area->EvalBlock(block); });
}

}  // namespace rankfreq::table
