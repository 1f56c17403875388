/*
 * Gives each open table one object that stands on a slot of the global work-area list. Opening and
 * creating both place a driver object in a free slot and run the driver's operation on it; the
 * list owns that object, while the Table keeps the slot number and a plain pointer. Reads use a
 * cached pointer to the current record's bytes. Moves and writes drop that pointer first and fetch
 * it again afterwards, so a failed one does not leave old bytes readable. Closing empties the
 * slot.
 */
#include "table/table.h"

#include "runtime/value.h"
#include "runtime/work_poll.h"
#include "table/dbf_area.h"
#include "table/field_value.h"
#include "table/work_area.h"

namespace rankfreq::table {

namespace {

using runtime::Value;

// Puts a fresh area of `driverName` into the lowest empty slot and runs
// `start` (Open or Create) on it; the slot is emptied again when it fails.
template <typename Start>
DbfArea* startArea(const std::string& driverName, uint16_t& number, Start start) {
  WorkAreaList& list = workAreas();
  number = list.lowestEmpty();
  std::unique_ptr<WorkArea> fresh = createWorkArea(driverName);
  // Both drivers used here derive from the DBF driver.
  auto* dbf = dynamic_cast<DbfArea*>(fresh.get());
  // Null stands for an unregistered name as well as for a driver of another class. The slot has
  // not been touched yet, so there is nothing to undo.
  if (dbf == nullptr) return nullptr;
  list.put(number, std::move(fresh));
  bool ok = false;
  try {
    ok = start(*dbf);
  } catch (...) {
    list.take(number);
    throw;
  }
  if (!ok) {
    list.take(number);
    return nullptr;
  }
  return dbf;
}

OpenInfo infoFor(uint16_t number, const std::string& fileName) {
  OpenInfo info;
  info.areaNumber = number;
  info.fileName = fileName;
  // An empty string is not the same as an unset alias, for which registerAlias() would derive one
  // from the file name.
  info.alias = std::string();  // no alias: never collides with another table
  return info;
}

}  // namespace

std::unique_ptr<Table> Table::open(const std::string& fileName, Access access) {
  uint16_t number = 0;
  // The memo-capable driver opens plain tables too, and tables with memo
  // fields, whose other fields can still be read.
  DbfArea* area = startArea("DBFFPT", number, [&](DbfArea& a) {
    OpenInfo info = infoFor(number, fileName);
    // ReadShared sets both flags, ReadExclusive sets readOnly alone, and WriteExclusive sets
    // neither.
    info.shared = access == Access::ReadShared;
    info.readOnly = access != Access::WriteExclusive;
    return a.Open(info);
  });
  if (area == nullptr) return nullptr;
  return std::unique_ptr<Table>(new Table(number, area));
}

std::unique_ptr<Table> Table::create(const std::string& fileName, const std::vector<FieldSpec>& fields) {
  Structure structure;
  structure.reserve(fields.size());
  for (const FieldSpec& spec : fields) {
    structure.push_back({Value::character(spec.name), Value::character(std::string_view(&spec.type, 1)),
                         Value::integer(spec.length), Value::integer(spec.decimals)});
  }
  uint16_t number = 0;
  DbfArea* area = startArea("DBF", number, [&](DbfArea& a) {
    // The fields must be in place before Create runs, and a rejected field stops here, before
    // Create is called.
    return a.CreateFields(structure) && a.Create(infoFor(number, fileName));
  });
  if (area == nullptr) return nullptr;
  return std::unique_ptr<Table>(new Table(number, area));
}

Table::Table(uint16_t areaNumber, DbfArea* area) : areaNumber_(areaNumber), area_(area) {}

Table::~Table() {
  // A close that fails here has raised its error already; a destructor has
  // nobody to tell.
  try {
    close();
  } catch (...) {
  }
}

const std::string& Table::fileName() const { return area_->fileName(); }
const std::vector<Field>& Table::fields() const { return area_->fields(); }
uint32_t Table::recordCount() const { return area_->recordCount(); }
uint32_t Table::recordNumber() const { return area_->recordNumber(); }

FieldRef Table::field(std::string_view name) const {
  const uint16_t position = area_->fieldPosition(name);
  if (position == 0) return {};
  // Positions count from 1 and the vector from 0: position 3 is fields()[2]. The reference points
  // into that vector, hence its tie to the open table.
  return FieldRef(&area_->fields()[position - 1], position);
}

bool Table::goTo(uint32_t recordNumber) {
  record_ = nullptr;
  return area_->GoTo(recordNumber) && area_->GetRec(record_);
}

bool Table::forEachRecord(const std::function<bool()>& visit) {
  record_ = nullptr;
  const bool ok = area_->scanFileRecords([&] { return area_->GetRec(record_) && visit(); });
  record_ = nullptr;
  // The pass has moved the table, so the pointer is fetched anew; the result is dropped to keep
  // `ok` the answer of the pass.
  area_->GetRec(record_);
  return ok;
}

bool Table::forEachBlock(const std::function<bool(const uint8_t*, uint32_t, uint32_t)>& visit) {
  record_ = nullptr;
  const bool ok = area_->scanFileBlocks([&](const uint8_t* records, uint32_t count, uint32_t first) {
    runtime::pollDuringWork();
    return visit(records, count, first);
  });
  record_ = nullptr;
  area_->GetRec(record_);
  return ok;
}

bool Table::deleted() const { return record_ != nullptr && record_[0] == kDeletedRecord; }

std::string_view Table::bytes(FieldRef field) const {
  if (record_ == nullptr) return {};
  // A view into the driver's memory, not a copy, so it must not be kept across the next move or
  // write.
  return {reinterpret_cast<const char*>(record_) + field.field().offset, field.field().length};
}

std::string_view Table::text(FieldRef field) const {
  std::string_view stored = bytes(field);
  const size_t end = stored.find_last_not_of(' ');
  // "AB  " ends at index 1 and gives two characters; an all-blank field finds no end and gives
  // none.
  return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

double Table::number(FieldRef field) const {
  const std::string_view stored = bytes(field);
  const StoredNumber parsed = parseStoredNumber(stored.data(), stored.size(), field.field().type == 'F');
  return parsed.isFloating ? parsed.floating : double(parsed.whole);
}

std::string_view Table::record() const {
  if (record_ == nullptr) return {};
  return {reinterpret_cast<const char*>(record_), recordLength()};
}

uint16_t Table::recordLength() const { return area_->recordLength(); }

bool Table::putRecord(std::string_view bytes) {
  // Checked before the cached pointer is dropped, so a refused call leaves the current record
  // readable.
  if (bytes.size() != recordLength()) return false;
  record_ = nullptr;
  return area_->PutRec(reinterpret_cast<const uint8_t*>(bytes.data())) && area_->GetRec(record_);
}

bool Table::append() {
  record_ = nullptr;
  return area_->Append(false) && area_->GetRec(record_);
}

bool Table::put(FieldRef field) {
  record_ = nullptr;
  return area_->PutValue(field.position(), scratch_) && area_->GetRec(record_);
}

bool Table::putText(FieldRef field, std::string_view text) {
  scratch_.setText(text);
  return put(field);
}

bool Table::putNumber(FieldRef field, double value) {
  scratch_ = Value::floating(value, field.field().length, field.field().decimals);
  return put(field);
}

bool Table::putInteger(FieldRef field, int64_t value) {
  scratch_ = Value::whole(value, field.field().length);
  return put(field);
}

bool Table::setDeleted(bool deleted) {
  record_ = nullptr;
  return (deleted ? area_->DeleteRec() : area_->Recall()) && area_->GetRec(record_);
}

void Table::writeBehind() { area_->writeBehind(); }

// Flush goes first so that the sync covers what the driver still held; if it fails, no sync is
// tried.
bool Table::commit() { return area_->Flush() && area_->tableFile().commit(); }

bool Table::close() {
  if (area_ == nullptr) return true;
  // Cleared first, so a second close(), such as the destructor's after an explicit one, returns
  // true at once.
  area_ = nullptr;
  record_ = nullptr;
  // The slot is emptied even when Close raises and the handler throws.
  struct Release {
    uint16_t number;
    ~Release() { workAreas().take(number); }
  } release{areaNumber_};
  // Asked by number, as closeAll() may have emptied the slot already; a missing area then counts
  // as closed.
  WorkArea* area = workAreas().area(areaNumber_);
  return area == nullptr || area->Close();
}

}  // namespace rankfreq::table
