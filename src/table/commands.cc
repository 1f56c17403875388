/*
 * Carries out the table commands on the list of work areas, one of which is current. Movement and
 * maintenance commands open a procedure frame and raise an error when the current area is empty,
 * while the queries quietly return a neutral value. Opening and creating first settle which area
 * number to use, put a fresh driver object into the list and only then let it open or create the
 * file; a refused attempt takes it out again. Creating from a structure table chains these steps:
 * open the source, copy its rows, close it, create the new table. Several commands change the
 * selection on the way, so the order of select, close and put matters.
 */
#include "table/commands.h"

#include <utility>

#include "runtime/error.h"
#include "runtime/operators.h"
#include "runtime/procedure_stack.h"
#include "runtime/settings.h"
#include "runtime/work_poll.h"
#include "io/file_io.h"

namespace rankfreq::table {

using runtime::ErrorFlag;
using runtime::ErrorInfo;
using runtime::ProcedureFrame;

namespace {

int gFileError = 0;  // FERROR: the last error of FERASE

// The current table, or nullptr after raising "Workarea not in use".
WorkArea* requireArea(std::string_view operation) {
  WorkArea* area = workAreas().current();
  if (area == nullptr)
    raiseCommandError({.genCode = runtime::GenericCode::NoWorkArea,
                       .subCode = DbCmdSubCode::NoWorkArea,
                       .operation = std::string(operation)});
  return area;
}

// Runs `action` on the current table inside the command's frame; an empty
// area raises "Workarea not in use" instead.
template <typename Action>
void onCurrentTable(std::string_view command, Action action) {
  // Declared before the lookup, so the frame is still alive while the error for an empty area is
  // being handled.
  ProcedureFrame frame("", command, 0);
  if (WorkArea* area = requireArea(command)) action(*area);
}

using runtime::upperText;

// Strips spaces only; tabs and other blanks stay. Text made up of spaces alone gives an empty
// string, which callers use as the test for "no name given".
std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

// Closes the table while its area is still in the list, then removes the area. An empty area is
// not an error here, so callers need not check first.
void closeAreaNumber(uint16_t number) {
  WorkAreaList& list = workAreas();
  if (WorkArea* area = list.area(number)) {
    area->Close();
    list.take(number);
  }
}

// Area number named by an alias expression: digits, the letters A-K and M,
// or a registered alias. 0 when the text names nothing; `isAlias` tells
// whether the text was looked up as an alias.
uint32_t areaFromText(std::string_view text, bool& isAlias) {
  isAlias = false;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    uint32_t n = 0;
    // Only the leading digits count: "12abc" gives 12.
    for (size_t k = 0; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
      n = n * 10 + static_cast<uint32_t>(text[k] - '0');
      // The cap also keeps a long digit string from overflowing: the largest next step is 70000 *
      // 10 + 9 = 700009, which fits 32 bits and is cut back again.
      if (n > 70000) n = 70000;  // anything above 65535 means "lowest empty"
    }
    return n;
  }
  std::string name = upperText(trimmed(text));
  // A gives 1 and K gives 11. The letters are tested before the alias list, so a table whose alias
  // is a single one of these letters cannot be reached by that alias here.
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'K') return static_cast<uint32_t>(name[0] - 'A' + 1);
  if (name == "M") return 65535;
  // Set only on this path, so a caller can tell an unknown alias from the digit text "0"; both
  // give 0.
  isAlias = true;
  return workAreas().findAlias(name);
}

// Turns a resolved number into a selection: 0 and anything from 65535 up pick the lowest empty
// area. The remaining values are 1 to 65534, so the cast to 16 bits loses nothing.
void selectResolved(uint32_t n) {
  WorkAreaList& list = workAreas();
  if (n == 0 || n >= 65535) list.select(list.lowestEmpty());
  else list.select(static_cast<uint16_t>(n));
}

// Checks the order name, type, length, decimals that DBSTRUCT also produces. Cells beyond the
// fourth are not looked at.
bool countsAsRow(const StructureRow& row) {
  return row.size() >= 4 && row[0].isCharacter() && row[1].isCharacter() && row[2].isNumeric() && row[3].isNumeric();
}

}  // namespace

// ---- selection and opening ------------------------------------------------------

