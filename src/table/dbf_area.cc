/*
 * Keeps a table in a file made of a header, field descriptors and fixed-length records numbered
 * from 1, each led by a deletion byte. One record at a time sits in record_: moving to an existing
 * record just sets the position, readCurrentRecord fills the buffer on demand, and a change stays
 * there until GoCold writes it. A shared table is written straight to the file; otherwise records
 * collect in writeBatch_, with a copy in cache_, until flushWriteBatch. Closing therefore has to
 * write the record, the batch and the header in that order. The memo methods here raise an error
 * and report failure.
 */
#include "table/dbf_area.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "runtime/settings.h"
#include "runtime/work_poll.h"
#include "table/field_value.h"
#include "table/file_names.h"

namespace rankfreq::table {

using runtime::ErrorFlag;
using runtime::ErrorOutcome;

namespace {

constexpr int kRetryOrDefault = ErrorFlag::CanRetry | ErrorFlag::CanDefault;
constexpr size_t kMaxFileNameLength = 263;
constexpr size_t kScanChunk = 65536;  // bytes a record scan reads at a time

// Byte-range lock offsets for shared use, far beyond any table's data.
constexpr int64_t kLockBase = int64_t{1} << 40;
// One byte that guards header writes and appends on a shared table.
constexpr int64_t kHeaderLockOffset = kLockBase;

// Record 1 locks the byte at kLockBase + 2, so no record number can collide with the header lock
// at kLockBase.
int64_t recordLockOffset(uint32_t recNo) { return kLockBase + 1 + recNo; }

std::string tableNameFor(std::string_view name) {
  std::string full = withDefaultExtension(name, ".dbf");
  if (full.size() > kMaxFileNameLength) full.resize(kMaxFileNameLength);
  return full;
}

}  // namespace

DbfArea::DbfArea(std::string driverName) : WorkArea(std::move(driverName)) {}

DbfArea::~DbfArea() = default;

// Returns the area to the state without a table. Open runs it before each attempt, so that a retry
// does not add fields to those of the failed one. The pending record length starts at 1 for the
// deletion byte.
void DbfArea::resetState() {
  structure().clear();
  descriptors_.clear();
  lockedRecords_.clear();
  setPendingRecordLength(1);
  movePosition().reset();
  setRecordCount(0);
  header_ = TableHeader{};
  layout() = {};
  features_ = {};
  headerDirty_ = fileDirty_ = false;
  writeBatch_.configure(0, 0);
  cache_.configure(0, 0, false);
}

// Gives up a failed Open or Create without writing the buffer, the batch or the header.
void DbfArea::abandon() {
  cache_.invalidate();  // no read of the file may be under way when it closes
  // Replaced before the file closes, because writeBehind may have built it on this file's
  // descriptor.
  writeBehind_ = io::DropBehind();
  file_.close();
  memoFile_.close();
  clearAlias();
  setOpened(false);
  resetState();
}

// ---- open -------------------------------------------------------------------------

bool DbfArea::Open(const OpenInfo& info) {
  for (;;) {
    resetState();
    Attempt a = openAttempt(info);
    if (a == Attempt::Done) break;
    abandon();
    if (a == Attempt::Failed) return false;
  }
  if (!registerAlias(info)) {
    abandon();
    return false;
  }
  // The buffer, the cache and the batch are sized from the layout, so they follow a successful
  // attempt. Counting the records needs the same lengths.
  record_.assign(recordLength(), ' ');
  cache_.configure(headerLength(), recordLength(), !shared());
  writeBatch_.configure(headerLength(), recordLength());
  if (!recountRecords()) {
    abandon();
    return false;
  }
  setOpened(true);
  return GoTop();
}

DbfArea::Attempt DbfArea::openAttempt(const OpenInfo& info) {
  setOpenMode(info.shared, info.readOnly);
  std::string name = tableNameFor(info.fileName);
  io::OpenMode mode;
  mode.access = info.readOnly ? io::FileAccess::ReadOnly : io::FileAccess::ReadWrite;
  mode.sharing = info.shared ? io::FileSharing::DenyNone : io::FileSharing::Exclusive;
  mode.creation = io::FileCreation::None;
  setFileName(io::resolveFileName(name, {}, mode, currentNameRules()));
  file_ = io::File::open(fileName(), mode);
  if (!file_.isOpen()) {
    ErrorOutcome o = raiseDriverError({.subCode = DbfSubCode::OpenData,
                                       .fileName = fileName(),
                                       .osCode = io::lastFileError(),
                                       .flags = kRetryOrDefault});
    return o.retry() ? Attempt::Retry : Attempt::Failed;
  }
  Attempt a = readStructure();
  if (a != Attempt::Done) return a;
  // hasMemo is known once readStructure has seen the descriptors, so the memo file comes after it.
  if (hasMemo()) {
    bool retry = false;
    if (!openMemoFile(info, retry)) return retry ? Attempt::Retry : Attempt::Failed;
  }
  return Attempt::Done;
}

// Builds the structure from the descriptors stored in the file. The record length is summed from
// the fields and not taken from the header.
DbfArea::Attempt DbfArea::readStructure() {
  // Reports the last file error with the failure. Callers that find bad content after a read set
  // that error to 0 first, so no stale system code is shown.
  auto fail = [&](int subCode, int flags) {
    ErrorOutcome o =
        raiseDriverError({.subCode = subCode, .fileName = fileName(), .osCode = io::lastFileError(), .flags = flags});
    return o.retry() ? Attempt::Retry : Attempt::Failed;
  };
  int64_t got = file_.readAt(header_.bytes.data(), kHeaderSize, 0);
  if (got != kHeaderSize) return fail(DbfSubCode::Read, kRetryOrDefault);
  VersionInfo version;
  if (!classifyVersion(header_.version(), header_.tableFlags(), version))
    return fail(DbfSubCode::Corruption, kRetryOrDefault);
  features_.tableKind = version.kind;
  layout().memoKind = version.memo;
  features_.encrypted = version.encrypted;

  layout().headerLength = header_.headerLength();
  // The division drops the bytes after the last whole descriptor: a header written by
  // createAttempt has n descriptors and 2 more bytes, which gives n slots. A header length too
  // small for descriptors gives 0 instead of a negative size.
  const size_t slots = headerLength() > kHeaderSize ? (headerLength() - kHeaderSize) / kDescriptorSize : 0;
  std::vector<uint8_t> area(slots * kDescriptorSize);
  if (!area.empty()) {
    got = file_.readAt(area.data(), area.size(), kHeaderSize);
    if (got < 0) return fail(DbfSubCode::Read, kRetryOrDefault);
    // The header promises more descriptors than the file holds, which is bad content and not a
    // read error.
    if (static_cast<size_t>(got) != area.size()) {
      io::setLastFileError(0);
      return fail(DbfSubCode::Corruption, kRetryOrDefault);
    }
  }
  // Without a terminator the whole header area counts as descriptors.
  size_t count = slots;
  for (size_t i = 0; i < slots; ++i) {
    if (area[i * kDescriptorSize] == kDescriptorTerminator) {
      count = i;
      break;
    }
  }
  // Offset 0 is the deletion byte, so fields start at 1. Lengths 10, 5 and 8 get the offsets 1, 11
  // and 16 and a record length of 24.
  uint32_t running = 1;
  for (size_t i = 0; i < count; ++i) {
    FieldDescriptor d = decodeDescriptor(&area[i * kDescriptorSize]);
    DescriptorReading r;
    bool valid = fieldFromDescriptor(d, features_.tableKind, r);
    // Tested before the length is added, so the 16-bit record length below cannot be cut short.
    if (valid && running + r.field.length > 65535) valid = false;
    if (!valid) {
      io::setLastFileError(0);
      return fail(DbfSubCode::Corruption, ErrorFlag::CanDefault);
    }
    // Such a column takes up room in the record but is not listed as a field, so running advances
    // while the structure does not grow.
    if (d.type == '0') {
      if (r.isNullFlags) {
        features_.nullFlagsOffset = running;
        features_.nullFlagsLength = r.field.length;
      }
      running += r.field.length;
      continue;
    }
    r.field.offset = running;
    // Slot in the file, which can differ from the field's place in the structure. With such a
    // hidden column between A and B, B is the second field but has descriptor index 2, counted
    // from 0.
    r.field.descriptorIndex = static_cast<int>(i);
    running += r.field.length;
    layout().hasMemo = hasMemo() || r.isMemo;
    features_.hasAutoIncrement = features_.hasAutoIncrement || d.type == '+';
    features_.hasModificationStamps = features_.hasModificationStamps || d.type == '=';
    features_.hasRowVersion = features_.hasRowVersion || d.type == '^';
    structure().push_back(std::move(r.field));
    // Pushed together with the field, so descriptors_[i] belongs to fields()[i].
    descriptors_.push_back(d);
  }
  layout().recordLength = static_cast<uint16_t>(running);
  setPendingRecordLength(running);
  return Attempt::Done;
}

bool DbfArea::openMemoFile(const OpenInfo&, bool& retry) {
  // With retry false, Open gives up instead of looping.
  retry = false;
  raiseDriverError(
      {.genCode = runtime::GenericCode::Open, .subCode = DbfSubCode::MemoKindUnknown, .fileName = fileName()});
  return false;
}

bool DbfArea::createMemoFile(const OpenInfo&) {
  raiseDriverError(
      {.genCode = runtime::GenericCode::Create, .subCode = DbfSubCode::MemoKindUnknown, .fileName = fileName()});
  return false;
}

bool DbfArea::getMemoValue(const Field& field, Value&) {
  raiseDriverError({.subCode = DbfSubCode::DataType, .operation = field.name});
  return false;
}

bool DbfArea::putMemoValue(const Field& field, const Value&) {
  raiseDriverError({.subCode = DbfSubCode::DataType, .operation = field.name, .flags = ErrorFlag::CanDefault});
  return false;
}

// Kinds other than Dbt and Smt, None included, give .fpt.
std::string DbfArea::memoFileName() const {
  const char* ext = ".fpt";
  switch (memoKind()) {
    case MemoKind::Dbt: ext = ".dbt"; break;
    case MemoKind::Smt: ext = ".smt"; break;
    default: break;
  }
  return io::withExtension(fileName(), ext);
}

// Puts the records into record_ one after another and stands on them, so that visit can read
// fields without another file access. When visit returns false the scan ends and the result is
// false.
bool DbfArea::scanFileRecords(const std::function<bool()>& visit) {
  const uint16_t length = recordLength();
  return scanFileBlocks([&](const uint8_t* block, uint32_t records, uint32_t first) {
    for (uint32_t i = 0; i < records; ++i) {
      runtime::pollDuringWork();
      const uint8_t* at = block + size_t(i) * length;
      std::memcpy(record_.data(), at, length);
      movePosition().standOnLoadedRecord(first + i, at[0] == kDeletedRecord);
      if (!visit()) return false;
    }
    return true;
  });
}

bool DbfArea::scanFileBlocks(const std::function<bool(const uint8_t*, uint32_t, uint32_t)>& visit) {
  // The blocks are read straight from the file, so records still held in the batch must get there
  // first.
  if (!flushWriteBatch()) return false;
  const uint32_t count = recordCount();
  const uint16_t length = recordLength();
  // With 100-byte records a chunk holds 65536 / 100 = 655 of them. A table of 2000 is then read as
  // 655, 655, 655 and 35 records, starting at 1, 656, 1311 and 1966.
  const uint32_t perChunk = std::max<uint32_t>(uint32_t(kScanChunk / length), 1);
  std::vector<uint8_t> chunk(size_t(perChunk) * length);
  bool ok = true;
  for (uint32_t first = 1; ok && first <= count; first += perChunk) {
    const uint32_t records = std::min(perChunk, count - first + 1);
    const size_t bytes = size_t(records) * length;
    const int64_t offset = int64_t(headerLength()) + int64_t(first - 1) * length;
    // A short read is an error here, because the count says these records exist.
    if (file_.readAt(chunk.data(), bytes, offset) != int64_t(bytes)) {
      raiseDriverError({.subCode = DbfSubCode::Read, .fileName = fileName(), .osCode = io::lastFileError()});
      ok = false;
      break;
    }
    ok = visit(chunk.data(), records, first);
  }
  // The record buffer held table bytes only as scratch; the pointer goes to
  // the phantom record after the last one read.
  movePosition().invalidateBuffer();
  GoTo(count + 1);
  return ok;
}

// Takes the record count from the file size. With a 98-byte header, 10-byte records and a file of
// 129 bytes, (129 - 98) / 10 gives 3, and the end-of-file byte drops out in the division. A file
// no longer than its header has 0 records.
bool DbfArea::recountRecords() {
  int64_t size = file_.size();
  if (size < 0) {
    raiseDriverError({.subCode = DbfSubCode::Read, .fileName = fileName(), .osCode = io::lastFileError()});
    return false;
  }
  int64_t n = (size > headerLength() && recordLength() > 0) ? (size - headerLength()) / recordLength() : 0;
  setRecordCount(n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n));
  return true;
}

