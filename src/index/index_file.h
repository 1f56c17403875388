// In-memory forms of an open NTX file (IndexFile) and of one order in it
// (IndexOrder), with the file's page cache and lock counters.
//
// Page cache: buffers hold one page each with its reference, a changed flag
// and a pin count. A pinned or changed buffer is never reused; clean unpinned
// buffers are reused oldest-released first. There are 1024 buffers at first
// (a path from the root, a read-ahead window and the pages a look ahead of
// a walk passes: naming the records of 512 entries ahead crosses about 170
// leaves of wide keys) and 4 more whenever all are pinned or changed. A miss
// near the last read from disk reads the whole aligned window of 128 pages
// around it: a tree built bottom-up puts each parent just after its
// children, so a walk in key order meets its pages almost in file order,
// window by window.
// Read-ahead pages are checked when first pinned, and never replace a cached
// copy (which may be newer than the file). While the walk uses one window,
// the kernel reads the next one (io::BatchIo, no thread of ours); a
// window under way is awaited before anything else touches the file (any
// write, and every use of file()), and one read before this file was last
// written is dropped unused, so what it serves is always the file's current
// content. Changed pages stay in memory
// until the last write lock is released, which writes them and then the
// header in one pass: an index file is written when the operation that
// changed it ends, never at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/key_codec.h"
#include "index/ntx_format.h"
#include "index/page_map.h"
#include "io/batch_io.h"
#include "io/drop_behind.h"
#include "io/file_io.h"
#include "runtime/block.h"

namespace rankfreq::index {

class IndexFile;

struct CachedPage {
  uint32_t ref = 0;  // reference as stored in the file; 0 = buffer unused
  bool changed = false;
  bool checked = false;  // found well formed for its order (or made here)
  int pins = 0;
  // Neighbours in the file's list of reusable buffers (see IndexFile).
  CachedPage* older = nullptr;
  CachedPage* newer = nullptr;
  bool listed = false;
  uint8_t data[kPageSize];
};

struct IndexOrder {
  IndexFile* file = nullptr;
  std::string name;  // upper case, at most 10 characters
  bool nameGiven = false;
  std::string keyText;
  std::string conditionText;
  runtime::Block keyBlock;
  runtime::Block conditionBlock;
  uint16_t fieldIndex = 0;  // 1-based field whose value is the key, else 0
  KeyFormat format;
  PageGeometry geometry;
  uint16_t kindFlags = kind::kValid1 | kind::kValid2;
  bool ascending = true;
  bool unique = false;
  bool custom = false;
  bool partial = false;
  bool recordOrdering = false;
  bool changesOnly = false;
  uint32_t headerPage = 0;  // reference of its header page (0 in a single-order file)
  uint32_t rootPage = 0;
  bool headerChanged = false;

  // Navigation state.
  struct Level {
    uint32_t page;
    int slot;
  };
  std::vector<Level> stack;
  uint32_t currentPage = 0;
  uint32_t currentRecord = 0;  // 0: no current entry
  std::vector<uint8_t> currentKey;
  bool orderEof = false;
  bool orderBof = false;
  std::vector<uint8_t> savedKey;
  bool inOrder = false;
  // Guard of a walk over a damaged file: each step must keep the key order,
  // and a run of equal keys cannot be longer than the file holds entries.
  std::vector<uint8_t> stepFromKey;
  uint64_t equalRun = 0;
  // Most equal keys the file could hold, from its size when last looked at; the
  // size is read again only when a run outgrows it, not on every step.
  uint64_t equalRunBound = 0;

  int keyWidth() const { return format.width; }
  // Byte comparison in the order's direction over `length` bytes.
  int compare(const uint8_t* a, const uint8_t* b, int length) const;
  void clearPosition() {
    stack.clear();
    currentRecord = 0;
    currentPage = 0;
  }
};

class IndexFile {
 public:
  IndexFile(std::string fileName, io::File file);
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  const std::string& fileName() const { return fileName_; }
  // The file, once no read of it is under way.
  io::File& file() {
    dropReadAhead();
    return file_;
  }

  // ---- references ------------------------------------------------------
  uint64_t offsetOf(uint32_t ref) const { return largeFile ? uint64_t(ref) * kPageSize : ref; }
  uint32_t refOf(uint64_t offset) const { return largeFile ? uint32_t(offset / kPageSize) : uint32_t(offset); }

  // ---- header ----------------------------------------------------------
  // Reads and checks page 0 (and the order headers of a multi-order file);
  // raises "Read error"/"Corruption detected" and returns false on failure.
  bool readHeader();
  // The first page after the header, for a freshly created file.
  void reset();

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
  void unpin(CachedPage* page);
  void markChanged(CachedPage* page) {
    page->changed = true;
    unlist(page);
    changed = true;
  }
  // A new page for `order`: the head of the free list, else the end of the
  // file. Laid out fresh, pinned and changed. nullptr when the file cannot
  // grow (raised).
  CachedPage* allocatePage(const IndexOrder& order);
  // Puts a page at the head of the free list.
  void freePage(CachedPage* page, const IndexOrder& order);
  void dropCache();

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

  // ---- fields ----------------------------------------------------------
  std::string temporaryName;
  uint32_t updateCount = 0;
  uint32_t freeHead = 0;
  uint64_t nextPage = 0;  // 0: take it from the file size
  bool deleteOnClose = false;
  bool readOnly = false;
  bool shared = false;
  bool largeFile = false;
  bool changed = false;
  bool fullHeader = false;
  bool multiOrder = false;
  bool uncommitted = false;  // written since the last commit
  int writeLocks = 0;
  int readLocks = 0;
  std::vector<std::unique_ptr<IndexOrder>> orders;

 private:
  // A buffer to reuse, taken off the list: unused, else the oldest released;
  // grows when none is.
  CachedPage* freeBuffer();
  // The list of reusable buffers: exactly those neither pinned nor changed,
  // unused ones first, then the others oldest released first.
  void unlist(CachedPage* page);
  void listAsNewest(CachedPage* page);
  void listAsOldest(CachedPage* page);
  // Reads the page at `offset` into `page`, and when the read continues the
  // previous one, the pages after it into free buffers; false on a short read.
  bool readFromDisk(CachedPage* page, uint64_t offset);
  // Has the kernel read the window at `offset` into nextWindow_.
  void startReadAhead(uint64_t offset);
  // Waits for the window under way and forgets it.
  void dropReadAhead();
  bool placeFileLock(bool exclusive);
  void removeFileLock();
  void refreshHeader();
  bool writeChanges();
  bool writeHeader();

  std::string fileName_;
  io::File file_;
  std::vector<std::unique_ptr<CachedPage>> buffers_;
  PageMap byRef_;
  CachedPage* oldest_ = nullptr;
  CachedPage* newest_ = nullptr;
  bool quiet_ = false;
  uint64_t lastReadEnd_ = 0;           // file offset just past the last disk read of pages
  std::vector<uint8_t> readAhead_;     // staging of a read-ahead window
  std::vector<int> aheadSlots_;        // its pages to cache (scratch)
  std::vector<CachedPage*> reusable_;  // buffers they may take (scratch)
  std::vector<uint8_t> nextWindow_;    // the window after the last one read
  io::BatchIo::Request nextRead_;   // its read, under way while nextUnderWay_
  bool nextUnderWay_ = false;
  io::DropBehind dropBehind_;  // of the windows read in a row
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
  uint32_t ref() const { return page_->ref; }

 private:
  IndexFile* file_ = nullptr;
  CachedPage* page_ = nullptr;
};

}  // namespace rankfreq::index
