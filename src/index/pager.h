// The page cache of one index file: page buffers, the map from a page's
// reference to its buffer, window reads and drop-behind. It reads and
// writes whole pages by reference and knows nothing of what they hold: the
// index file on top of it (index_file.h) checks pages, keeps the header and
// the locks, and says when changed pages go out.
//
// Buffers hold one page each with its reference, a changed flag and a pin
// count. A pinned or changed buffer is never reused; clean unpinned buffers
// are reused oldest-released first. There are 1024 buffers at first (a path
// from the root, a read-ahead window and the pages a look ahead of a walk
// passes: naming the records of 512 entries ahead crosses about 170 leaves
// of wide keys) and 4 more whenever all are pinned or changed. A miss near
// the last read from disk reads the whole aligned window of 128 pages
// around it: a tree built bottom-up puts each parent just after its
// children, so a walk in key order meets its pages almost in file order,
// window by window.
// Read-ahead pages never replace a cached copy (which may be newer than the
// file). While the walk uses one window, the kernel reads the next one
// (io::BatchIo, no thread of ours); one it has not finished when the walk
// gets there is read by the walk itself (the kernel's thread may be busy
// with the walk's record reads). A window under way is awaited before
// anything else touches the file (any write, and every use of file()), and
// one read before this file was last written is dropped unused, so what it
// serves is always the file's current content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/ntx_format.h"
#include "index/page_map.h"
#include "io/batch_io.h"
#include "io/drop_behind.h"
#include "io/file_io.h"

namespace rankfreq::index {

// One page buffer. Its bytes are the pinner's to read and change (a change
// is announced through Pager::markChanged); which page it holds, whether it
// is changed or pinned and its place among the reusable buffers only the
// pager moves. Invariants: a buffer that holds no page (ref 0) is neither
// changed nor findable; a changed buffer holds a page.
class CachedPage {
 public:
  // The page's reference as stored in the file; 0: the buffer holds none.
  uint32_t ref() const { return ref_; }
  bool changed() const { return changed_; }
  bool pinned() const { return pins_ > 0; }
  // Found well formed for its order (or laid out here), so it is not
  // checked again while cached.
  bool checked() const { return checked_; }
  void markChecked() { checked_ = true; }

  uint8_t* bytes() { return data_; }
  const uint8_t* bytes() const { return data_; }

 private:
  friend class Pager;

  // Holds the clean copy of the page at `ref`.
  void hold(uint32_t ref, bool checked) {
    ref_ = ref;
    changed_ = false;
    checked_ = checked;
  }
  // Holds no page any more.
  void empty() {
    ref_ = 0;
    changed_ = false;
  }

  uint32_t ref_ = 0;
  bool changed_ = false;
  bool checked_ = false;
  int pins_ = 0;
  // Neighbours in the pager's list of reusable buffers.
  CachedPage* older_ = nullptr;
  CachedPage* newer_ = nullptr;
  bool listed_ = false;
  uint8_t data_[kPageSize];
};

class Pager {
 public:
  // `fileName` names the file in the errors raised about it.
  Pager(std::string fileName, io::File file);
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  const std::string& fileName() const { return fileName_; }
  // The file, once no read of it is under way.
  io::File& file() {
    dropReadAhead();
    return file_;
  }
  // The file with a window read possibly still under way: for reading bytes
  // no window holds (the header), for locks and for commits.
  io::File& fileAsIs() { return file_; }

  // References are byte offsets, or page numbers in a large file.
  bool largeFile() const { return largeFile_; }
  void setLargeFile(bool large) { largeFile_ = large; }
  uint64_t offsetOf(uint32_t ref) const { return largeFile_ ? uint64_t(ref) * kPageSize : ref; }
  uint32_t refOf(uint64_t offset) const { return largeFile_ ? uint32_t(offset / kPageSize) : uint32_t(offset); }
  // In shared use another program may write the file between two reads: no
  // window is read ahead.
  void setShared(bool shared) { shared_ = shared; }

  // The cached page with reference `ref`, or nullptr; not pinned.
  CachedPage* find(uint32_t ref) const { return byRef_.find(ref); }
  void pin(CachedPage* page) {
    if (page->pins_++ == 0) unlist(page);
  }
  void unpin(CachedPage* page);
  // Reads the page at `ref` from disk into a buffer of its own, pinned but
  // not yet findable; nullptr after a short read (io::lastFileError() says
  // why). The caller then admits or discards it.
  CachedPage* load(uint32_t ref);
  // Makes a loaded page findable as clean.
  void admit(CachedPage* page, uint32_t ref, bool checked) {
    page->hold(ref, checked);
    byRef_.put(ref, page);
  }
  // Gives a loaded page's buffer back unused.
  void discard(CachedPage* page);
  // A buffer for the new page at `ref`, findable, pinned and checked; its
  // bytes are the caller's to lay out.
  CachedPage* create(uint32_t ref);
  // A changed page stays until written and is never reused before.
  void markChanged(CachedPage* page) {
    page->changed_ = true;
    unlist(page);
  }
  // Writes every changed page in file order (raising "Write error" for each
  // that fails) and makes them clean; false when any failed.
  bool writeChanged();
  // Forgets every page; none may be pinned.
  void dropAll();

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
  // Whether the window read ahead is the one at `window` and complete; it is
  // then no longer under way, its bytes in nextWindow_.
  bool takeReadAhead(int64_t window);
  // Has the kernel read the window at `offset` into nextWindow_, unless a
  // read into it is still under way.
  void startReadAhead(uint64_t offset);
  // Waits for the window under way and forgets it.
  void dropReadAhead();

  std::string fileName_;
  io::File file_;
  bool largeFile_ = false;
  bool shared_ = false;
  std::vector<std::unique_ptr<CachedPage>> buffers_;
  PageMap byRef_;
  CachedPage* oldest_ = nullptr;
  CachedPage* newest_ = nullptr;
  uint64_t lastReadEnd_ = 0;           // file offset just past the last disk read of pages
  std::vector<uint8_t> readAhead_;     // staging of a read-ahead window
  std::vector<int> aheadSlots_;        // its pages to cache (scratch)
  std::vector<CachedPage*> reusable_;  // buffers they may take (scratch)
  std::vector<uint8_t> nextWindow_;    // the window after the last one read
  io::BatchIo::Request nextRead_;      // its read, under way while nextUnderWay_
  bool nextUnderWay_ = false;
  io::DropBehind dropBehind_;  // of the windows read in a row
};

}  // namespace rankfreq::index