// ---- create -----------------------------------------------------------------------

bool DbfArea::Create(const OpenInfo& info) {
  // A retry closes the files but keeps the structure. Calling resetState here would clear the
  // fields the caller has set, and the next attempt would create a table without any.
  for (;;) {
    Attempt a = createAttempt(info);
    if (a == Attempt::Done) break;
    cache_.invalidate();
    file_.close();
    memoFile_.close();
    if (a == Attempt::Failed) {
      abandon();
      return false;
    }
  }
  if (!registerAlias(info)) {
    abandon();
    return false;
  }
  record_.assign(recordLength(), ' ');
  cache_.configure(headerLength(), recordLength(), true);
  writeBatch_.configure(headerLength(), recordLength());
  setOpened(true);
  return GoTop();
}

// Writes an empty table from the structure already set: header first, then the descriptors, then
// the memo file if one is needed. It also fills in offsets and descriptors, so the new table can
// be used without reading it back.
DbfArea::Attempt DbfArea::createAttempt(const OpenInfo& info) {
  setOpenMode(false, false);
  const size_t n = fields().size();
  // The 2 stands for the terminator and the zero byte after the descriptors; the sum must fit the
  // 16-bit header length. This is checked before the file is opened, because opening empties an
  // existing table of that name.
  if (kHeaderSize + kDescriptorSize * n + 2 > 65535) {
    raiseDriverError(
        {.genCode = runtime::GenericCode::Create, .subCode = DbfSubCode::DataWidth, .fileName = info.fileName});
    return Attempt::Failed;
  }
  io::OpenMode mode;
  mode.access = io::FileAccess::ReadWrite;
  mode.sharing = io::FileSharing::Exclusive;
  mode.creation = io::FileCreation::CreateOrTruncate;
  setFileName(io::resolveFileName(tableNameFor(info.fileName), {}, mode, currentNameRules()));
  file_ = io::File::open(fileName(), mode);
  if (!file_.isOpen()) {
    ErrorOutcome o = raiseDriverError({.subCode = DbfSubCode::Create,
                                       .fileName = fileName(),
                                       .osCode = io::lastFileError(),
                                       .flags = kRetryOrDefault});
    return o.retry() ? Attempt::Retry : Attempt::Failed;
  }

  layout().hasMemo = false;
  for (const Field& f : fields())
    if (f.type == 'M' || f.type == 'P' || f.type == 'W' || f.type == 'G') layout().hasMemo = true;
  layout().memoKind = hasMemo() ? defaultMemoKind() : MemoKind::None;
  features_.tableKind = TableKind::Standard;

  std::vector<uint8_t> area(kDescriptorSize * n + 3, 0);
  // Cleared because a retry builds the list again.
  descriptors_.clear();
  uint32_t running = 1;
  for (size_t i = 0; i < n; ++i) {
    Field& f = structure()[i];
    FieldDescriptor d;
    if (!descriptorForCreate(f, memoKind(), d)) {
      raiseDriverError({.genCode = runtime::GenericCode::Create,
                        .subCode = DbfSubCode::DataType,
                        .operation = f.name,
                        .fileName = fileName()});
      return Attempt::Failed;
    }
    f.offset = running;
    f.descriptorIndex = static_cast<int>(i);
    running += f.length;
    // Checked after adding, and ahead of the 16-bit casts below; the deletion byte is included in
    // the sum.
    if (running > 65535) {
      raiseDriverError(
          {.genCode = runtime::GenericCode::Create, .subCode = DbfSubCode::DataWidth, .fileName = fileName()});
      return Attempt::Failed;
    }
    features_.hasAutoIncrement = features_.hasAutoIncrement || f.type == '+';
    features_.hasModificationStamps = features_.hasModificationStamps || f.type == '=';
    features_.hasRowVersion = features_.hasRowVersion || f.type == '^';
    encodeDescriptor(d, &area[i * kDescriptorSize]);
    descriptors_.push_back(d);
  }
  area[kDescriptorSize * n] = kDescriptorTerminator;
  area[kDescriptorSize * n + 1] = 0x00;
  // This byte lies just past the header, where the first record will go, so the header length
  // below does not count it.
  area[kDescriptorSize * n + 2] = kEndOfFile;

  layout().recordLength = static_cast<uint16_t>(running);
  layout().headerLength = static_cast<uint16_t>(kHeaderSize + kDescriptorSize * n + 2);
  setRecordCount(0);
  header_ = TableHeader{};
  // Needs the lengths and the count set above, since it places the end-of-file byte by them. The
  // descriptor area then fills the gap between the header and that byte.
  if (!WriteDBHeader()) return Attempt::Failed;
  if (file_.writeAt(area.data(), area.size(), kHeaderSize) != static_cast<int64_t>(area.size())) {
    raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
    return Attempt::Failed;
  }
  fileDirty_ = true;
  if (hasMemo() && !createMemoFile(info)) return Attempt::Failed;
  return Attempt::Done;
}