void DBSELECTAREA(const Value& area) {
  ProcedureFrame frame("", "DBSELECTAREA", 0);
  if (area.isNumeric()) {
    int64_t n = area.asInt64();
    // A number outside the valid range becomes 0 and so selects the lowest empty area; -3 does the
    // same as 0.
    selectResolved(n >= 1 && n <= WorkAreaList::kMaxArea ? static_cast<uint32_t>(n) : 0);
    return;
  }
  if (!area.isCharacter()) return;
  // Each retry resolves the text again, so an alias registered while the error was being handled
  // is found on the next pass.
  for (;;) {
    bool isAlias = false;
    uint32_t n = areaFromText(area.text(), isAlias);
    // Only an unknown alias goes on to the error. A numeric "0" is a valid request for the lowest
    // empty area.
    if (!isAlias || n != 0) {
      selectResolved(n);
      return;
    }
    ErrorInfo info{.subSystem = "BASE",
                   .genCode = runtime::GenericCode::NoAlias,
                   .subCode = runtime::BaseSubCode::NoAlias,
                   .operation = std::string(area.text()),
                   .flags = ErrorFlag::CanRetry};
    if (!runtime::raiseError(info).retry()) return;
  }
}

bool DBUSEAREA(const Value& newArea, const Value& driver, const Value& fileName, const Value& alias,
               const Value& shared, const Value& readOnly, const Value& codePage, const Value& connection) {
  ProcedureFrame frame("", "DBUSEAREA", 0);
  const runtime::Settings& settings = runtime::settings();
  // A logical argument wins over the setting, but an auto-share value of 2 overrides both and
  // forces exclusive use.
  bool sharedFlag = shared.isLogical() ? shared.logical() : !settings.exclusive();
  if (settings.autoShare() == 2) sharedFlag = false;
  const bool readOnlyFlag = readOnly.isLogical() && readOnly.logical();

  WorkAreaList& list = workAreas();
  uint16_t target;
  if (newArea.isLogical() && newArea.logical()) {
    target = list.lowestEmpty();
    list.select(target);
  } else {
    // The table in the current area is closed before the driver and the file name are checked, so
    // a failed call leaves this area empty.
    target = list.currentNumber();
    closeAreaNumber(target);
  }

  // A missing or blank driver name means the default driver. The spaces are trimmed before the cut
  // to 31 characters, so leading blanks do not use up the limit.
  std::string driverName = driver.isCharacter() && !trimmed(driver.text()).empty()
                               ? upperText(trimmed(driver.text()).substr(0, 31))
                               : defaultDriverName();
  std::unique_ptr<WorkArea> fresh = createWorkArea(driverName);
  if (!fresh) {
    raiseCommandError(
        {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::NoDriver, .operation = "DBUSEAREA"});
    return false;
  }
  if (!fileName.isCharacter() || trimmed(fileName.text()).empty()) {
    raiseCommandError(
        {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::NoFileName, .operation = "DBUSEAREA"});
    return false;
  }
  OpenInfo info;
  info.areaNumber = target;
  info.fileName = trimmed(fileName.text());
  if (alias.isCharacter()) info.alias = std::string(alias.text());
  info.shared = sharedFlag;
  info.readOnly = readOnlyFlag;
  info.codePage = codePage.isCharacter() ? std::string(codePage.text()) : std::string(settings.dbCodePage());
  info.connection = connection.isCharacter() ? std::string(connection.text()) : std::string();

  // Ownership moves to the list here; `area` is only a borrowed pointer. When Open refuses, taking
  // the area out keeps a table that never opened from counting as in use.
  WorkArea* area = list.put(target, std::move(fresh));
  if (!area->Open(info)) {
    list.take(target);
    return false;
  }
  return true;
}

int SELECT() { return workAreas().currentNumber(); }

// Resolves like DBSELECTAREA but changes no selection and raises no error. "M" and numbers from
// 65535 up give 0; a smaller number comes back as it is, without a check that the area is in use.
int SELECT(const Value& alias) {
  if (!alias.isCharacter()) return SELECT();
  bool isAlias = false;
  uint32_t n = areaFromText(alias.text(), isAlias);
  return n >= 65535 ? 0 : static_cast<int>(n);
}

bool USED() { return workAreas().current() != nullptr; }

// Raises nothing when the current area is empty, unlike the commands that go through requireArea.
void DBCLOSEAREA() {
  ProcedureFrame frame("", "DBCLOSEAREA", 0);
  closeAreaNumber(workAreas().currentNumber());
}

void DBCLOSEALL() {
  ProcedureFrame frame("", "DBCLOSEALL", 0);
  workAreas().closeAll();
}

// ---- filter and movement --------------------------------------------------------

void DBSETFILTER(const Block& block, const Value& text) {
  ProcedureFrame frame("", "DBSETFILTER", 0);
  WorkArea* area = requireArea("DBSETFILTER");
  if (area == nullptr) return;
  // An empty block removes the filter, the same as DBCLEARFILTER, and `text` is then ignored.
  if (!block) {
    area->ClearFilter();
    return;
  }
  area->SetFilter(block, text.isCharacter() ? text.text() : std::string_view());
}

