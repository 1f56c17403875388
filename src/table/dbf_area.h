// The "DBF" driver: tables in the DBF file format.
//
// Guarantees: a table that was only read is closed without any write; appends
// in exclusive use reach the file at the next GoCold (the header and the
// end-of-file byte at Flush/Close); a changed record is written back before
// the pointer moves; record reads in any order see every earlier write.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "io/drop_behind.h"
#include "io/file_io.h"
#include "table/record_cache.h"
#include "table/work_area.h"
#include "table/write_batch.h"

namespace rankfreq::table {

// What the open table's header says beyond its layout. A fresh value is the
// state with nothing open.
struct DbfFeatures {
  TableKind tableKind = TableKind::Standard;
  bool encrypted = false;
  bool hasAutoIncrement = false;
  bool hasModificationStamps = false;
  bool hasRowVersion = false;
  uint32_t nullFlagsOffset = 0;
  uint16_t nullFlagsLength = 0;
  uint32_t memoBlockSize = 0;
};

class DbfArea : public WorkArea {
 public:
  explicit DbfArea(std::string driverName = "DBF");
  ~DbfArea() override;

  bool GoBottom() override;
  bool GoTo(uint32_t recordNumber) override;
  bool GoToId(const Value& recordId) override;
  bool GoTop() override;
  bool SkipRaw(int64_t count) override;

  bool Append(bool unlockAll) override;
  bool DeleteRec() override;
  bool Deleted(bool& out) override;
  bool Flush() override;
  bool GetRec(const uint8_t*& out) override;
  bool GetValue(uint16_t position, Value& out) override;
  bool GoCold() override;
  bool GoHot() override;
  bool PutRec(const uint8_t* bytes) override;
  bool PutValue(uint16_t position, const Value& value) override;
  bool Recall() override;

  bool Close() override;
  bool Create(const OpenInfo& info) override;
  bool Open(const OpenInfo& info) override;
  bool Pack() override;
  bool Zap() override;

  bool ReadDBHeader() override;
  bool WriteDBHeader() override;

  // The open table file. Records appended in exclusive use reach it when the
  // pointer moves or the table is flushed: call GoTo or Flush before reading
  // records from it directly.
  io::File& tableFile() { return file_; }

 protected:
  // Memo hooks, filled by the memo layer.
  // Open and create the memo file beside the table; false after the error
  // was reported, with `retry` set when the user asked to try again.
  virtual bool openMemoFile(const OpenInfo& info, bool& retry);
  virtual bool createMemoFile(const OpenInfo& info);
  virtual bool getMemoValue(const Field& field, Value& out);
  virtual bool putMemoValue(const Field& field, const Value& value);
  // Memo kind of a new table with memo fields (none: the plain DBF driver).
  virtual MemoKind defaultMemoKind() const { return MemoKind::None; }

  // Reads the current record into the buffer when it is not valid yet.
  bool readCurrentRecord();
  bool writeCurrentRecord();
  // Writes the batch of records still held in memory.
  bool flushWriteBatch();
  // How many records a walk may name ahead of need (0: naming them would
  // save nothing here), and reading the named ones in one batch. Records
  // the write batch holds are left out: the file has older bytes.
  size_t recordsWorthPrefetching() const;
  void prefetchRecords(const uint32_t* recNos, size_t count);
  bool recordCached(uint32_t recNo) const { return cache_.holds(recNo) || writeBatch_.holdsWhole(recNo); }
  void fillBlankRecord(bool forAppend);
  // Sets the record count from the file size: (size - header length) /
  // record length.
  bool recountRecords();
  // A table written once, front to back, and read again later (if at all)
  // from its start: the records appended from now on go to disk as the
  // table grows (so a commit waits for the last stretch only), and past its
  // first GiB leave the page cache once there
  // (io::DropBehind), so a table of many gigabytes neither fills the cache
  // with dirty pages nor waits for fresh ones. Exclusive, writable tables
  // only; a hint that changes no byte.
  void writeBehind();
  // The memo file name beside the table for the current memo kind.
  std::string memoFileName() const;
  // Stands on every record in turn, reading them straight from the table
  // file in 64 KiB pieces rather than through the cache (held-back writes
  // reach the file first), and calls `visit` on each; ends on the phantom
  // record. False after a read error was raised or when `visit` said false.
  bool scanFileRecords(const std::function<bool()>& visit);
  // The same pass without standing on each record: visit(records, count,
  // first) gets `count` stored records back to back, the first of them
  // record number `first`, valid during the call.
  bool scanFileBlocks(const std::function<bool(const uint8_t*, uint32_t, uint32_t)>& visit);
  friend class Table;  // its record-order pass is this scan

  // What the memo layer reads and sets: its file, its block size and the
  // stored bytes of the current record.
  io::File& memoFile() { return memoFile_; }
  uint32_t memoBlockSize() const { return features_.memoBlockSize; }
  void setMemoBlockSize(uint32_t size) { features_.memoBlockSize = size; }
  const uint8_t* recordBytes() const { return record_.data(); }

 private:
  io::File file_;
  io::File memoFile_;
  TableHeader header_;
  DbfFeatures features_;
  bool headerDirty_ = false;
  bool fileDirty_ = false;  // written since the last commit
  // The record buffer: recordLength() bytes, the stored form of the current
  // record once the position says bufferValid (the phantom record holds a
  // blank record).
  std::vector<uint8_t> record_;
  RecordCache cache_;

  enum class Attempt { Done, Retry, Failed };
  Attempt openAttempt(const OpenInfo& info);
  Attempt readStructure();
  Attempt createAttempt(const OpenInfo& info);
  bool stampAutomaticFields();
  bool writeDescriptorCounter(const Field& field, uint64_t value, bool rowVersion);
  void resetState();
  // Releases the files and the state after a failed open or create.
  void abandon();
  bool lockRecord(uint32_t recNo);
  bool setDeletionFlag(bool deleted);
  // Common start of Pack and Zap: record written back, exclusive, writable.
  bool beginRewrite();
  void unlockAllRecords();

  // Descriptors as stored, parallel to fields_ (for '+' and '^' counters).
  std::vector<FieldDescriptor> descriptors_;
  std::set<uint32_t> lockedRecords_;  // shared use only

  // Exclusive use holds record writes back (see WriteBatch): they reach the
  // file when the batch is full, when a write cannot join the batch, when
  // the pointer moves off appended records, or before the header is written and
  // anything reads the file directly (Flush, Close, Pack, index creation).
  WriteBatch writeBatch_;
  // Appended batches, once writeBehind() asked for it; released before the
  // file closes (its worker may still be waiting on the descriptor).
  io::DropBehind writeBehind_;
  // Bytes [changedFrom_, changedTo_) of record_ are all that changed since
  // the file (or the batch) last had it; from >= to: not known, all of it.
  // Only a field assignment narrows the range; every other change widens it
  // to the whole record.
  uint16_t changedFrom_ = 0;
  uint16_t changedTo_ = 0;
  void markAllChanged() { changedFrom_ = changedTo_ = 0; }
  void markFieldChanged(const Field& field, bool firstChange);
  std::vector<uint32_t> prefetchList_;
};

}  // namespace rankfreq::table
