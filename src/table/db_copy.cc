/*
 * Copies a scope of the current table into a newly created one. DBCOPY first turns the field list
 * into a Transfer, which holds the new table's structure and the pairs of source and destination
 * positions, and then creates the destination in an empty area. walkScope runs transferRecord on
 * the records of the scope, which reaches both areas through pointers. Selecting the destination
 * changes the current area, so the source is selected again before the walk and on the way out.
 */
#include "table/db_copy.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/error.h"
#include "runtime/operators.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "table/scope.h"
#include "table/work_area.h"

namespace rankfreq::table {

namespace {

// Operation name in the errors raised here; the procedure frame carries __DBCOPY instead.
constexpr std::string_view kOperation = "COPY TO";

// Raises the command's error (its operation filled in); always false.
bool copyError(runtime::ErrorInfo info) {
  info.operation = kOperation;
  raiseCommandError(std::move(info));
  return false;
}

void skipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Removes one leading "<prefix> ->" (any case, blanks allowed around the
// arrow) when the text starts with it.
bool stripPrefix(std::string_view& s, std::string_view prefix) {
  // Works on a copy, so s keeps its text unless prefix and arrow both match: "FIELDX->A" leaves
  // "X->A" after the prefix and is refused. Only the text is upper-cased, so the prefix has to be
  // given in upper case.
  std::string_view rest = s;
  skipBlanks(rest);
  if (rest.size() < prefix.size() || runtime::upperText(rest.substr(0, prefix.size())) != prefix) return false;
  rest.remove_prefix(prefix.size());
  skipBlanks(rest);
  if (rest.substr(0, 2) != "->") return false;
  rest.remove_prefix(2);
  s = rest;
  return true;
}

// The bare field name of a field-list entry: FIELD->, _FIELD-> and the
// source's own alias-> are removed, repeatedly.
std::string_view bareFieldName(std::string_view entry, const std::string& alias) {
  // Prefixes may be stacked: with alias CUST, "FIELD->CUST->NAME" loses FIELD->, then CUST->, and
  // yields "NAME". An empty alias is left out, since it would match a bare "->".
  for (;;) {
    if (stripPrefix(entry, "_FIELD") || stripPrefix(entry, "FIELD")) continue;
    if (!alias.empty() && stripPrefix(entry, alias)) continue;
    return entry;
  }
}

// Field positions in the two tables, both counted from 1.
struct FieldPair {
  uint16_t source;
  uint16_t destination;
};

struct Transfer {
  Structure structure;
  std::vector<FieldPair> pairs;
  bool allFieldsInOrder = false;  // flag word bit 0
  // Stays false until the destination exists, because its record length is part of the test.
  bool rawRecords = false;        // flag word bit 1
};

void addField(Transfer& t, const Field& f, uint16_t sourcePosition) {
  t.structure.push_back({Value::character(f.name), Value::character(std::string(1, f.type)), Value::integer(f.length),
                         Value::integer(f.decimals)});
  // The size is read before the push, so the first pair gets destination 1 and the positions stay
  // in step with the rows of the structure.
  t.pairs.push_back({sourcePosition, static_cast<uint16_t>(t.pairs.size() + 1)});
}

Transfer buildTransfer(const WorkArea& source, const std::vector<Value>& fieldList) {
  Transfer t;
  const std::vector<Field>& fields = source.fields();
  bool anyEntry = false;
  // A list holding nothing but NIL counts as no list and selects the whole table.
  for (const Value& entry : fieldList) anyEntry = anyEntry || !entry.isNil();
  if (!anyEntry) {
    for (uint16_t i = 0; i < fields.size(); ++i) addField(t, fields[i], static_cast<uint16_t>(i + 1));
  } else {
    for (const Value& entry : fieldList) {
      // Entries that are not text are dropped like unknown names, so a list can end with no pairs.
      // A name given twice gives two fields.
      if (!entry.isCharacter()) continue;
      uint16_t position = source.fieldPosition(bareFieldName(entry.text(), source.alias()));
      if (position != 0) addField(t, fields[position - 1], position);
    }
  }
  // Equal counts do not prove the order: for a table A, B the list "B", "A" gives the pairs 2-1
  // and 1-2, and the loop below clears the flag.
  t.allFieldsInOrder = !t.pairs.empty() && t.pairs.size() == fields.size();
  for (const FieldPair& p : t.pairs) t.allFieldsInOrder = t.allFieldsInOrder && p.source == p.destination;
  return t;
}

// One record: appended to the destination and filled, raw or field by field.
bool transferRecord(WorkArea& source, WorkArea& destination, const Transfer& t) {
  bool sourceDeleted = false;
  bool ok = source.Deleted(sourceDeleted);
  if (ok && t.rawRecords) {
    const uint8_t* bytes = nullptr;
    ok = source.GetRec(bytes) && destination.Append(true) && destination.PutRec(bytes);
    if (ok) return true;  // the deletion byte came along with the record
  } else if (ok) {
    ok = destination.Append(true);
    Value value;
    for (size_t i = 0; ok && i < t.pairs.size(); ++i)
      ok = source.GetValue(t.pairs[i].source, value) && destination.PutValue(t.pairs[i].destination, value);
  }
  // The field path carries the source's deletion mark over here; after a failure the record is
  // marked deleted as well.
  if (!ok || sourceDeleted) destination.DeleteRec();
  return ok;
}

}  // namespace

bool internal::DBCOPY(const Value& fileName, const std::vector<Value>& fieldList, const Block& forCondition,
                      const Block& whileCondition, const Value& next, const Value& record, const Value& rest,
                      const Value& driver, const Value& connection, const Value& codePage, const Value&) {
  runtime::ProcedureFrame frame("__DBCOPY");
  WorkAreaList& list = workAreas();
  const uint16_t sourceNumber = list.currentNumber();
  WorkArea* source = list.current();
  if (source == nullptr)
    return copyError({.genCode = runtime::GenericCode::NoWorkArea, .subCode = DbCmdSubCode::NoWorkArea});

  std::string driverName = driver.isCharacter() && !driver.text().empty()
                               ? runtime::upperText(driver.text()).substr(0, 31)
                               : defaultDriverName();
  Transfer transfer = buildTransfer(*source, fieldList);
  // Tested ahead of the file name, so an empty selection returns false quietly even when the name
  // is missing too.
  if (transfer.pairs.empty()) return false;  // no field to copy: no error of its own
  if (!fileName.isCharacter() || fileName.text().empty())
    return copyError({.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::CreateArgument});
  std::unique_ptr<WorkArea> fresh = createWorkArea(driverName);
  if (!fresh) return copyError({.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::NoDriver});

  // The destination lives in the lowest empty area, without an alias.
  const uint16_t destinationNumber = list.lowestEmpty();
  list.select(destinationNumber);
  // The list owns the area from here on; the raw pointer is good until take.
  WorkArea* destination = list.put(destinationNumber, std::move(fresh));
  OpenInfo info;
  info.areaNumber = destinationNumber;
  info.fileName = std::string(fileName.text());
  info.alias = std::string();
  info.codePage = codePage.isCharacter() ? std::string(codePage.text()) : std::string(runtime::settings().dbCodePage());
  info.connection = connection.isCharacter() ? std::string(connection.text()) : std::string();
  if (!destination->CreateFields(transfer.structure) || !destination->Create(info)) {
    list.take(destinationNumber);
    list.select(sourceNumber);
    return false;
  }

  // Whole records may be copied when the layouts are the same byte for byte.
  transfer.rawRecords =
      transfer.allFieldsInOrder && !source->hasMemo() && destination->recordLength() == source->recordLength();
  // Bare field names resolve in the current area, so the conditions must run with the source
  // selected.
  list.select(sourceNumber);
  Scope scope = makeScope(forCondition, whileCondition, next, record, rest);
  scope.ignoreFilter = true;
  // Deleted records belong to the copy; transferRecord carries their mark over.
  scope.includeDeleted = true;
  bool ok = walkScope(*source, scope, [&] { return transferRecord(*source, *destination, transfer); });

  // Close stands first in the expression so that it runs after a failed walk too. It also writes
  // out the last appended record, which may still be in the buffer.
  ok = destination->Close() && ok;
  list.take(destinationNumber);
  list.select(sourceNumber);
  return ok;
}

}  // namespace rankfreq::table