void DBCLEARFILTER() {
  onCurrentTable("DBCLEARFILTER", [](WorkArea& area) { area.ClearFilter(); });
}

void DBGOTOP() {
  onCurrentTable("DBGOTOP", [](WorkArea& area) { area.GoTop(); });
}

void DBGOBOTTOM() {
  onCurrentTable("DBGOBOTTOM", [](WorkArea& area) { area.GoBottom(); });
}

void DBGOTO(const Value& recordNumber) {
  onCurrentTable("DBGOTO", [&recordNumber](WorkArea& area) {
    if (recordNumber.isNil())
      raiseCommandError(
          {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::NoRecordNumber, .operation = "DBGOTO"});
    else area.GoToId(recordNumber);
  });
}

void DBSKIP(const Value& count) {
  // A missing or non-numeric count moves one record forward. A floating count is truncated toward
  // zero, so 2.9 skips 2 and 0.5 skips 0.
  onCurrentTable("DBSKIP", [&count](WorkArea& area) { area.Skip(count.isNumeric() ? count.asInt64() : 1); });
}

bool DBAPPEND(const Value& unlockAll) {
  ProcedureFrame frame("", "DBAPPEND", 0);
  WorkArea* area = requireArea("DBAPPEND");
  if (area == nullptr) return false;
  // Cleared before the attempt, so that a failure left by an earlier command is not taken for a
  // failure of this append.
  runtime::setNetworkError(false);
  // Anything but a logical value, nil included, counts as true.
  return area->Append(unlockAll.isLogical() ? unlockAll.logical() : true);
}

void DBCOMMIT() {
  onCurrentTable("DBCOMMIT", [](WorkArea& area) { area.Flush(); });
}

void DBDELETE() {
  onCurrentTable("DBDELETE", [](WorkArea& area) { area.DeleteRec(); });
}

void DBRECALL() {
  onCurrentTable("DBRECALL", [](WorkArea& area) { area.Recall(); });
}

// ---- queries ------------------------------------------------------------------------

bool EOF_() {
  // Without a table both EOF_ and BOF are true, so a loop that runs until either one holds ends at
  // once.
  WorkArea* area = workAreas().current();
  return area == nullptr || area->eof();
}

bool BOF() {
  WorkArea* area = workAreas().current();
  return area == nullptr || area->bof();
}

bool FOUND() {
  WorkArea* area = workAreas().current();
  return area != nullptr && area->found();
}

bool DELETED() {
  WorkArea* area = workAreas().current();
  if (area == nullptr) return false;
  ProcedureFrame frame("", "DELETED", 0);
  // Preset so the result is defined even if the call leaves `out` alone.
  bool out = false;
  area->Deleted(out);
  return out;
}

int64_t RECNO() {
  WorkArea* area = workAreas().current();
  return area == nullptr ? 0 : area->recordNumber();
}

int64_t LASTREC() {
  WorkArea* area = workAreas().current();
  return area == nullptr ? 0 : area->recordCount();
}

int64_t RECCOUNT() { return LASTREC(); }

// ---- fields ---------------------------------------------------------------------------

int FIELDPOS(std::string_view name) {
  WorkArea* area = workAreas().current();
  return area == nullptr ? 0 : area->fieldPosition(name);
}

// Returns false, with `out` unchanged, both when no table is open and when the field is unknown;
// position 0 means no such field. It raises no error itself and leaves that to callers such as
// FIELDGET.
bool fieldGetIfPresent(std::string_view name, Value& out) {
  WorkArea* area = workAreas().current();
  if (area == nullptr) return false;
  uint16_t position = area->fieldPosition(name);
  if (position == 0) return false;
  area->GetValue(position, out);
  return true;
}

namespace {

// Raises BASE 14 "Variable does not exist" for `name`; true when the user
// asked to retry.
bool missingFieldRetry(std::string_view name) {
  return runtime::raiseError({.subSystem = "BASE",
                              .genCode = runtime::GenericCode::NoVariable,
                              .subCode = runtime::BaseSubCode::NoVariable,
                              .operation = upperText(name),
                              .flags = ErrorFlag::CanRetry})
      .retry();
}

}  // namespace

Value FIELDGET(std::string_view name) {
  // Every pass asks for the current area anew, so a retry can succeed after another table was
  // opened or selected.
  for (;;) {
    Value out;
    if (fieldGetIfPresent(name, out)) return out;
    if (!missingFieldRetry(name)) return Value();
  }
}