// ---- header -----------------------------------------------------------------------

bool DbfArea::ReadDBHeader() {
  if (file_.readAt(header_.bytes.data(), kHeaderSize, 0) != kHeaderSize) {
    raiseDriverError({.subCode = DbfSubCode::Read, .fileName = fileName(), .osCode = io::lastFileError()});
    return false;
  }
  // The count comes from the file size again, not from the header just read, so it includes
  // records other users appended.
  return recountRecords();
}

bool DbfArea::WriteDBHeader() {
  if (readOnly()) {
    raiseDriverError({.subCode = DbfSubCode::ReadOnly, .fileName = fileName()});
    return false;
  }
  // The file must hold the records the header counts. A failed flush may also lower the count, so
  // the header is not written after one.
  if (!flushWriteBatch()) return false;
  VersionState state;
  state.kind = features_.tableKind;
  state.memo = memoKind();
  state.hasMemo = hasMemo();
  state.encrypted = features_.encrypted;
  state.hasAutoIncrement = features_.hasAutoIncrement;
  int year, month, day;
  localToday(year, month, day);

  if (shared()) {
    if (!file_.lock(kHeaderLockOffset, 1, io::LockKind::Exclusive)) {
      raiseDriverError({.subCode = DbfSubCode::LockFailure,
                        .fileName = fileName(),
                        .osCode = io::lastFileError(),
                        .flags = ErrorFlag::CanRetry});
      return false;
    }
    // Counted again under the lock, so that the header does not go back to a number from before
    // another user's append.
    if (!recountRecords()) {
      file_.unlock(kHeaderLockOffset, 1);
      return false;
    }
  } else {
    // With a 98-byte header and 3 records of 10 bytes the end-of-file byte goes to offset 128 and
    // the file is cut to 129 bytes. Zap and Pack rely on this cut to shrink the file.
    const int64_t end = headerLength() + static_cast<int64_t>(recordLength()) * recordCount();
    const uint8_t eof = kEndOfFile;
    if (file_.writeAt(&eof, 1, end) != 1 || !file_.truncate(end + 1)) {
      raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
      return false;
    }
  }
  encodeHeader(header_, computeVersionByte(state), computeTableFlags(state, header_.tableFlags()), year, month, day,
               recordCount(), headerLength(), recordLength());
  bool ok = file_.writeAt(header_.bytes.data(), kHeaderSize, 0) == kHeaderSize;
  if (!ok) raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
  else headerDirty_ = false;
  fileDirty_ = true;
  // Released whether or not the write succeeded.
  if (shared()) file_.unlock(kHeaderLockOffset, 1);
  return ok;
}

