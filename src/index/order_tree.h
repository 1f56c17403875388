// Walking and changing the B-tree of one order.
//
// Navigation keeps the order's position stack: for each level from the root
// a page reference and a slot (in a branch page the slot whose child was
// entered, or the slot of the current key). Each move pins only the pages it
// touches and releases them at once. After a move the current key (page,
// record number, key bytes) is copied from the top of the stack.
//
// Maintenance adds entries into leaves after all equal keys (rotating into a
// sibling or splitting a full page, growing a new root) and deletes entries
// (replacing a branch entry by its predecessor, joining or rotating pages
// that fall below half a page, collapsing an empty root). Freed pages go to
// the file's free list. Changes mark pages changed; the caller holds the
// file's write lock, whose release writes them.
#pragma once

#include <cstdint>

#include "index/index_file.h"

namespace rankfreq::index {

class OrderTree {
 public:
  explicit OrderTree(IndexOrder& order) : order_(order), file_(*order.file()) {}

  // Movement; false only when a page could not be read (raised). Running
  // off an end sets order EOF/BOF and leaves no current entry.
  bool first();
  bool last();
  bool next();
  bool previous();
  // The record numbers of up to `max` entries after the current one, into
  // `out`; the position does not move. Stops early, raising nothing, at the
  // end or at a page that cannot be read or checked.
  size_t peekForward(uint32_t* out, size_t max);
  // next()/previous() without the order check.
  bool stepForward();
  bool stepBackward();

  // Positions on the first entry whose first `length` key bytes are not
  // below `key` (with `afterEqual`, the first entry above it). With a record
  // number, steps over equal keys to that record (no current entry when the
  // key changes first). Sets order EOF when nothing qualifies.
  bool find(const uint8_t* key, int length, uint32_t record, bool afterEqual);
  // Whether the current entry's first `length` bytes equal `key`.
  bool currentMatches(const uint8_t* key, int length) const;

  // Adds (key, record) after all equal keys; false on a failure (raised).
  bool insert(const uint8_t* key, uint32_t record);
  // Deletes (key, record); `found` tells whether it existed.
  bool remove(const uint8_t* key, uint32_t record, bool& found);

 private:
  // Descends from the root to a leaf along the slots where `key` belongs
  // (past equal keys with `afterEqual`), pushing every page and slot. A
  // non-zero `record` orders equal keys by record number.
  bool descendToLeaf(const uint8_t* key, int length, bool afterEqual, uint32_t record = 0);
  bool descendFirst(uint32_t ref);
  bool descendLast(uint32_t ref);
  bool setCurrentFromTop();
  bool insertAt(int level, int slot, const uint8_t* key, uint32_t record, uint32_t child);
  bool split(int level, int slot, const uint8_t* key, uint32_t record, uint32_t child);
  bool fixUnderflow(int level);
  // The page at `level` with its parent and the sibling it balances with
  // (the right one when there is one, else the left), all pinned.
  struct Family {
    PinnedPage parent, sibling;
    int separator = 0;  // parent slot between left and right
    bool pageIsLeft = true;
  };
  bool pinFamily(int level, Family& family);
  // After a step: the new current key must not come before the one the step
  // started from; "Corruption detected" (and false) when it does.
  bool checkStep(bool forward);
  // Ends a peek: errors are raised again; returns `found`.
  size_t finishPeek(size_t found);
  // Pins a page of this order, checking it when it comes from disk.
  CachedPage* pinPage(uint32_t ref);
  PageView view(CachedPage* page) const { return PageView(page->bytes(), order_.geometry()); }

  IndexOrder& order_;
  IndexFile& file_;
};

}  // namespace rankfreq::index
