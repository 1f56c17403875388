// Work areas: one open table with its record pointer, one-record buffer,
// filter and (in derived drivers) its orders.
//
// The driver operations are virtual member functions named after the slots
// of the driver table. Layers:
//   WorkArea  generic behaviour: filtered Skip, SkipFilter, EvalBlock, filter,
//             alias registration, CreateFields/AddField; every other slot
//             answers "Operation not supported".
//   DbfArea   ("DBF", table/dbf_area.h) the DBF file format.
//   MemoArea  ("DBFFPT", "DBFBLOB", table/memo_area.h) memo files.
//   The index engine derives "DBFNTX" from MemoArea and overrides GoTop,
//   GoBottom, SkipRaw, GoCold, GoHot, Open, Close, Flush and the order slots.
// Operations return success or failure; every failure has already been
// reported through runtime::raiseError() where it happened.
//
// Pointer model: records 1..recordCount() are real; recordCount()+1 is the
// phantom record (blank buffer, writes ignored) where the pointer stands
// whenever it leaves the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/block.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "table/dbf_format.h"
#include "table/record_position.h"

namespace rankfreq::table {

using runtime::Block;
using runtime::Value;

// Arguments of Open and Create.
struct OpenInfo {
  uint16_t areaNumber = 0;
  std::string fileName;
  // nullopt: derived from the file's base name; "": no alias.
  std::optional<std::string> alias;
  bool shared = false;
  bool readOnly = false;
  std::string codePage;
  std::string connection;
};

// One row of a structure array: name, type, length, decimals (at least four
// items; checked by DBCREATE before it reaches CreateFields).
using StructureRow = std::vector<Value>;
using Structure = std::vector<StructureRow>;

// Arguments of OrderCreate (no order condition: this system never sets one).
struct OrderCreateInfo {
  std::string bagName;    // index file name as given
  std::string orderName;  // may be empty
  std::string keyText;
  Block keyBlock;  // empty fn: compile keyText
  bool unique = false;
};

// Sub-codes of the DBF driver family.
struct DbfSubCode {
  static constexpr int OpenData = 1001;
  static constexpr int OpenMemo = 1002;
  static constexpr int Create = 1004;
  static constexpr int Read = 1010;
  static constexpr int Write = 1011;
  static constexpr int Corruption = 1012;
  static constexpr int DataType = 1020;
  static constexpr int DataWidth = 1021;
  static constexpr int LockRequired = 1022;
  static constexpr int ExclusiveRequired = 1023;
  static constexpr int AppendLock = 1024;
  static constexpr int ReadOnly = 1025;
  static constexpr int LockFailure = 1038;
  static constexpr int MemoKindUnknown = 1056;
  static constexpr int Unsupported = 1000;
};

// The stored layout of the open table as its readers see it.
struct TableLayout {
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  bool hasMemo = false;
  MemoKind memoKind = MemoKind::None;
};

// Sub-codes of the table commands (subsystem "DBCMD").
struct DbCmdSubCode {
  static constexpr int NoRecordNumber = 1003;  // DBGOTO without a record number
  static constexpr int NoFileName = 1005;      // DBUSEAREA without a file name
  static constexpr int IndexArgument = 1006;   // ORDCREATE without a file or order name, or a key text
  static constexpr int IllegalAlias = 1010;    // an alias that is no name
  static constexpr int AliasInUse = 1011;      // an alias another area holds, or a reserved one
  static constexpr int CreateArgument = 1014;  // DBCREATE's structure, or a copy without a file name
  static constexpr int NoDriver = 1015;        // a driver name nothing registered
  static constexpr int NoWorkArea = 2001;      // a command that needs a table in an empty area
  static constexpr int EvalArgument = 2019;    // DBEVAL without a block, or a scope of the wrong kind
};

// Generic code of a driver sub-code (OpenData -> Open, DataType -> DataType,
// ... else Unsupported).
int genericCodeForSubCode(int subCode);

// Raises an error of the table commands (subsystem "DBCMD"; the subsystem of
// `info` is set here).
runtime::ErrorOutcome raiseCommandError(runtime::ErrorInfo info);

class WorkArea {
 public:
  explicit WorkArea(std::string driverName);
  virtual ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // ---- movement --------------------------------------------------------
  virtual bool Bof(bool& out);
  virtual bool Eof(bool& out);
  virtual bool GoBottom();
  virtual bool GoTo(uint32_t recordNumber);
  virtual bool GoToId(const Value& recordId);
  virtual bool GoTop();
  virtual bool Seek(bool softSeek, const Value& key, bool findLast);
  virtual bool Skip(int64_t count);
  virtual bool SkipFilter(int direction);
  virtual bool SkipRaw(int64_t count);