// ---- movement -----------------------------------------------------------------------

bool DbfArea::GoTo(uint32_t recordNumber) {
  // The pending change belongs to the record being left, so it is written while the position still
  // names that record. If this fails, the position does not move.
  if (!GoCold()) return false;
  // Appended records reach the file at the move; rewrites wait for a full batch.
  if (!writeBatch_.waitsForMove() && !flushWriteBatch()) return false;
  if (recordNumber >= 1 && recordNumber <= recordCount()) {
    movePosition().standOnRecord(recordNumber);
  } else {
    // Numbers outside the table lead to the phantom record, one past the last, with blank
    // contents. In a table of 3 records both GoTo(0) and GoTo(9) stand on 4.
    fillBlankRecord(false);
    movePosition().standOnPhantom(recordCount() + 1);
  }
  return true;
}

bool DbfArea::GoToId(const Value& recordId) {
  if (!recordId.isNumeric()) {
    raiseDriverError({.subCode = DbfSubCode::DataType, .operation = "GoToId"});
    return false;
  }
  int64_t n = recordId.asInt64();
  // Numbers that do not fit become 0, which GoTo sends to the phantom record, so a wide value is
  // not cut down to some valid record.
  return GoTo(n < 1 || n > UINT32_MAX ? 0 : static_cast<uint32_t>(n));
}

