// In-memory forms of an open NTX file (IndexFile) and of one order in it
// (IndexOrder).
//
// The index file keeps the header, the locks and the tree's view of its
// pages on top of its pager (pager.h), which caches pages without knowing
// what they hold. Pages are checked for the order that reads them when first
// pinned (a read-ahead page included). Changed pages stay in memory until
// the last write lock is released, which writes them and then the header in
// one pass: an index file is written when the operation that changed it
// ends, never at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/key_codec.h"
#include "index/ntx_format.h"
#include "index/pager.h"
#include "io/file_io.h"
#include "runtime/block.h"

namespace rankfreq::index {

class IndexFile;

// One order of an index file: what it is (read from its header, or set while
// it is created), the root of its tree, a walk's position in it and the
// entry the current record had before a change. Only the tree (OrderTree)
// moves the position; everything else changes through the calls below.
class IndexOrder {
 public:
  // A step of the position's path: a page and a slot in it.
  struct Level {
    uint32_t page;
    int slot;
  };

  explicit IndexOrder(IndexFile* file = nullptr) : file_(file) {}

  // ---- what it is --------------------------------------------------------
  IndexFile* file() const { return file_; }
  void setFile(IndexFile* file) { file_ = file; }
  // Upper case, at most 10 characters; given, or else taken from the file name.
  const std::string& name() const { return name_; }
  bool nameGiven() const { return nameGiven_; }
  void setName(std::string name, bool given) {
    name_ = std::move(name);
    nameGiven_ = given;
  }
  const std::string& keyText() const { return keyText_; }
  void setKeyText(std::string text) { keyText_ = std::move(text); }
  const std::string& conditionText() const { return conditionText_; }
  const runtime::Block& keyBlock() const { return keyBlock_; }
  void setKeyBlock(runtime::Block block) { keyBlock_ = std::move(block); }
  void setKeyBlockText(std::string text) { keyBlock_.text = std::move(text); }
  const runtime::Block& conditionBlock() const { return conditionBlock_; }
  // 1-based field whose value is the key, else 0.
  uint16_t fieldIndex() const { return fieldIndex_; }
  void setFieldIndex(uint16_t field) { fieldIndex_ = field; }
  const KeyFormat& format() const { return format_; }
  void setFormat(const KeyFormat& format) { format_ = format; }
  void setKeyType(KeyType type) { format_.type = type; }
  int keyWidth() const { return format_.width; }
  const PageGeometry& geometry() const { return geometry_; }
  void setGeometry(const PageGeometry& geometry) { geometry_ = geometry; }
  uint16_t kindFlags() const { return kindFlags_; }
  void setKindFlags(uint16_t flags) { kindFlags_ = flags; }
  bool ascending() const { return ascending_; }
  bool unique() const { return unique_; }
  void setUnique(bool unique) { unique_ = unique; }
  bool custom() const { return custom_; }
  bool partial() const { return partial_; }
  bool recordOrdering() const { return recordOrdering_; }
  void setRecordOrdering(bool recordOrdering) { recordOrdering_ = recordOrdering; }
  bool changesOnly() const { return changesOnly_; }
  // Byte comparison in the order's direction over `length` bytes.
  int compare(const uint8_t* a, const uint8_t* b, int length) const;

  // ---- its header --------------------------------------------------------
  // Reference of its header page (0 in a single-order file).
  uint32_t headerPage() const { return headerPage_; }
  void setHeaderPage(uint32_t ref) { headerPage_ = ref; }
  // Takes what the header says; `updateCount` and `freePage` are the file's.
  void applyHeader(const NtxHeader& header);
  NtxHeader header(uint16_t updateCount, uint32_t freePage) const;
  // Whether the header must be written with the next change of the file.
  bool headerChanged() const { return headerChanged_; }
  void markHeaderChanged() { headerChanged_ = true; }
  void headerWritten() { headerChanged_ = false; }
  // Root and flags as another program left them in the header.
  void refreshFromHeader(uint32_t rootPage, uint16_t kindFlags) {
    rootPage_ = rootPage;
    kindFlags_ = kindFlags;
  }