  // ---- data ------------------------------------------------------------
  virtual bool AddField(const Field& field);
  virtual bool Append(bool unlockAll);
  virtual bool CreateFields(const Structure& rows);
  virtual bool DeleteRec();
  virtual bool Deleted(bool& out);
  virtual bool Flush();
  // Points `out` at the current record's bytes (recordLength() of them).
  virtual bool GetRec(const uint8_t*& out);
  virtual bool GetValue(uint16_t position, Value& out);  // 1-based position
  virtual bool GoCold();
  virtual bool GoHot();
  // Replaces the whole record buffer (deletion byte included).
  virtual bool PutRec(const uint8_t* bytes);
  virtual bool PutValue(uint16_t position, const Value& value);
  virtual bool Recall();
  virtual bool RecCount(uint32_t& out);
  virtual bool RecNo(uint32_t& out);
  virtual bool SetFieldExtent(uint16_t count);

  // ---- work area -------------------------------------------------------
  virtual bool Close();
  virtual bool Create(const OpenInfo& info);
  virtual bool Open(const OpenInfo& info);
  virtual bool Pack();
  virtual bool Zap();

  // ---- orders (filled by the index engine) -----------------------------
  virtual bool OrderListAdd(const std::string& bagName);
  virtual bool OrderListClear();
  virtual bool OrderListDelete(const std::string& bagName);
  // Puts the name of the controlling order (empty when none) into `previous`
  // and, unless `order` is nil, makes `order` (number or name) controlling.
  virtual bool OrderListFocus(const Value& order, const std::string& bagName, std::string& previous);
  virtual bool OrderListRebuild();
  virtual bool OrderCreate(const OrderCreateInfo& info);
  virtual bool OrderDestroy(const Value& order, const std::string& bagName);
  virtual bool OrderInfo(int what, const Value& order, const std::string& bagName, Value& result);

  // ---- filters and evaluation ------------------------------------------
  virtual bool SetFilter(const Block& block, std::string_view text);
  virtual bool ClearFilter();
  // Evaluates with this area current; the result goes to the result slot.
  // Fails when the block closed the area.
  virtual bool EvalBlock(const Block& block);

  // ---- header ----------------------------------------------------------
  virtual bool ReadDBHeader();
  virtual bool WriteDBHeader();

  // ---- state (read by the commands, the index layer, evaluation/copy) ---
  uint16_t areaNumber() const { return areaNumber_; }
  void setAreaNumber(uint16_t n) { areaNumber_ = n; }
  const std::string& driverName() const { return driverName_; }
  const std::string& alias() const { return alias_; }
  bool isOpen() const { return open_; }

  const std::vector<Field>& fields() const { return fields_; }
  uint16_t fieldCount() const { return static_cast<uint16_t>(fields_.size()); }
  // 1-based position of the field, 0 when there is none (name prepared as
  // a field name: blanks cut, upper-cased).
  uint16_t fieldPosition(std::string_view name) const;

  const RecordPosition& position() const { return position_; }
  uint32_t recordNumber() const { return position_.recordNumber(); }
  uint32_t recordCount() const { return recCount_; }
  bool bof() const { return position_.bof(); }
  bool eof() const { return position_.eof(); }
  bool found() const { return position_.found(); }
  bool isDeleted() const { return position_.deleted(); }
  bool positioned() const { return position_.positioned(); }
  bool recordChanged() const { return position_.recordChanged(); }
  bool appended() const { return position_.appended(); }
  bool bufferValid() const { return position_.bufferValid(); }
  bool shared() const { return shared_; }
  bool readOnly() const { return readOnly_; }