bool DbfArea::GoTop() {
  movePosition().startFromTop();
  if (!GoTo(1)) return false;
  // Record 1 may not qualify, so SkipFilter has the last word on where the top is.
  return SkipFilter(1);
}

bool DbfArea::GoBottom() {
  // Done before the count is read: on a shared table writing the record may recount the file, and
  // the bottom is the last record of that new count.
  if (!GoCold()) return false;
  movePosition().startFromBottom();
  if (!GoTo(recordCount())) return false;
  return SkipFilter(-1);
}

bool DbfArea::SkipRaw(int64_t count) {
  if (count == 0) {
    // Skipping by 0 stays on the record but still goes through GoTo, which writes a pending
    // change. The end flags are saved and put back, because the move would set them afresh.
    const RecordPosition::Ends ends = position().ends();
    if (!GoTo(recordNumber())) return false;
    movePosition().restoreEnds(ends);
    return true;
  }
  // From record 5 a skip of -4 lands on 1, while -5 fails this test, stops at record 1 and reports
  // the top through reachTop. The sum is made in 64 bits, and a target beyond 32 bits goes to the
  // phantom record.
  if (count > 0 || -count < static_cast<int64_t>(recordNumber())) {
    int64_t target = static_cast<int64_t>(recordNumber()) + count;
    return GoTo(target > UINT32_MAX ? 0 : static_cast<uint32_t>(target));
  }
  if (!GoTo(1)) return false;
  movePosition().reachTop();
  return true;
}

// ---- record buffer ------------------------------------------------------------------

void DbfArea::fillBlankRecord(bool forAppend) {
  record_.assign(recordLength(), ' ');
  for (const Field& f : fields()) blankField(f, record_.data() + f.offset);
  if (features_.nullFlagsLength > 0)
    std::memset(record_.data() + features_.nullFlagsOffset, 0xFF, features_.nullFlagsLength);
  // Counters advance for a real append alone; showing the phantom record must not use up numbers.
  if (!forAppend || !features_.hasAutoIncrement) return;
  for (size_t i = 0; i < fields().size(); ++i) {
    if (fields()[i].type != '+') continue;
    FieldDescriptor& d = descriptors_[i];
    // The record gets the current number and the descriptor moves on at once: with autoNext 7 and
    // autoStep 2 the field holds 7 and the next append starts at 9.
    writeLe32(record_.data() + fields()[i].offset, d.autoNext);
    writeDescriptorCounter(fields()[i], d.autoNext + d.autoStep, false);
  }
}

bool DbfArea::writeDescriptorCounter(const Field& field, uint64_t value, bool rowVersion) {
  // The index comes from the address, so field must be a reference into fields() and not a copy of
  // an element.
  FieldDescriptor& d = descriptors_[static_cast<size_t>(&field - fields().data())];
  if (rowVersion) d.rowVersion = value;
  else d.autoNext = static_cast<uint32_t>(value);
  uint8_t bytes[kDescriptorSize];
  encodeDescriptor(d, bytes);
  // Uses the slot in the file, which also counts columns left out of the structure.
  const int64_t offset = kHeaderSize + static_cast<int64_t>(field.descriptorIndex) * kDescriptorSize;
  if (file_.writeAt(bytes, kDescriptorSize, offset) != kDescriptorSize) {
    raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
    return false;
  }
  return true;
}

bool DbfArea::readCurrentRecord() {
  if (bufferValid()) return true;
  // The phantom record has no bytes in the file, so a blank one is made up and not marked deleted.
  if (!positioned()) {
    fillBlankRecord(false);
    movePosition().bufferLoaded(false);
    return true;
  }
  // Held bytes are newer than the file's; a record held in part takes the
  // rest from the file.
  if (!writeBatch_.holdsWhole(recordNumber()) && cache_.load(file_, recordNumber(), record_.data()) != recordLength()) {
    raiseDriverError({.subCode = DbfSubCode::Read, .fileName = fileName(), .osCode = io::lastFileError()});
    return false;
  }
  // Applied after the load, since the other order would put old file bytes over newer ones.
  writeBatch_.overlay(recordNumber(), record_.data());
  movePosition().bufferLoaded(record_[0] == kDeletedRecord);
  return true;
}

