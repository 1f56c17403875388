// Generic driver layer: the behaviour every table driver inherits.
#include "table/work_area.h"

#include <utility>

#include "runtime/operators.h"
#include "runtime/settings.h"
#include "runtime/work_poll.h"
#include "io/file_io.h"

namespace rankfreq::table {

using runtime::ErrorFlag;
using runtime::ErrorInfo;
using runtime::ErrorOutcome;

// Sub-codes without a case here, OpenMemo and MemoKindUnknown among them, become Unsupported.
// raiseDriverError() asks only when genCode is 0, so a caller can set another generic code itself.
int genericCodeForSubCode(int subCode) {
  using runtime::GenericCode;
  switch (subCode) {
    case DbfSubCode::OpenData: return GenericCode::Open;
    case DbfSubCode::Create: return GenericCode::Create;
    case DbfSubCode::Read: return GenericCode::Read;
    case DbfSubCode::Write: return GenericCode::Write;
    case DbfSubCode::Corruption: return GenericCode::Corruption;
    case DbfSubCode::DataType: return GenericCode::DataType;
    case DbfSubCode::DataWidth: return GenericCode::DataWidth;
    case DbfSubCode::LockRequired: return GenericCode::LockRequired;
    case DbfSubCode::ExclusiveRequired: return GenericCode::ExclusiveRequired;
    case DbfSubCode::AppendLock: return GenericCode::AppendLock;
    case DbfSubCode::ReadOnly: return GenericCode::WriteNotAllowed;
    case DbfSubCode::LockFailure: return GenericCode::LockFailure;
    default: return GenericCode::Unsupported;
  }
}

WorkArea::WorkArea(std::string driverName) : driverName_(std::move(driverName)) {}

WorkArea::~WorkArea() = default;

ErrorOutcome raiseCommandError(ErrorInfo info) {
  info.subSystem = "DBCMD";
  return runtime::raiseError(std::move(info));
}

ErrorOutcome WorkArea::raiseDriverError(ErrorInfo info) {
  info.subSystem = driverName_;
  if (info.genCode == 0) info.genCode = genericCodeForSubCode(info.subCode);
  return runtime::raiseError(std::move(info));
}

bool WorkArea::unsupported(std::string_view operation) {
  raiseDriverError({.subCode = DbfSubCode::Unsupported, .operation = std::string(operation)});
  return false;
}

// ---- movement -----------------------------------------------------------------

bool WorkArea::Bof(bool& out) {
  out = position_.bof();
  return true;
}

bool WorkArea::Eof(bool& out) {
  out = position_.eof();
  return true;
}

bool WorkArea::GoBottom() { return unsupported("GoBottom"); }
bool WorkArea::GoTo(uint32_t) { return unsupported("GoTo"); }
bool WorkArea::GoToId(const Value&) { return unsupported("GoToId"); }
bool WorkArea::GoTop() { return unsupported("GoTop"); }
bool WorkArea::Seek(bool, const Value&, bool) { return unsupported("Seek"); }
bool WorkArea::SkipRaw(int64_t) { return unsupported("SkipRaw"); }

bool WorkArea::Skip(int64_t count) {
  position_.leaveEdge();
  // Hidden records must not count, so with a filter or hidden deletions the move goes record by
  // record: Skip(3) takes three steps, and SkipFilter() carries each on to the next visible
  // record. Without them one SkipRaw(count) does it all.
  if (count == 0 || filterSet_ || runtime::settings().deleted()) {
    if (count == 0) return SkipRaw(0);
    const int direction = count > 0 ? 1 : -1;
    for (int64_t left = count > 0 ? count : -count; left > 0; --left) {
      if (!SkipRaw(direction)) return false;
      if (!SkipFilter(direction)) return false;
      if (position_.bof() || position_.eof()) break;
    }
    position_.endSkip(direction);
    return true;
  }
  if (!SkipRaw(count)) return false;
  if (count < 0 && position_.bof()) {
    if (!GoTop()) return false;
    position_.reachTop();
  }
  position_.endSkip(count < 0 ? -1 : 1);
  return true;
}

bool WorkArea::SkipFilter(int direction) {
  const bool skipDeleted = runtime::settings().deleted();
  if (!filterSet_ && !skipDeleted) return true;
  // Read before the loop, since the SkipRaw() calls below move the pointer and could change it. It
  // decides at the end where a backward search that found nothing leaves the pointer.
  const bool bottomOnEntry = position_.cameByGoBottom();
  const int step = direction < 0 ? -1 : 1;
  while (!position_.bof() && !position_.eof()) {
    runtime::pollDuringWork();  // a filter may pass over many records
    if (skipDeleted) {
      bool isDeleted = false;
      if (!Deleted(isDeleted)) return false;
      // Deleted records are passed over before the filter is tried, so its block is not evaluated
      // for them. `continue` tests the new record from the start.
      if (isDeleted) {
        if (!SkipRaw(step)) return false;
        continue;
      }
    }
    if (filterSet_) {
      if (!EvalBlock(filter_)) return false;
      // Just a logical false hides the record; a block that gives another type of value leaves it
      // visible.
      if (result_.isLogical() && !result_.logical()) {
        if (!SkipRaw(step)) return false;
        continue;
      }
    }
    break;
  }
  if (position_.bof() && step < 0) {
    // When the backward search began at the bottom and found nothing, no record is visible, so the
    // pointer goes to 0, which is no real record, rather than to the top one.
    if (bottomOnEntry) return GoTo(0);
    if (!GoTop()) return false;
    position_.reachTop();
  }
  return true;
}

// ---- data -------------------------------------------------------------------

bool WorkArea::AddField(const Field& field) {
  // The sum is kept in 32 bits so it cannot wrap before the check against the 16-bit record
  // length. Pending 65530 plus a field of 10 gives 65540 and is refused. With nothing added yet
  // the length is 1, for the deletion flag, so a first field of 10 bytes gets offset 1 and the
  // next one 11.
  uint32_t length = pendingRecordLength_ + field.length;
  if (length > 65535) return false;
  Field f = field;
  f.name = prepareFieldName(field.name, 63);
  if (f.name.empty()) return false;
  f.offset = pendingRecordLength_;
  // State changes come after both checks, so a refused field leaves the structure as it was.
  pendingRecordLength_ = length;
  fields_.push_back(std::move(f));
  return true;
}

namespace {

// Negative numbers become 0, and larger ones keep their low 16 bits: -5 gives 0, 65546 gives 10.
uint16_t structureNumber(const Value& v) {
  int64_t n = v.asInt64();
  if (n < 0) n = 0;
  return static_cast<uint16_t>(n & 0xFFFF);
}

}  // namespace

bool WorkArea::CreateFields(const Structure& rows) {
  // Starts the structure over. A row refused later leaves the ones before it in `fields_`.
  if (!SetFieldExtent(static_cast<uint16_t>(rows.size()))) return false;
  for (const StructureRow& row : rows) {
    Field f;
    f.name = std::string(row.size() > 0 ? row[0].text() : std::string_view());
    uint16_t length = row.size() > 2 ? structureNumber(row[2]) : 0;
    uint16_t decimals = row.size() > 3 ? structureNumber(row[3]) : 0;
    std::string_view typeText = row.size() > 1 ? row[1].text() : std::string_view();
    char type = typeText.empty() ? '\0' : typeText[0];
    type = runtime::upperChar(type);
    f.type = type;
    f.length = length;
    f.decimals = decimals;
    const FieldTypeRule* rule = fieldTypeRule(type);
    // The rule runs before AddField(), so the offsets are counted from the lengths it leaves in
    // `f`; a type letter without a rule is refused too.
    const bool valid = rule != nullptr && rule->fromRow(f);
    if (!valid) {
      raiseCommandError({.genCode = runtime::GenericCode::Argument,
                         .subCode = DbCmdSubCode::CreateArgument,
                         .operation = "DBCREATE"});
      return false;
    }
    if (!AddField(f)) return false;
  }
  return true;
}

bool WorkArea::SetFieldExtent(uint16_t count) {
  fields_.clear();
  fields_.reserve(count);
  pendingRecordLength_ = 1;
  return true;
}

bool WorkArea::Append(bool) { return unsupported("Append"); }
bool WorkArea::DeleteRec() { return unsupported("DeleteRec"); }
bool WorkArea::Deleted(bool& out) {
  out = position_.deleted();
  return true;
}
// Succeeds rather than raising Unsupported, as this layer buffers nothing that would have to be
// written.
bool WorkArea::Flush() { return true; }
bool WorkArea::GetRec(const uint8_t*&) { return unsupported("GetRec"); }
bool WorkArea::GetValue(uint16_t, Value&) { return unsupported("GetValue"); }
bool WorkArea::GoCold() { return true; }
bool WorkArea::GoHot() { return unsupported("GoHot"); }
bool WorkArea::PutRec(const uint8_t*) { return unsupported("PutRec"); }
bool WorkArea::PutValue(uint16_t, const Value&) { return unsupported("PutValue"); }
bool WorkArea::Recall() { return unsupported("Recall"); }

bool WorkArea::RecCount(uint32_t& out) {
  out = recCount_;
  return true;
}

bool WorkArea::RecNo(uint32_t& out) {
  out = position_.recordNumber();
  return true;
}

uint16_t WorkArea::fieldPosition(std::string_view name) const {
  // Prepared just as AddField() prepares stored names, so the plain comparison below is enough.
  // With duplicate names the first one wins.
  std::string wanted = prepareFieldName(name, 63);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == wanted) return static_cast<uint16_t>(i + 1);
  return 0;
}