  const Block& filterBlock() const { return filter_; }
  const std::string& filterText() const { return filterText_; }
  const Value& result() const { return result_; }

  const std::string& fileName() const { return fileName_; }  // as resolved
  uint16_t headerLength() const { return layout_.headerLength; }
  uint16_t recordLength() const { return layout_.recordLength; }
  bool hasMemo() const { return layout_.hasMemo; }
  MemoKind memoKind() const { return layout_.memoKind; }

 protected:
  // Raises an error of this driver: the subsystem is the driver's name and a
  // generic code left at 0 is the one that goes with the sub-code.
  runtime::ErrorOutcome raiseDriverError(runtime::ErrorInfo info);
  bool unsupported(std::string_view operation);
  // Alias registration of Open/Create; raises the alias errors.
  bool registerAlias(const OpenInfo& info);
  // Generic part of Close: filter and alias released.
  void releaseGeneric();

  // The state the driver layers keep: the pointer moves only through its
  // transitions; the structure, the record count and the open table's mode,
  // name and layout are the DBF layer's to set.
  RecordPosition& movePosition() { return position_; }
  std::vector<Field>& structure() { return fields_; }
  void setPendingRecordLength(uint32_t length) { pendingRecordLength_ = length; }
  void setRecordCount(uint32_t count) { recCount_ = count; }
  void setOpened(bool open) { open_ = open; }
  void setOpenMode(bool shared, bool readOnly) {
    shared_ = shared;
    readOnly_ = readOnly;
  }
  void setFileName(std::string name) { fileName_ = std::move(name); }
  void clearAlias() { alias_.clear(); }
  TableLayout& layout() { return layout_; }

 private:
  // Identity
  uint16_t areaNumber_ = 0;
  std::string driverName_;
  std::string alias_;
  bool open_ = false;

  // Structure
  std::vector<Field> fields_;
  uint32_t pendingRecordLength_ = 1;  // running length while fields are added

  // Pointer
  RecordPosition position_;
  uint32_t recCount_ = 0;

  // Filter and evaluation
  Block filter_;
  std::string filterText_;
  bool filterSet_ = false;
  Value result_;

  // Open mode, file and layout (the file itself is the driver's)
  bool shared_ = false;
  bool readOnly_ = false;
  std::string fileName_;
  TableLayout layout_;
};

// ---- driver registry ------------------------------------------------------
using DriverFactory = std::function<std::unique_ptr<WorkArea>()>;

// Registers (or replaces) a driver. `parent` names the driver it inherits
// from, for information; inheritance itself is C++ derivation.
void registerDriver(const std::string& name, const std::string& parent, DriverFactory factory);
bool driverRegistered(std::string_view name);
// A new, empty work area of the driver; nullptr for an unknown name.
std::unique_ptr<WorkArea> createWorkArea(std::string_view driverName);
// The first registered of DBFNTX, DBFCDX, DBFFPT, DBF.
std::string defaultDriverName();
// Registers DBF, DBFFPT and DBFBLOB (the index engine adds DBFNTX).
void registerTableDrivers();

// ---- the list of work areas -------------------------------------------------
class WorkAreaList {
 public:
  static constexpr uint16_t kMaxArea = 65534;

  uint16_t currentNumber() const { return current_; }
  WorkArea* current() const { return area(current_); }
  WorkArea* area(uint16_t number) const;
  // Makes `number` current (1..65535; it may be empty).
  void select(uint16_t number) { current_ = number; }
  uint16_t lowestEmpty() const;
  // Puts an area into slot `number` (which must be empty).
  WorkArea* put(uint16_t number, std::unique_ptr<WorkArea> area);
  // Removes the area from its slot; the caller owns it.
  std::unique_ptr<WorkArea> take(uint16_t number);
  // Number of the area registered under `upperAlias`, 0 when none.
  uint16_t findAlias(std::string_view upperAlias) const;
  // Closes and releases every area, area 1 becomes current.
  void closeAll();
  // Open areas in ascending number order.
  std::vector<WorkArea*> openAreas() const;

 private:
  std::vector<std::unique_ptr<WorkArea>> slots_;  // index = area number
  uint16_t current_ = 1;
};

WorkAreaList& workAreas();

}  // namespace rankfreq::table