void DbfArea::writeBehind() {
  // Has no effect on a table that is closed, read-only or shared. Otherwise flushWriteBatch
  // reports the written ranges to the object set here.
  if (!isOpen() || readOnly() || shared()) return;
  writeBehind_ = io::DropBehind(file_.descriptor(), io::DropBehind::Kind::CommittingWriter);
}

bool DbfArea::flushWriteBatch() {
  if (writeBatch_.empty()) return true;
  // These are copied before the flush, because both outcomes below still need them.
  const bool appended = writeBatch_.appended();
  const uint32_t first = writeBatch_.firstRecord();
  const WriteBatch::Span span = writeBatch_.appendedSpan();
  if (writeBatch_.flush(file_, cache_)) {
    writeBehind_.wrote(uint64_t(span.offset), span.bytes);
    return true;
  }
  if (appended) {
    // The batch did not reach the file whole (a full disk): the table keeps
    // the records before it and drops the pending change, so that closing
    // writes a header and an end-of-file byte that match the file instead
    // of failing on the same records again.
    setRecordCount(first - 1);
    headerDirty_ = true;
    movePosition().dropChange();
  }
  // The cache held the batch's bytes; the file may not.
  cache_.invalidate();
  raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
  return false;
}

size_t DbfArea::recordsWorthPrefetching() const { return cache_.prefetchCapacity(); }

void DbfArea::prefetchRecords(const uint32_t* recNos, size_t count) {
  // Records held whole in the batch are left out, since readCurrentRecord takes those from the
  // batch without reading the file.
  prefetchList_.clear();
  for (size_t i = 0; i < count; ++i)
    if (!writeBatch_.holdsWhole(recNos[i])) prefetchList_.push_back(recNos[i]);
  cache_.prefetch(file_, prefetchList_.data(), prefetchList_.size());
}

bool DbfArea::writeCurrentRecord() {
  // Shared tables bypass batch and cache, so the record is in the file before GoCold returns and
  // others can read it.
  if (shared()) {
    const int64_t offset = headerLength() + static_cast<int64_t>(recordNumber() - 1) * recordLength();
    if (file_.writeAt(record_.data(), recordLength(), offset) != recordLength()) {
      raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
      return false;
    }
    return true;
  }
  // A batch that cannot take this record is written out first, which makes room for a new one.
  if (!writeBatch_.accepts(recordNumber(), appended()) && !flushWriteBatch()) return false;
  writeBatch_.put(recordNumber(), record_.data(), appended(), changedFrom_, changedTo_);
  // The cache gets the same bytes, so a later read through it does not bring back the old record.
  cache_.store(recordNumber(), record_.data());
  return !writeBatch_.full() || flushWriteBatch();
}

bool DbfArea::stampAutomaticFields() {
  if (!features_.hasModificationStamps && !features_.hasRowVersion) return true;
  // The stamps lie outside the range that was marked for the edited fields; without this the batch
  // could treat them as unchanged.
  markAllChanged();
  for (size_t i = 0; i < fields().size(); ++i) {
    const Field& f = fields()[i];
    uint8_t* p = record_.data() + f.offset;
    if (f.type == '=') {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      writeLe32(p, static_cast<uint32_t>(julianDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)));
      // Milliseconds since midnight, local time: 01:02:03 gives ((1 * 60 + 2) * 60 + 3) * 1000 =
      // 3723000.
      writeLe32(p + 4, static_cast<uint32_t>(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000));
    } else if (f.type == '^') {
      uint64_t next = descriptors_[i].rowVersion + 1;
      // The counter reaches the file before the record does, so a failed record write can leave a
      // gap but not a number used twice.
      if (!writeDescriptorCounter(f, next, true)) return false;
      writeLe64(p, next);
    }
  }
  return true;
}

// Gate for the first change to a record. PutValue, PutRec and setDeletionFlag call it before they
// touch the buffer, so a refusal leaves the contents as they were.
bool DbfArea::GoHot() {
  if (readOnly()) {
    raiseDriverError({.subCode = DbfSubCode::ReadOnly, .fileName = fileName()});
    return false;
  }
  // On a shared table the record must have been locked through lockRecord beforehand.
  if (shared() && lockedRecords_.count(recordNumber()) == 0) {
    raiseDriverError({.subCode = DbfSubCode::LockRequired, .fileName = fileName()});
    return false;
  }
  movePosition().markChanged();
  // Marks the whole record to begin with; PutValue narrows this to one field afterwards.
  markAllChanged();
  return true;
}