  // ---- its tree ----------------------------------------------------------
  uint32_t rootPage() const { return rootPage_; }
  // A new root, written with the header.
  void moveRoot(uint32_t ref) {
    rootPage_ = ref;
    headerChanged_ = true;
  }

  // ---- a walk's position (moved by OrderTree) ----------------------------
  // 0: no current entry.
  uint32_t currentRecord() const { return currentRecord_; }
  const std::vector<uint8_t>& currentKey() const { return currentKey_; }
  bool orderEof() const { return orderEof_; }
  bool orderBof() const { return orderBof_; }
  // Whether a path from the root leads to the current entry.
  bool hasPath() const { return !stack_.empty(); }
  void clearPosition() {
    stack_.clear();
    currentRecord_ = 0;
    currentPage_ = 0;
  }
  // Off both ends (nothing to stand on), or back between them.
  void setOffBothEnds(bool off) { orderEof_ = orderBof_ = off; }

  // ---- the entry before a change (kept by the driver) --------------------
  // The current record's key and whether it passed the condition, as they
  // were when a change of the record began.
  const std::vector<uint8_t>& savedKey() const { return savedKey_; }
  bool inOrder() const { return inOrder_; }
  void saveKey(const std::vector<uint8_t>& key) { savedKey_ = key; }
  void saveKey(std::vector<uint8_t>&& key) { savedKey_ = std::move(key); }
  // The saved key's buffer, to be filled and saved again without allocating.
  std::vector<uint8_t> takeSavedKey() { return std::move(savedKey_); }
  void saveInOrder(bool inOrder) { inOrder_ = inOrder; }

 private:
  friend class OrderTree;

  IndexFile* file_ = nullptr;
  std::string name_;
  bool nameGiven_ = false;
  std::string keyText_;
  std::string conditionText_;
  runtime::Block keyBlock_;
  runtime::Block conditionBlock_;
  uint16_t fieldIndex_ = 0;
  KeyFormat format_;
  PageGeometry geometry_;
  uint16_t kindFlags_ = kind::kValid1 | kind::kValid2;
  bool ascending_ = true;
  bool unique_ = false;
  bool custom_ = false;
  bool partial_ = false;
  bool recordOrdering_ = false;
  bool changesOnly_ = false;
  uint32_t headerPage_ = 0;
  uint32_t rootPage_ = 0;
  bool headerChanged_ = false;

  std::vector<Level> stack_;
  uint32_t currentPage_ = 0;
  uint32_t currentRecord_ = 0;
  std::vector<uint8_t> currentKey_;
  bool orderEof_ = false;
  bool orderBof_ = false;
  std::vector<uint8_t> savedKey_;
  bool inOrder_ = false;
  // Guard of a walk over a damaged file: each step must keep the key order,
  // and a run of equal keys cannot be longer than the file holds entries.
  std::vector<uint8_t> stepFromKey_;
  uint64_t equalRun_ = 0;
  // Most equal keys the file could hold, from its size when last looked at; the
  // size is read again only when a run outgrows it, not on every step.
  uint64_t equalRunBound_ = 0;
};

class IndexFile {
 public:
  IndexFile(std::string fileName, io::File file);
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  const std::string& fileName() const { return pager_.fileName(); }
  // The file, once no read of it is under way.
  io::File& file() { return pager_.file(); }

  // ---- how it is used ----------------------------------------------------
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool shared() const { return shared_; }
  void setShared(bool shared) {
    shared_ = shared;
    pager_.setShared(shared);
  }

  // ---- references ------------------------------------------------------
  bool largeFile() const { return pager_.largeFile(); }
  // A file about to be built that will pass what byte offsets address.
  void setLargeFile(bool large) { pager_.setLargeFile(large); }
  uint64_t offsetOf(uint32_t ref) const { return pager_.offsetOf(ref); }
  uint32_t refOf(uint64_t offset) const { return pager_.refOf(offset); }