// ---- work area ----------------------------------------------------------------

bool WorkArea::Close() {
  releaseGeneric();
  return true;
}

void WorkArea::releaseGeneric() {
  ClearFilter();
  alias_.clear();
}

bool WorkArea::Create(const OpenInfo& info) { return registerAlias(info); }
bool WorkArea::Open(const OpenInfo& info) { return registerAlias(info); }
bool WorkArea::Pack() { return unsupported("Pack"); }
bool WorkArea::Zap() { return unsupported("Zap"); }

namespace {

bool isAliasStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool isAliasChar(char c) { return isAliasStart(c) || (c >= '0' && c <= '9'); }

std::string upperCut(std::string_view text, size_t limit) { return runtime::upperText(text.substr(0, limit)); }

}  // namespace

bool WorkArea::registerAlias(const OpenInfo& info) {
  std::string alias;
  if (info.alias) {
    alias = upperCut(*info.alias, 63);
  } else {
    std::string_view file = info.fileName;
    size_t colon = file.find_last_of(':');
    if (colon != std::string_view::npos) file.remove_prefix(colon + 1);
    alias = upperCut(io::baseName(file), 63);
  }
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  // An empty alias is allowed and leaves the area nameless, and findAlias() passes over such
  // areas, so several of them can be open together.
  if (alias.empty()) {
    alias_.clear();
    return true;
  }
  bool legal = isAliasStart(alias[0]);
  for (char c : alias) legal = legal && isAliasChar(c);
  if (!legal) {
    raiseCommandError({.genCode = runtime::GenericCode::IllegalAlias,
                       .subCode = DbCmdSubCode::IllegalAlias,
                       .operation = alias,
                       .flags = ErrorFlag::CanDefault});
    return false;
  }
  // Single letters A to K and M are refused even when free; "L" and "AB" are not.
  bool reserved = alias.size() == 1 && ((alias[0] >= 'A' && alias[0] <= 'K') || alias[0] == 'M');
  uint16_t holder = workAreas().findAlias(alias);
  // An area may register its own alias again, which is why its number must be set, as put() does,
  // before Open or Create.
  if (reserved || (holder != 0 && holder != areaNumber_)) {
    raiseCommandError({.genCode = runtime::GenericCode::AliasInUse,
                       .subCode = DbCmdSubCode::AliasInUse,
                       .operation = alias,
                       .flags = ErrorFlag::CanDefault});
    return false;
  }
  // Set after the last check, so a refused alias leaves the former one in place.
  alias_ = std::move(alias);
  return true;
}

