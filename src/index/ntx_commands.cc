/*
 * Forwards program-level index commands to the virtual order methods of the current work area.
 * Each command pushes its procedure frame first, so an error about a missing area is raised while
 * that frame is on the stack, then turns its loosely typed values into plain arguments. The
 * results of the order methods are dropped; only DBSEEK and ORDSETFOCUS hand something back.
 */
#include "index/ntx_commands.h"

#include <string>

#include "runtime/error.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "table/work_area.h"

namespace rankfreq::index {

using runtime::Value;

namespace {

// The current area, or nullptr after raising "Workarea not in use".
table::WorkArea* currentArea(std::string_view command) {
  table::WorkArea* area = table::workAreas().current();
  // The handler's answer is not used: the caller gets nullptr and gives up, with no retry.
  if (area == nullptr)
    table::raiseCommandError({.genCode = runtime::GenericCode::NoWorkArea,
                              .subCode = table::DbCmdSubCode::NoWorkArea,
                              .operation = std::string(command)});
  return area;
}

// A value of another type, nil included, becomes an empty string, which ORDCREATE treats as a name
// not given.
std::string textOf(const Value& v) { return v.isCharacter() ? std::string(v.text()) : std::string(); }

}  // namespace

void DBCREATEINDEX(const Value& fileName, const Value& keyText, const runtime::Block& key, const Value& unique) {
  runtime::ProcedureFrame frame("DBCREATEINDEX");
  // The nil order name leaves the file name as the only acceptable name, and an omitted `unique`
  // still falls back to the setting there. Errors from the argument check name ORDCREATE.
  ORDCREATE(fileName, Value(), keyText, key, unique);
}

void ORDCREATE(const Value& fileName, const Value& orderName, const Value& keyText, const runtime::Block& key,
               const Value& unique) {
  runtime::ProcedureFrame frame("ORDCREATE");
  table::WorkArea* area = currentArea("ORDCREATE");
  if (area == nullptr) return;
  table::OrderCreateInfo info;
  info.unique = unique.isLogical() ? unique.logical() : runtime::settings().unique();
  info.bagName = textOf(fileName);
  info.orderName = textOf(orderName);
  // One of the two names is enough.
  if ((info.bagName.empty() && info.orderName.empty()) || !keyText.isCharacter()) {
    table::raiseCommandError({.genCode = runtime::GenericCode::Argument,
                              .subCode = table::DbCmdSubCode::IndexArgument,
                              .operation = "ORDCREATE"});
    return;
  }
  info.keyText = std::string(keyText.text());
  info.keyBlock = key;
  area->OrderCreate(info);
}

void ORDLISTADD(const Value& fileName) {
  runtime::ProcedureFrame frame("ORDLISTADD");
  if (table::WorkArea* area = currentArea("ORDLISTADD")) area->OrderListAdd(textOf(fileName));
}

void ORDLISTCLEAR() {
  runtime::ProcedureFrame frame("ORDLISTCLEAR");
  if (table::WorkArea* area = currentArea("ORDLISTCLEAR")) area->OrderListClear();
}

void ORDLISTREBUILD() {
  runtime::ProcedureFrame frame("ORDLISTREBUILD");
  if (table::WorkArea* area = currentArea("ORDLISTREBUILD")) area->OrderListRebuild();
}

std::string ORDSETFOCUS(const Value& order, const Value& bagName) {
  runtime::ProcedureFrame frame("ORDSETFOCUS");
  std::string previous;
  // The order goes through unconverted, since it may be a number or a name; without an area the
  // result stays empty.
  if (table::WorkArea* area = currentArea("ORDSETFOCUS")) area->OrderListFocus(order, textOf(bagName), previous);
  return previous;
}

bool DBSEEK(const Value& key, const Value& softSeek, const Value& findLast) {
  runtime::ProcedureFrame frame("DBSEEK");
  table::WorkArea* area = currentArea("DBSEEK");
  if (area == nullptr) return false;
  bool soft = softSeek.isLogical() ? softSeek.logical() : runtime::settings().softSeek();
  // Seek's result tells whether the move worked, found() whether the key matched, so both must
  // hold for true.
  if (!area->Seek(soft, key, findLast.isLogical() && findLast.logical())) return false;
  return area->found();
}

}  // namespace rankfreq::index