// Keeps one range that spans the changed fields. A first change at offset 1 with length 10 gives 1
// to 11; a second at 16 with length 8 widens it to 1 to 24, with the bytes between included.
void DbfArea::markFieldChanged(const Field& f, bool firstChange) {
  const uint16_t from = uint16_t(f.offset), to = uint16_t(f.offset + f.length);
  if (firstChange) {
    changedFrom_ = from;
    changedTo_ = to;
  } else if (changedFrom_ < changedTo_) {
    changedFrom_ = std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, to);
  }
}

// Writes the pending change, if there is one. The stamps go in first so that they are part of the
// written record, and the position turns cold after the write has succeeded.
bool DbfArea::GoCold() {
  if (!recordChanged()) return true;
  if (!stampAutomaticFields()) return false;
  if (!writeCurrentRecord()) return false;
  fileDirty_ = true;
  if (movePosition().wentCold()) headerDirty_ = true;
  // Others read the header of a shared table, so it is not left for Flush or Close.
  if (shared() && headerDirty_) return WriteDBHeader();
  return true;
}

// Without sharing nothing is locked or noted, and GoHot does not ask for a lock then. A failure
// raises no error here; that is left to the caller.
bool DbfArea::lockRecord(uint32_t recNo) {
  if (!shared()) return true;
  if (!file_.lock(recordLockOffset(recNo), 1, io::LockKind::Exclusive)) return false;
  lockedRecords_.insert(recNo);
  return true;
}

void DbfArea::unlockAllRecords() {
  for (uint32_t r : lockedRecords_) file_.unlock(recordLockOffset(r), 1);
  lockedRecords_.clear();
}

bool DbfArea::Append(bool unlockAll) {
  if (!GoCold()) return false;
  if (readOnly()) {
    raiseDriverError({.subCode = DbfSubCode::ReadOnly, .fileName = fileName()});
    return false;
  }
  if (shared()) {
    if (unlockAll) unlockAllRecords();
    // Held from the count to the writing of the new record, so that two users cannot append under
    // the same number.
    if (!file_.lock(kHeaderLockOffset, 1, io::LockKind::Exclusive)) {
      raiseDriverError({.subCode = DbfSubCode::AppendLock,
                        .fileName = fileName(),
                        .osCode = io::lastFileError(),
                        .flags = ErrorFlag::CanDefault});
      return false;
    }
    // The new record is locked as well, because the fields filled in later pass through GoHot,
    // which asks for that lock.
    if (!recountRecords() || !lockRecord(recordCount() + 1)) {
      file_.unlock(kHeaderLockOffset, 1);
      raiseDriverError({.subCode = DbfSubCode::AppendLock,
                        .fileName = fileName(),
                        .osCode = io::lastFileError(),
                        .flags = ErrorFlag::CanDefault});
      return false;
    }
  }
  fillBlankRecord(true);
  setRecordCount(recordCount() + 1);
  movePosition().standOnAppended(recordCount());
  headerDirty_ = true;
  if (shared()) {
    // The blank record goes to the file now, which makes the new number visible to others. On an
    // unshared table it stays in the buffer and is written with its values at the next move, flush
    // or close.
    bool ok = GoCold();
    file_.unlock(kHeaderLockOffset, 1);
    return ok;
  }
  return true;
}

bool DbfArea::Deleted(bool& out) {
  if (!readCurrentRecord()) return false;
  out = isDeleted();
  return true;
}

bool DbfArea::GetRec(const uint8_t*& out) {
  if (!readCurrentRecord()) return false;
  // Points into the record buffer, so it holds good until the next move or change in this area.
  out = record_.data();
  return true;
}

bool DbfArea::PutRec(const uint8_t* bytes) {
  if (!readCurrentRecord()) return false;
  // The phantom record takes nothing, yet this counts as success.
  if (!positioned()) return true;
  if (!recordChanged() && !GoHot()) return false;
  // bytes must hold at least recordLength() bytes in this table's layout. Byte 0 comes along, so
  // the deletion state is taken from it below.
  std::memcpy(record_.data(), bytes, recordLength());
  markAllChanged();
  movePosition().deletionChanged(record_[0] == kDeletedRecord);
  return true;
}

// Changes byte 0 alone, so Recall can bring a record back with its fields intact until Pack or Zap
// removes it.
bool DbfArea::setDeletionFlag(bool deleted) {
  if (!readCurrentRecord()) return false;
  if (!positioned()) return true;
  if (!recordChanged() && !GoHot()) return false;
  record_[0] = deleted ? kDeletedRecord : kLiveRecord;
  markAllChanged();
  movePosition().deletionChanged(deleted);
  return true;
}

bool DbfArea::DeleteRec() { return setDeletionFlag(true); }

bool DbfArea::Recall() { return setDeletionFlag(false); }

bool DbfArea::GetValue(uint16_t position, Value& out) {
  // A position out of range returns false with no error raised.
  if (position < 1 || position > fields().size()) return false;
  if (!readCurrentRecord()) return false;
  const Field& f = fields()[position - 1];
  switch (f.type) {
    case 'M':
    case 'P':
    case 'W':
    case 'G':
    case kTypeUnicodeMemo: return getMemoValue(f, out);
    default: break;
  }
  if (readFieldValue(f, record_.data() + f.offset, out)) return true;
  raiseDriverError({.subCode = DbfSubCode::DataType, .operation = f.name});
  return false;
}