bool FIELDPUT(std::string_view name, const Value& value) {
  for (;;) {
    WorkArea* area = workAreas().current();
    uint16_t position = area == nullptr ? 0 : area->fieldPosition(name);
    // A refused write leads to the same error as an unknown name, and a retry repeats both the
    // lookup and the write.
    if (position != 0 && area->PutValue(position, value)) return true;
    if (!missingFieldRetry(name)) return false;
  }
}

Value FIELDGET(int position) {
  WorkArea* area = workAreas().current();
  Value out;
  // The range is tested on the full int before the cast; otherwise 65537 would wrap to field 1. A
  // position out of range gives nil without an error.
  if (area != nullptr && position >= 1 && position <= area->fieldCount())
    area->GetValue(static_cast<uint16_t>(position), out);
  return out;
}

bool FIELDPUT(int position, const Value& value) {
  WorkArea* area = workAreas().current();
  if (area == nullptr || position < 1 || position > area->fieldCount()) return false;
  return area->PutValue(static_cast<uint16_t>(position), value);
}

// ---- creation --------------------------------------------------------------------------

Structure structureTableRows() {
  // The cells follow the order that countsAsRow checks, and the field names must stay the same as
  // those readStructureRows looks up.
  auto row = [](const char* name, const char* type, int length) {
    return StructureRow{Value::character(name), Value::character(type), Value::integer(length), Value::integer(0)};
  };
  return {row("FIELD_NAME", "C", 10), row("FIELD_TYPE", "C", 1), row("FIELD_LEN", "N", 3), row("FIELD_DEC", "N", 3)};
}

// The rows have the form DBCREATE accepts, so the structure of an open table can be passed on to
// create another one. With no table open the result is empty.
Structure DBSTRUCT() {
  Structure rows;
  WorkArea* area = workAreas().current();
  if (area == nullptr) return rows;
  for (const Field& f : area->fields())
    rows.push_back({Value::character(f.name), Value::character(std::string(1, f.type)), Value::integer(f.length),
                    Value::integer(f.decimals)});
  return rows;
}

// `keepOpen` has three states. True creates the table in the lowest empty area and leaves it open
// and selected; false closes the current table and reuses its area, also leaving the new one open;
// any other value creates it in an empty area, closes it and selects the previous area again.
bool DBCREATE(const Value& fileName, const Structure& structure, const Value& driver, const Value& keepOpen,
              const Value& alias, const Value& /*delimiter*/, const Value& codePage, const Value& connection) {
  ProcedureFrame frame("", "DBCREATE", 0);
  // Checked before any area is touched, so bad arguments leave the open tables and the selection
  // as they were. A structure without rows passes this test.
  bool argumentsValid = fileName.isCharacter();
  for (const StructureRow& row : structure) argumentsValid = argumentsValid && countsAsRow(row);
  if (!argumentsValid) {
    raiseCommandError(
        {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::CreateArgument, .operation = "DBCREATE"});
    return false;
  }
  WorkAreaList& list = workAreas();
  const uint16_t previous = list.currentNumber();
  const bool keep = keepOpen.isLogical();
  uint16_t target;
  if (keep && !keepOpen.logical()) {
    target = previous;
    closeAreaNumber(target);
  } else {
    target = list.lowestEmpty();
  }
  list.select(target);

  std::string driverName = driver.isCharacter() && !trimmed(driver.text()).empty()
                               ? upperText(trimmed(driver.text()).substr(0, 31))
                               : defaultDriverName();
  std::unique_ptr<WorkArea> fresh = createWorkArea(driverName);
  if (!fresh) {
    // The selection goes back before the error is raised, so the handler sees the caller's area
    // number as current.
    list.select(previous);
    raiseCommandError(
        {.genCode = runtime::GenericCode::Argument, .subCode = DbCmdSubCode::NoDriver, .operation = "DBCREATE"});
    return false;
  }
  OpenInfo info;
  info.areaNumber = target;
  info.fileName = std::string(fileName.text());
  info.alias = alias.isCharacter() ? std::string(alias.text()) : std::string();
  info.codePage = codePage.isCharacter() ? std::string(codePage.text()) : std::string(runtime::settings().dbCodePage());
  info.connection = connection.isCharacter() ? std::string(connection.text()) : std::string();

  WorkArea* area = list.put(target, std::move(fresh));
  bool ok = false;
  try {
    // Create runs only when the fields were accepted.
    ok = area->CreateFields(structure) && area->Create(info);
  } catch (...) {
    // The handler ended the operation: the half-made area goes away.
    list.take(target);
    list.select(previous);
    throw;
  }
  // Covers a failed creation as well as a table not meant to stay open. When both conditions are
  // false the new area remains selected.
  if (!ok || !keep) {
    closeAreaNumber(target);
    list.select(previous);
  }
  return ok;
}