// ---- orders: the index engine fills these ---------------------------------------

bool WorkArea::OrderListAdd(const std::string&) { return unsupported("OrderListAdd"); }
// There are no orders in this layer, so clearing and rebuilding succeed with nothing to do, while
// adding or creating one raises the error.
bool WorkArea::OrderListClear() { return true; }
bool WorkArea::OrderListDelete(const std::string&) { return unsupported("OrderListDelete"); }
bool WorkArea::OrderListFocus(const Value&, const std::string&, std::string& previous) {
  previous.clear();
  return true;
}
bool WorkArea::OrderListRebuild() { return true; }
bool WorkArea::OrderCreate(const OrderCreateInfo&) { return unsupported("OrderCreate"); }
bool WorkArea::OrderDestroy(const Value&, const std::string&) { return unsupported("OrderDestroy"); }
bool WorkArea::OrderInfo(int, const Value&, const std::string&, Value& result) {
  result = Value();
  return true;
}

// ---- filters and evaluation -----------------------------------------------------

bool WorkArea::SetFilter(const Block& block, std::string_view text) {
  ClearFilter();
  filter_ = block;
  filterText_ = std::string(text);
  filterSet_ = static_cast<bool>(filter_);
  return true;
}

bool WorkArea::ClearFilter() {
  filter_ = Block();
  filterText_.clear();
  filterSet_ = false;
  return true;
}