  // ---- header ----------------------------------------------------------
  // Reads and checks page 0 (and the order headers of a multi-order file);
  // raises "Read error"/"Corruption detected" and returns false on failure.
  bool readHeader();
  // The first page after the header, for a freshly created file.
  void reset();
  bool multiOrder() const { return multiOrder_; }
  // The file's orders, in header order.
  const std::vector<std::unique_ptr<IndexOrder>>& orders() const { return orders_; }
  // Appends an order (built, or being built, in this file).
  IndexOrder& addOrder(std::unique_ptr<IndexOrder> order);
  // A tree was written below `end` by other means than pages (a build): the
  // next new page goes there, and the header is written at the next release
  // of the last write lock.
  void treeWrittenUpTo(uint64_t end) {
    nextPage_ = end;
    changed_ = true;
  }
  // A file emptied down to its header: new pages start after it.
  void emptiedToHeader() { nextPage_ = kPageSize; }

  // ---- pages -----------------------------------------------------------
  // The page, read through the cache and pinned; nullptr after a read error
  // (raised). With a geometry, a page read from disk must be well formed for
  // it and its reference page-aligned, else "Corruption detected" is raised.
  CachedPage* pin(uint32_t ref, const PageGeometry* geometry = nullptr);
  // Raises "Corruption detected" for this file (not while quiet).
  void raiseCorruption();
  // Quiet: a page that cannot be read or checked makes pin() return nullptr
  // without raising anything; for looking ahead of a walk, which reports
  // such a page itself when it gets there.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  void unpin(CachedPage* page) { pager_.unpin(page); }
  void markChanged(CachedPage* page) {
    pager_.markChanged(page);
    changed_ = true;
  }
  // A new page for `order`: the head of the free list, else the end of the
  // file. Laid out fresh, pinned and changed. nullptr when the file cannot
  // grow (raised).
  CachedPage* allocatePage(const IndexOrder& order);
  // Puts a page at the head of the free list.
  void freePage(CachedPage* page, const IndexOrder& order);
  void dropCache() { pager_.dropAll(); }

  // ---- locks -----------------------------------------------------------
  // In shared use the first lock also locks the file against other programs
  // (shared for reading, exclusive for writing) and re-reads the header: when
  // another program changed the file, the cached pages are dropped. false
  // when the lock could not be placed ("Lock failure" raised).
  bool readLock();
  void readUnlock();
  bool writeLock();
  // Releasing the last write lock writes changed pages and the header (and
  // in shared use commits the file and removes the file lock).
  bool writeUnlock();
  // Commits the file when it was written since the last commit.
  void commitWrites();

  // ---- test seams --------------------------------------------------------
  // Forgets the orders without touching the file, so that releasing the
  // last write lock writes pages and no header.
  void forgetOrdersForTesting() { orders_.clear(); }

 private:
  bool placeFileLock(bool exclusive);
  void removeFileLock();
  void refreshHeader();
  bool writeChanges();
  bool writeHeader();

  Pager pager_;
  uint32_t updateCount_ = 0;
  uint32_t freeHead_ = 0;
  uint64_t nextPage_ = 0;  // 0: take it from the file size
  bool readOnly_ = false;
  bool shared_ = false;
  bool changed_ = false;     // pages or header to write at the last write unlock
  bool fullHeader_ = false;  // the header goes out whole, not just its prefix
  bool multiOrder_ = false;
  bool uncommitted_ = false;  // written since the last commit
  bool quiet_ = false;
  int writeLocks_ = 0;
  int readLocks_ = 0;
  std::vector<std::unique_ptr<IndexOrder>> orders_;
};

// RAII pin of one page.
class PinnedPage {
 public:
  PinnedPage() = default;
  PinnedPage(IndexFile& file, CachedPage* page) : file_(&file), page_(page) {}
  ~PinnedPage() { reset(); }
  PinnedPage(PinnedPage&& o) noexcept : file_(o.file_), page_(o.page_) { o.page_ = nullptr; }
  PinnedPage& operator=(PinnedPage&& o) noexcept {
    if (this != &o) {
      reset();
      file_ = o.file_;
      page_ = o.page_;
      o.page_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (page_ != nullptr) file_->unpin(page_);
    page_ = nullptr;
  }
  explicit operator bool() const { return page_ != nullptr; }
  CachedPage* get() const { return page_; }
  uint32_t ref() const { return page_->ref(); }

 private:
  IndexFile* file_ = nullptr;
  CachedPage* page_ = nullptr;
};

}  // namespace rankfreq::index