namespace {

// Reads the rows of the structure table open in the current area, visiting
// every record in physical order (deleted ones too while DELETED is off).
Structure readStructureRows(WorkArea& source) {
  Structure rows;
  const uint16_t name = source.fieldPosition("FIELD_NAME");
  const uint16_t type = source.fieldPosition("FIELD_TYPE");
  const uint16_t length = source.fieldPosition("FIELD_LEN");
  const uint16_t decimals = source.fieldPosition("FIELD_DEC");
  if (!source.GoTop()) return rows;
  while (!source.eof()) {
    // May throw when the user cancels; the catch block in internal::DBCREATE then closes the
    // structure table being read.
    runtime::pollDuringWork();
    StructureRow row(4);
    source.GetValue(name, row[0]);
    source.GetValue(type, row[1]);
    source.GetValue(length, row[2]);
    source.GetValue(decimals, row[3]);
    rows.push_back(std::move(row));
    // A failed move ends the reading and returns the rows gathered so far.
    if (!source.Skip(1)) break;
  }
  return rows;
}

}  // namespace

// Creates a table from the rows of a structure table, or, when no source is named, creates an
// empty structure table with the four fields of structureTableRows.
bool internal::DBCREATE(const Value& fileName, const Value& sourceFileName, const Value& driver, const Value& newArea,
                        const Value& alias, const Value& codePage, const Value& connection) {
  ProcedureFrame frame("", "__DBCREATE", 0);
  WorkAreaList& list = workAreas();
  const uint16_t previous = list.currentNumber();
  const bool inNewArea = newArea.isLogical() && newArea.logical();
  // Without an alias the new table is named after the file's base name; if the file name is not
  // text either, the alias stays nil.
  Value aliasValue = alias.isCharacter()      ? alias
                     : fileName.isCharacter() ? Value::character(io::baseName(fileName.text()))
                                              : Value();
  if (list.current() != nullptr && !inNewArea) closeAreaNumber(previous);

  try {
    if (!sourceFileName.isCharacter() || trimmed(sourceFileName.text()).empty()) {
      // The logical false makes DBCREATE reuse the current area and leave the structure table open
      // there.
      table::DBCREATE(fileName, structureTableRows(), driver, Value::logical(false), aliasValue, Value(), codePage,
                      connection);
    } else {
      if (!DBUSEAREA(Value::logical(inNewArea), Value(), sourceFileName, Value::character(""))) {
        if (inNewArea) list.select(previous);
        return list.current() != nullptr;
      }
      // The area is certainly there, because DBUSEAREA succeeded and left its target selected. The
      // rows must be copied out before DBCLOSEAREA removes the area they come from.
      Structure rows = readStructureRows(*list.current());
      DBCLOSEAREA();
      // Selected again before the creation, so that DBCREATE records the caller's area as the one
      // to return to if it fails.
      if (inNewArea) list.select(previous);
      for (StructureRow& row : rows) {
        std::string_view type = row[1].text();
        // A character field longer than its length column allows keeps the excess in the decimals
        // column, in units of 256: length 44 with decimals 1 becomes 44 + 256 = 300. Decimals are
        // then zeroed, since they were part of the length.
        if (!type.empty() && (type[0] == 'C' || type[0] == 'c') && row[3].isNumeric() && row[3].asInt64() != 0) {
          row[2] = Value::whole(row[2].asInt64() + row[3].asInt64() * 256);
          row[3] = Value::integer(0);
        }
      }
      // With true the table goes into an empty area and stays open there; with false it takes over
      // the area the source has just left.
      table::DBCREATE(fileName, rows, driver, Value::logical(inNewArea), aliasValue, Value(), codePage, connection);
    }
  } catch (...) {
    // An abort requested through the error handler: the current area's
    // table is closed before the request travels on.
    closeAreaNumber(list.currentNumber());
    throw;
  }
  return list.current() != nullptr;
}

// ---- files --------------------------------------------------------------------------

int FERASE(const Value& fileName) {
  // A name that is not text fails with error 3 before any file is touched.
  if (!fileName.isCharacter()) {
    gFileError = 3;
    return -1;
  }
  if (io::deleteFile(fileName.text())) {
    gFileError = 0;
    return 0;
  }
  // FERROR reads this stored copy, so it keeps reporting the last FERASE until the next one
  // replaces it; a successful erase resets it to 0.
  gFileError = io::lastFileError();
  return -1;
}

int FERROR() { return gFileError; }

}  // namespace rankfreq::table