bool WorkArea::EvalBlock(const Block& block) {
  WorkAreaList& list = workAreas();
  // Copied to a local because the block may close and destroy this area; members must not be read
  // after evaluate() until the list confirms the area is still there.
  const uint16_t self = areaNumber_;
  const uint16_t previous = list.currentNumber();
  struct Restore {
    WorkAreaList& list;
    uint16_t number;
    bool active;
    // A destructor puts the former area back on each way out, an exception from the block
    // included.
    ~Restore() {
      if (active) list.select(number);
    }
  } restore{list, previous, previous != self};
  if (previous != self) list.select(self);
  Value value = block.evaluate();
  // Compares the address without reading through it. `result_` is a member, so the value waits in
  // a local until this has passed.
  if (list.area(self) != this) return false;  // the block closed this area
  result_ = std::move(value);
  return true;
}

bool WorkArea::ReadDBHeader() { return unsupported("ReadDBHeader"); }
bool WorkArea::WriteDBHeader() { return unsupported("WriteDBHeader"); }

// ---- registry -------------------------------------------------------------------

namespace {

struct DriverEntry {
  std::string name;
  std::string parent;
  DriverFactory factory;
};

std::vector<DriverEntry>& driverTable() {
  // Built on first use, so drivers can register from other files' static initialisers in whatever
  // order those run.
  static std::vector<DriverEntry> table;
  return table;
}

}  // namespace

void registerDriver(const std::string& name, const std::string& parent, DriverFactory factory) {
  for (DriverEntry& e : driverTable()) {
    if (e.name == name) {
      e.parent = parent;
      e.factory = std::move(factory);
      return;
    }
  }
  driverTable().push_back({name, parent, std::move(factory)});
}

bool driverRegistered(std::string_view name) {
  for (const DriverEntry& e : driverTable())
    if (e.name == name) return true;
  return false;
}

std::unique_ptr<WorkArea> createWorkArea(std::string_view driverName) {
  for (const DriverEntry& e : driverTable())
    if (e.name == driverName) return e.factory();
  return nullptr;
}

std::string defaultDriverName() {
  // The array is in order of preference; "DBF" comes back even when nothing is registered, so
  // createWorkArea() may still give nullptr for it.
  for (const char* name : {"DBFNTX", "DBFCDX", "DBFFPT", "DBF"})
    if (driverRegistered(name)) return name;
  return "DBF";
}

// ---- the list of work areas -------------------------------------------------------

WorkArea* WorkAreaList::area(uint16_t number) const { return number < slots_.size() ? slots_[number].get() : nullptr; }

uint16_t WorkAreaList::lowestEmpty() const {
  // Starts at 1 so that 0 can mean no slot is free; numbers past the end of the vector count as
  // empty because put() grows it.
  for (size_t n = 1; n <= kMaxArea; ++n)
    if (n >= slots_.size() || !slots_[n]) return static_cast<uint16_t>(n);
  return 0;
}

WorkArea* WorkAreaList::put(uint16_t number, std::unique_ptr<WorkArea> area) {
  // Grows in steps of 256 slots: number 300 makes 512. Growing moves the owning pointers, not the
  // areas, so WorkArea pointers held elsewhere stay valid.
  if (number >= slots_.size()) slots_.resize((number / 256 + 1) * 256);
  area->setAreaNumber(number);
  slots_[number] = std::move(area);
  return slots_[number].get();
}

std::unique_ptr<WorkArea> WorkAreaList::take(uint16_t number) {
  if (number >= slots_.size()) return nullptr;
  // Moving out leaves null behind, which marks the slot as empty; a caller that ignores the result
  // destroys the area right there.
  return std::move(slots_[number]);
}

uint16_t WorkAreaList::findAlias(std::string_view upperAlias) const {
  for (size_t n = 1; n < slots_.size(); ++n)
    if (slots_[n] && !slots_[n]->alias().empty() && slots_[n]->alias() == upperAlias) return static_cast<uint16_t>(n);
  return 0;
}

std::vector<WorkArea*> WorkAreaList::openAreas() const {
  std::vector<WorkArea*> out;
  for (const auto& slot : slots_)
    if (slot) out.push_back(slot.get());
  return out;
}

void WorkAreaList::closeAll() {
  for (size_t n = 1; n < slots_.size(); ++n) {
    if (!slots_[n]) continue;
    // Its answer is ignored so one failed close does not keep the others open.
    slots_[n]->Close();
    slots_[n].reset();
  }
  slots_.clear();
  current_ = 1;
}

WorkAreaList& workAreas() {
  static WorkAreaList list;
  return list;
}

}  // namespace rankfreq::table