bool DbfArea::PutValue(uint16_t position, const Value& value) {
  if (position < 1 || position > fields().size()) return false;
  if (!readCurrentRecord()) return false;
  if (!positioned()) return true;  // the phantom record takes no values
  // Read before GoHot, which marks the record as changed; afterwards a first change could not be
  // told from a later one.
  const bool firstChange = !recordChanged();
  if (firstChange && !GoHot()) return false;
  const Field& f = fields()[position - 1];
  switch (f.type) {
    case 'M':
    case 'P':
    case 'W':
    case 'G':
    case kTypeUnicodeMemo: markAllChanged(); return putMemoValue(f, value);
    default: break;
  }
  StoreResult r = storeFieldValue(f, value, record_.data() + f.offset);
  // Runs for rejected values too, ahead of the error, so the range covers whatever the store left
  // in the field.
  markFieldChanged(f, firstChange);
  if (r == StoreResult::Stored) return true;
  ErrorOutcome o =
      raiseDriverError({.subCode = r == StoreResult::TooWide ? DbfSubCode::DataWidth : DbfSubCode::DataType,
                        .operation = f.name,
                        .flags = ErrorFlag::CanDefault});
  // A handler that chooses the default makes the call succeed although the value was rejected.
  return o.isDefault();
}

// ---- flush, close, pack, zap ----------------------------------------------------------

bool DbfArea::Flush() {
  if (!isOpen()) return true;
  // Record, batch, header: the record may join the batch, and the header counts what the batch
  // writes.
  bool ok = GoCold() && flushWriteBatch();
  if (ok && headerDirty_) ok = WriteDBHeader();
  // fileDirty_ stays set while hard commits are off, so turning them on later still commits the
  // earlier writes at the next flush.
  if (runtime::settings().hardCommit() && fileDirty_) {
    file_.commit();
    if (memoFile_.isOpen()) memoFile_.commit();
    fileDirty_ = false;
  }
  return ok;
}

bool DbfArea::Close() {
  if (!isOpen()) {
    WorkArea::Close();
    return true;
  }
  bool ok = GoCold() && flushWriteBatch();
  unlockAllRecords();
  // WriteDBHeader stands first so that it runs even when writing the records failed; the earlier
  // failure still decides the result.
  if (headerDirty_ && !readOnly()) ok = WriteDBHeader() && ok;
  if (runtime::settings().hardCommit() && fileDirty_) {
    file_.commit();
    if (memoFile_.isOpen()) memoFile_.commit();
  }
  WorkArea::Close();
  cache_.invalidate();  // no read of the file may be under way when it closes
  writeBehind_ = io::DropBehind();
  file_.close();
  memoFile_.close();
  setOpened(false);
  resetState();
  return ok;
}

// Common start of Zap and Pack. Writes pending data first, because both go on to work on the file
// itself, and refuses read-only and shared tables, whose records must not be renumbered or
// removed.
bool DbfArea::beginRewrite() {
  if (!GoCold() || !flushWriteBatch()) return false;
  if (readOnly()) {
    raiseDriverError({.subCode = DbfSubCode::ReadOnly, .fileName = fileName()});
    return false;
  }
  if (shared()) {
    raiseDriverError({.subCode = DbfSubCode::ExclusiveRequired, .fileName = fileName()});
    return false;
  }
  return true;
}

bool DbfArea::Zap() {
  if (!beginRewrite()) return false;
  setRecordCount(0);
  cache_.invalidate();
  headerDirty_ = true;
  // With the count at 0 this cuts the file right behind the header and its end-of-file byte, which
  // removes the records.
  if (!WriteDBHeader()) return false;
  return GoTop();
}

bool DbfArea::Pack() {
  if (!beginRewrite()) return false;
  // Live records move down over deleted ones, one buffered record at a time.
  uint32_t kept = 0;
  for (uint32_t r = 1; r <= recordCount(); ++r) {
    runtime::pollDuringWork();
    if (cache_.load(file_, r, record_.data()) != recordLength()) {
      raiseDriverError({.subCode = DbfSubCode::Read, .fileName = fileName(), .osCode = io::lastFileError()});
      return false;
    }
    if (record_[0] == kDeletedRecord) continue;
    ++kept;
    // With records 2 and 4 of 5 deleted, 1 stays, 3 moves to 2 and 5 moves to 3. As kept is not
    // greater than r, a write does not reach a record still to be read, and those before the first
    // gap are not rewritten.
    if (kept != r) {
      int64_t offset = headerLength() + static_cast<int64_t>(kept - 1) * recordLength();
      if (file_.writeAt(record_.data(), recordLength(), offset) != recordLength()) {
        raiseDriverError({.subCode = DbfSubCode::Write, .fileName = fileName(), .osCode = io::lastFileError()});
        return false;
      }
      cache_.store(kept, record_.data());
    }
  }
  // Set before the header is written, because WriteDBHeader cuts off the leftover records by this
  // count.
  setRecordCount(kept);
  cache_.invalidate();
  headerDirty_ = true;
  // The buffer still holds the last record read, which may now have another number or be gone.
  movePosition().invalidateBuffer();
  if (!WriteDBHeader()) return false;
  return GoTop();
}

}  // namespace rankfreq::table
