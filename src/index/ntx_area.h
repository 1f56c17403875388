// The "DBFNTX" driver: a DBF table with NTX index files.
//
// It takes over ordered movement while a controlling order exists (GoTop,
// GoBottom, SkipRaw, Seek walk the keys and move the record pointer with the
// table layer's GoTo), keeps every order up to date when a record is written
// (GoHot saves the old keys, GoCold moves entries whose key changed), manages
// the area's list of index files and creates orders. Skip, SkipFilter,
// filters and EOF/BOF stay the table layer's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "io/file_io.h"
#include "table/memo_area.h"

namespace rankfreq::index {

class NtxArea : public table::MemoArea {
 public:
  NtxArea();
  ~NtxArea() override;

  bool GoBottom() override;
  bool GoTop() override;
  bool Seek(bool softSeek, const runtime::Value& key, bool findLast) override;
  bool SkipRaw(int64_t count) override;

  bool Flush() override;
  bool GoCold() override;
  bool GoHot() override;

  bool Close() override;
  bool Open(const table::OpenInfo& info) override;
  bool Pack() override;
  bool Zap() override;

  bool OrderListAdd(const std::string& bagName) override;
  bool OrderListClear() override;
  bool OrderListDelete(const std::string& bagName) override;
  bool OrderListFocus(const runtime::Value& order, const std::string& bagName, std::string& previous) override;
  bool OrderListRebuild() override;
  bool OrderCreate(const table::OrderCreateInfo& info) override;
  bool OrderDestroy(const runtime::Value& order, const std::string& bagName) override;

  // The controlling order, or nullptr in record-number order.
  IndexOrder* controllingOrder() const { return controlling_; }
  const std::vector<std::unique_ptr<IndexFile>>& indexFiles() const { return files_; }

 private:
  // The key bytes of the current record for `order` (width bytes).
  bool currentKey(IndexOrder& order, std::vector<uint8_t>& out);
  // Whether the current record passes the order's FOR condition.
  bool forCondition(IndexOrder& order, bool& out);
  bool resynchronise(IndexOrder& order, bool& found);
  bool maintainOrders(bool appendedRecord);
  // Opens (or creates) an index file, repeating while the handler answers
  // retry; not open when the user gave up.
  io::File openIndexFile(const std::string& path, bool create);
  void closeIndexFile(size_t position);
  void closeAllIndexFiles();
  // A new order's key (block, text, type and width from one evaluation on
  // the phantom record); nullptr after the error was raised.
  std::unique_ptr<IndexOrder> newOrder(const table::OrderCreateInfo& info);
  // A new, empty, write-locked index file at `path`, appended to the list in
  // place of one open under that name; nullptr when it could not be created.
  IndexFile* createIndexFile(const std::string& path);
  // Where `file` stands in the list (the list's size when it is not there).
  size_t positionOf(const IndexFile& file) const;
  // Closes `file` if the list still holds it.
  void dropIndexFile(const IndexFile& file);
  // Closes every index file but `file`, which stays the only one.
  void keepOnlyIndexFile(const IndexFile& file);
  // Builds the tree of `order` (already in `file`) from the table's records.
  bool buildOrder(IndexFile& file, IndexOrder& order);
  bool collectKeys(IndexOrder& order, class KeySorter& sorter);
  bool compileKey(IndexOrder& order);
  bool skipOrdered(IndexOrder& order, int64_t count);
  // Reads the records of the entries after the current one along with it.
  void prefetchAhead(class OrderTree& tree, IndexOrder& order);
  // GoTop (top) or GoBottom in the controlling order.
  bool goEdge(bool top);
  bool endFailedMove();

  std::vector<std::unique_ptr<IndexFile>> files_;
  IndexOrder* controlling_ = nullptr;
  std::vector<uint32_t> ahead_;  // record numbers named by prefetchAhead
};

// Registers the "DBFNTX" driver (parent "DBFFPT"); the start-up calls it
// after the table drivers are registered.
void registerNtxDriver();

}  // namespace rankfreq::index
