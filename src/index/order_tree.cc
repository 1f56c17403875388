/*
 * Walks and changes a B-tree whose branch pages hold entries of their own: child i leads to the
 * keys before entry i, and the child after the last entry to the keys above it. Searches and steps
 * record their path in the order's stack and then copy the entry at its top as the current one.
 * Inserting and deleting use that path to climb back from the leaf, moving entries between
 * siblings, splitting or joining pages, and replacing the root when the height changes. Since this
 * makes the path stale, both clear the position when they finish.
 */
#include "index/order_tree.h"

#include <cstring>
#include <vector>

#include "index/tree_ops.h"

namespace rankfreq::index {

namespace {

// Copy of one entry, taken before the page it came from changes.
struct EntryCopy {
  uint32_t record = 0;
  // Reference to the subtree before this entry, 0 in a leaf.
  uint32_t child = 0;
  std::vector<uint8_t> key;
};

}  // namespace

CachedPage* OrderTree::pinPage(uint32_t ref) {
  // A path longer than any tree can be means the child references loop.
  if (order_.stack_.size() > size_t(kMaxLevels)) {
    file_.raiseCorruption();
    return nullptr;
  }
  return file_.pin(ref, &order_.geometry());
}

// ---- navigation ------------------------------------------------------------

bool OrderTree::setCurrentFromTop() {
  // Record 0 is the mark for no current entry, which the other methods test for.
  if (order_.stack_.empty()) {
    order_.currentRecord_ = 0;
    return true;
  }
  const IndexOrder::Level& top = order_.stack_.back();
  PinnedPage page(file_, pinPage(top.page));
  if (!page) return false;
  PageView v = view(page.get());
  order_.currentPage_ = top.page;
  order_.currentRecord_ = v.record(top.slot);
  // The key is copied because the page is released on return, and the next step compares against
  // these bytes.
  order_.currentKey_.assign(v.key(top.slot), v.key(top.slot) + order_.keyWidth());
  return true;
}

// Follows the leftmost children from ref and pushes slot 0 on each level, on top of whatever path
// the caller left on the stack. A leaf is recognized by its child 0 being zero.
bool OrderTree::descendFirst(uint32_t ref) {
  for (;;) {
    PinnedPage page(file_, pinPage(ref));
    if (!page) return false;
    PageView v = view(page.get());
    if (v.count() == 0) {
      // Only an empty root leaf has no keys: the order is empty.
      order_.clearPosition();
      return true;
    }
    order_.stack_.push_back({ref, 0});
    uint32_t child = v.child(0);
    if (child == 0) break;
    ref = child;
  }
  return setCurrentFromTop();
}

bool OrderTree::descendLast(uint32_t ref) {
  for (;;) {
    PinnedPage page(file_, pinPage(ref));
    if (!page) return false;
    PageView v = view(page.get());
    int n = v.count();
    uint32_t child = v.child(n);
    if (child != 0) {
      // A branch gets slot n, one past its last key, because the child entered is the one after
      // all keys. With 5 keys a branch is pushed with slot 5, but a leaf with slot 4, its last
      // key.
      order_.stack_.push_back({ref, n});
      ref = child;
      continue;
    }
    if (n == 0) {
      order_.clearPosition();
      return true;
    }
    order_.stack_.push_back({ref, n - 1});
    break;
  }
  return setCurrentFromTop();
}

bool OrderTree::first() {
  order_.equalRun_ = 0;
  order_.clearPosition();
  order_.orderEof_ = order_.orderBof_ = false;
  if (!descendFirst(order_.rootPage())) return false;
  // In an empty order both ends are reached at once, so both flags are set.
  if (order_.currentRecord_ == 0) order_.orderEof_ = order_.orderBof_ = true;
  return true;
}

bool OrderTree::last() {
  order_.equalRun_ = 0;
  order_.clearPosition();
  order_.orderEof_ = order_.orderBof_ = false;
  if (!descendLast(order_.rootPage())) return false;
  if (order_.currentRecord_ == 0) order_.orderEof_ = order_.orderBof_ = true;
  return true;
}

// The entry after a branch key is the first one in the subtree to its right; after a leaf key it
// is the next slot. When the leaf is used up, it is the key of the nearest ancestor that still has
// one.
bool OrderTree::stepForward() {
  auto& stack = order_.stack_;
  if (stack.empty()) {
    order_.orderEof_ = true;
    order_.currentRecord_ = 0;
    return true;
  }
  uint32_t descendInto = 0;
  {
    PinnedPage page(file_, pinPage(stack.back().page));
    if (!page) return false;
    PageView v = view(page.get());
    int i = stack.back().slot;
    int n = v.count();
    if (i < n && v.child(i + 1) != 0) {
      stack.back().slot = i + 1;
      descendInto = v.child(i + 1);
    } else if (i + 1 < n) {
      stack.back().slot = i + 1;
    } else {
      stack.pop_back();
      // An ancestor's slot is the child that was entered, and the key following that child has the
      // same number: coming up from child 1, key 1 is next. A slot equal to the count means the
      // last child was entered, so that page is finished too.
      while (!stack.empty()) {
        PinnedPage up(file_, pinPage(stack.back().page));
        if (!up) return false;
        if (stack.back().slot < view(up.get()).count()) break;
        stack.pop_back();
      }
      if (stack.empty()) {
        order_.orderEof_ = true;
        order_.currentRecord_ = 0;
        return true;
      }
    }
  }
  if (descendInto != 0) return descendFirst(descendInto);
  return setCurrentFromTop();
}

// Mirrors stepForward: the entry before a branch key is the last one in the child with the same
// slot number, so the slot stays unchanged when that child is entered.
bool OrderTree::stepBackward() {
  auto& stack = order_.stack_;
  if (stack.empty()) {
    order_.orderBof_ = true;
    order_.currentRecord_ = 0;
    return true;
  }
  uint32_t descendInto = 0;
  {
    PinnedPage page(file_, pinPage(stack.back().page));
    if (!page) return false;
    PageView v = view(page.get());
    int i = stack.back().slot;
    if (v.child(i) != 0) {
      descendInto = v.child(i);
    } else if (i > 0) {
      stack.back().slot = i - 1;
    } else {
      stack.pop_back();
      while (!stack.empty() && stack.back().slot == 0) stack.pop_back();
      if (stack.empty()) {
        order_.orderBof_ = true;
        order_.currentRecord_ = 0;
        return true;
      }
      // Having come up from child i, the entry before it is key i - 1: from child 3 it is key 2.
      // Pages left through child 0 have no such key and were popped above.
      --stack.back().slot;
    }
  }
  if (descendInto != 0) return descendLast(descendInto);
  return setCurrentFromTop();
}

// A length below the key width compares a prefix only. Without a current entry the answer is
// false, whatever key bytes are left over.
bool OrderTree::currentMatches(const uint8_t* key, int length) const {
  return order_.currentRecord_ != 0 && int(order_.currentKey_.size()) >= length &&
         std::memcmp(order_.currentKey_.data(), key, size_t(length)) == 0;
}

// Appends to the stack, so callers clear the position first. It goes down to a leaf even when a
// branch key is equal, because further equal keys may lie in the subtree beside it.
bool OrderTree::descendToLeaf(const uint8_t* key, int length, bool afterEqual, uint32_t record) {
  uint32_t ref = order_.rootPage();
  for (;;) {
    PinnedPage page(file_, pinPage(ref));
    if (!page) return false;
    PageView v = view(page.get());
    int lo = 0, hi = v.count();
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = order_.compare(v.key(mid), key, length);
      if (c == 0 && record != 0) c = v.record(mid) < record ? -1 : (v.record(mid) > record ? 1 : 0);
      // Leaves lo at the first key not before the sought one, or with afterEqual at the first key
      // after it. For 20 in the keys 10, 20, 20, 30 that is slot 1, or slot 3 with afterEqual.
      if (afterEqual ? c <= 0 : c < 0) lo = mid + 1;
      else hi = mid;
    }
    order_.stack_.push_back({ref, lo});
    uint32_t child = v.child(lo);
    if (child == 0) return true;
    ref = child;
  }
}

bool OrderTree::find(const uint8_t* key, int length, uint32_t record, bool afterEqual) {
  auto& stack = order_.stack_;
  order_.equalRun_ = 0;
  order_.clearPosition();
  order_.orderEof_ = order_.orderBof_ = false;
  if (!descendToLeaf(key, length, afterEqual)) return false;
  // A leaf slot past its last key means the entry sought is the key of the
  // nearest ancestor whose entered slot still holds one.
  while (!stack.empty()) {
    PinnedPage page(file_, pinPage(stack.back().page));
    if (!page) return false;
    if (stack.back().slot < view(page.get()).count()) break;
    stack.pop_back();
  }
  if (stack.empty()) {
    order_.orderEof_ = true;
    order_.currentRecord_ = 0;
    return true;
  }
  if (!setCurrentFromTop()) return false;
  if (record != 0) {
    // The walk stops at the record, at the end of the order or at the first different key, and
    // that different entry then stays current. Callers must therefore check both record and key,
    // as insert and remove do.
    while (order_.currentRecord_ != 0 && order_.currentRecord_ != record) {
      if (!currentMatches(key, length)) break;
      if (!next()) return false;
    }
  }
  return true;
}

bool OrderTree::next() {
  // checkStep needs the key the step started from, and the step overwrites currentKey_. Without a
  // current entry there is nothing to compare, and the check is skipped.
  order_.stepFromKey_ = order_.currentKey_;
  bool had = order_.currentRecord_ != 0;
  return stepForward() && (!had || checkStep(true));
}

size_t OrderTree::peekForward(uint32_t* out, size_t max) {
  // The steps of next() on a copy of the position stack, taking only record
  // numbers: no key is copied or compared, and the order's own position is
  // never touched. Consecutive entries of one leaf are taken under one pin.
  // A hint only, so it stops quietly where next() would have raised.
  std::vector<IndexOrder::Level> stack = order_.stack_;
  // Errors stay quiet until finishPeek runs, so every way out from here has to go through it.
  file_.setQuiet(true);
  size_t n = 0;
  auto take = [&](uint32_t record) {
    if (record == 0) return false;  // next() leaves no current entry here either
    out[n++] = record;
    return true;
  };
  // The limit is tested before each record taken, here or in the inner loop, so out never receives
  // more than max numbers.
  while (n < max && !stack.empty()) {
    PinnedPage page(file_, file_.pin(stack.back().page, &order_.geometry()));
    if (!page) break;
    PageView v = view(page.get());
    const int count = v.count();
    // This refers into the stack's own storage and must not be used after a push or pop.
    int& slot = stack.back().slot;
    if (slot < count && v.child(slot + 1) != 0) {
      // The entry after a branch key is the first of the subtree to its right.
      ++slot;
      uint32_t ref = v.child(slot);
      page.reset();
      for (;;) {
        // pinPage can't be used here, as it measures the order's stack rather than this copy, so
        // the depth is limited separately. Clearing the copy is what ends the outer loop.
        if (stack.size() >= size_t(kMaxLevels)) {
          stack.clear();  // the child references loop
          break;
        }
        PinnedPage below(file_, file_.pin(ref, &order_.geometry()));
        if (!below || view(below.get()).count() == 0) {
          stack.clear();
          break;
        }
        const PageView b = view(below.get());
        stack.push_back({ref, 0});
        ref = b.child(0);
        if (ref == 0) {
          if (!take(b.record(0))) stack.clear();
          break;
        }
      }
      continue;
    }
    if (slot + 1 < count) {
      // Further along the same page, as long as no subtree lies between.
      do {
        ++slot;
        if (!take(v.record(slot))) return finishPeek(n);
      } while (n < max && slot + 1 < count && v.child(slot + 1) == 0);
      continue;
    }
    // The page is done: the next entry is the key of the nearest ancestor
    // whose entered slot still holds one.
    page.reset();
    stack.pop_back();
    while (!stack.empty()) {
      PinnedPage up(file_, file_.pin(stack.back().page, &order_.geometry()));
      if (!up) return finishPeek(n);
      PageView u = view(up.get());
      if (stack.back().slot < u.count()) {
        if (!take(u.record(stack.back().slot))) return finishPeek(n);
        break;
      }
      stack.pop_back();
    }
  }
  return finishPeek(n);
}

size_t OrderTree::finishPeek(size_t found) {
  file_.setQuiet(false);
  return found;
}

bool OrderTree::previous() {
  order_.stepFromKey_ = order_.currentKey_;
  bool had = order_.currentRecord_ != 0;
  return stepBackward() && (!had || checkStep(false));
}

// Moving forward the key may not get smaller, moving backward not larger. Equal keys are allowed
// but counted, because a loop among pages of equal keys would otherwise never show up as a wrong
// order.
bool OrderTree::checkStep(bool forward) {
  if (order_.currentRecord_ == 0) return true;
  int c = order_.compare(order_.currentKey_.data(), order_.stepFromKey_.data(), order_.keyWidth());
  if (!forward) c = -c;
  bool broken = c < 0;
  if (c > 0) {
    order_.equalRun_ = 0;
  } else if (!broken && ++order_.equalRun_ > uint64_t(order_.geometry().capacity)) {
    // Only a long run of equal keys needs the file size: no valid tree has
    // more equal keys than entries fit into its pages.
    if (order_.equalRun_ > order_.equalRunBound_) {
      int64_t size = file_.file().size();
      // The bound is pages times entries per page: a file of 10 pages with a capacity of 50 allows
      // 500 equal keys. It is kept and worked out again only when a run passes it, since the file
      // may have grown.
      order_.equalRunBound_ = uint64_t(size > 0 ? size : 0) / kPageSize * uint64_t(order_.geometry().capacity);
    }
    broken = order_.equalRun_ > order_.equalRunBound_;
  }
  if (!broken) return true;
  order_.clearPosition();
  file_.raiseCorruption();
  return false;
}

// ---- adding ------------------------------------------------------------------

bool OrderTree::insert(const uint8_t* key, uint32_t record) {
  int width = order_.keyWidth();
  if (order_.unique()) {
    if (!find(key, width, 0, false)) return false;
    // With a unique order a key already present counts as success, and nothing is added.
    if (currentMatches(key, width)) {
      order_.clearPosition();
      return true;
    }
  }
  if (order_.recordOrdering() && (order_.kindFlags() & kind::kMultiKey) == 0) {
    // A pair already present is not added again.
    if (!find(key, width, record, false)) return false;
    bool present = order_.currentRecord_ == record && currentMatches(key, width);
    order_.clearPosition();
    if (present) return true;
  }
  // Descend past all equal keys (with record-number ordering: past the
  // equal keys of lower records) to the leaf slot where the entry belongs.
  auto& stack = order_.stack_;
  // The searches above may have left a path on the stack, and the descent would add its own path
  // to it.
  order_.clearPosition();
  if (!descendToLeaf(key, width, true, order_.recordOrdering() ? record : 0)) return false;
  // The entry goes into a leaf, hence child 0. Rotations and splits can make the stack wrong, so
  // the position is cleared whether or not this succeeds.
  bool ok = insertAt(int(stack.size()) - 1, stack.back().slot, key, record, 0);
  order_.clearPosition();
  return ok;
}

// Needs a level above 0, as the root has no parent. In a parent with 3 keys, child 1 pairs with
// child 2 around key 1, while child 3, the last, pairs with child 2 around key 2.
bool OrderTree::pinFamily(int level, Family& family) {
  const IndexOrder::Level& up = order_.stack_[size_t(level - 1)];
  family.parent = PinnedPage(file_, pinPage(up.page));
  if (!family.parent) return false;
  PageView pv = view(family.parent.get());
  family.pageIsLeft = up.slot < pv.count();
  family.separator = family.pageIsLeft ? up.slot : up.slot - 1;
  family.sibling = PinnedPage(file_, pinPage(pv.child(family.pageIsLeft ? up.slot + 1 : up.slot - 1)));
  return bool(family.sibling);
}

bool OrderTree::insertAt(int level, int slot, const uint8_t* key, uint32_t record, uint32_t child) {
  auto& stack = order_.stack_;
  PinnedPage page(file_, pinPage(stack[size_t(level)].page));
  if (!page) return false;
  PageView v = view(page.get());
  int capacity = order_.geometry().capacity;
  if (v.count() < capacity) {
    v.insertSlot(slot);
    v.setRecordAndKey(slot, record, key);
    // The child given is the subtree before the new entry. The entry or end position moved up by
    // one keeps the old child, which is how a split page ends up right after its separator.
    v.setChild(slot, child);
    file_.markChanged(page.get());
    return true;
  }
  if (level > 0) {
    Family family;
    if (!pinFamily(level, family)) return false;
    PinnedPage& parent = family.parent;
    PinnedPage& sibling = family.sibling;
    PageView pv = view(parent.get());
    bool weAreLeft = family.pageIsLeft;
    int sep = family.separator;
    PageView sv = view(sibling.get());
    PageView& left = weAreLeft ? v : sv;
    PageView& right = weAreLeft ? sv : v;
    int leftBefore = left.count();
    // Rotating pays only if both pages then have room for one more. With capacity 10, a full page
    // and a sibling of 8 share out as 9 and 9; a sibling of 9 makes 19, over the limit of 18, and
    // the page is split.
    if (left.count() + right.count() <= 2 * capacity - 2) {
      balanceSiblings(pv, sep, left, right);
      file_.markChanged(parent.get());
      file_.markChanged(page.get());
      file_.markChanged(sibling.get());
      PageView* target;
      int position;
      if (weAreLeft) {
        // Of the old entries, number k became the separator and those after it went to the right
        // page. With k = 8, slot 8 is the end of the left page and slot 9 is slot 0 of the right
        // one.
        int k = left.count();
        if (slot <= k) {
          target = &left;
          position = slot;
        } else {
          target = &right;
          position = slot - k - 1;
        }
      } else {
        // The left page received the old separator and all but the last of the moved entries; that
        // last one is the new separator. If it grew from 6 to 8, slot 1 becomes 6 + 1 + 1 = 8, its
        // end, and slot 2 becomes slot 0 on the right.
        int moved = left.count() - leftBefore;
        if (slot <= moved - 1) {
          target = &left;
          position = leftBefore + 1 + slot;
        } else {
          target = &right;
          position = slot - moved;
        }
      }
      target->insertSlot(position);
      target->setRecordAndKey(position, record, key);
      target->setChild(position, child);
      return true;
    }
  }
  page.reset();
  return split(level, slot, key, record, child);
}

bool OrderTree::split(int level, int slot, const uint8_t* key, uint32_t record, uint32_t child) {
  auto& stack = order_.stack_;
  PinnedPage page(file_, pinPage(stack[size_t(level)].page));
  if (!page) return false;
  PageView v = view(page.get());
  int capacity = order_.geometry().capacity;
  int width = order_.keyWidth();
  // The page's entries with the new one in place: capacity + 1 of them.
  std::vector<EntryCopy> all(size_t(capacity) + 1);
  for (int i = 0, from = 0; i <= capacity; ++i) {
    EntryCopy& e = all[size_t(i)];
    if (i == slot) {
      e.record = record;
      e.child = child;
      e.key.assign(key, key + width);
    } else {
      e.record = v.record(from);
      e.child = v.child(from);
      e.key.assign(v.key(from), v.key(from) + width);
      ++from;
    }
  }
  // Entries below half go to a new page on the left, entry half goes up as separator, and the rest
  // stay. Capacity 10 gives 11 entries: 0 to 4 move, 5 goes up, 6 to 10 stay.
  int half = (capacity + 1) / 2;
  PinnedPage fresh(file_, file_.allocatePage(order_));
  if (!fresh) return false;
  PageView nv = view(fresh.get());
  for (int i = 0; i < half; ++i) {
    nv.setRecordAndKey(i, all[size_t(i)].record, all[size_t(i)].key.data());
    nv.setChild(i, all[size_t(i)].child);
  }
  nv.setCount(half);
  // The separator's own child holds the keys between entry half - 1 and the separator, so it
  // becomes the new page's last child.
  nv.setChild(half, all[size_t(half)].child);
  // The old page keeps the entries after the separator.
  int originalsMoved = slot <= half ? half : half + 1;
  // One entry fewer is removed when the new one is among those leaving. With capacity 10, slot 3
  // removes 5 old entries and leaves 5; slot 8 removes 6, leaves 4 and then adds the new one at
  // slot 2.
  for (int i = 0; i < originalsMoved; ++i) v.removeSlot(0);
  if (slot > half) {
    int position = slot - (half + 1);
    v.insertSlot(position);
    v.setRecordAndKey(position, record, key);
    v.setChild(position, child);
  }
  file_.markChanged(page.get());
  const EntryCopy& separator = all[size_t(half)];
  if (level > 0)
    return insertAt(level - 1, stack[size_t(level - 1)].slot, separator.key.data(), separator.record, fresh.ref());
  // Splitting the root is how the tree gains a level: the new root holds the separator alone, with
  // the new page before it and the old one after it.
  PinnedPage root(file_, file_.allocatePage(order_));
  if (!root) return false;
  PageView rv = view(root.get());
  rv.setRecordAndKey(0, separator.record, separator.key.data());
  rv.setChild(0, fresh.ref());
  rv.setCount(1);
  rv.setChild(1, page.ref());
  order_.moveRoot(root.ref());
  return true;
}

// ---- deleting ------------------------------------------------------------------

bool OrderTree::remove(const uint8_t* key, uint32_t record, bool& found) {
  int width = order_.keyWidth();
  found = false;
  if (!find(key, width, record, false)) return false;
  // A missing entry is no error: the result is true and found stays false.
  if (order_.currentRecord_ != record || !currentMatches(key, width)) {
    order_.clearPosition();
    return true;
  }
  found = true;
  auto& stack = order_.stack_;
  {
    PinnedPage page(file_, pinPage(stack.back().page));
    if (!page) return false;
    PageView v = view(page.get());
    int slot = stack.back().slot;
    // Entries are taken out of leaves only. For a branch entry the stack already names the child
    // to its left as the one entered, so the path pushed below continues correctly for
    // fixUnderflow.
    uint32_t child = v.child(slot);
    if (child != 0) {
      // A branch entry is overwritten by its predecessor, the last entry of
      // the last leaf to its left, which is then deleted from that leaf.
      uint32_t ref = child;
      for (;;) {
        PinnedPage down(file_, pinPage(ref));
        if (!down) return false;
        PageView dv = view(down.get());
        int n = dv.count();
        if (dv.child(n) != 0) {
          stack.push_back({ref, n});
          ref = dv.child(n);
          continue;
        }
        stack.push_back({ref, n - 1});
        v.setRecordAndKey(slot, dv.record(n - 1), dv.key(n - 1));
        file_.markChanged(page.get());
        break;
      }
    }
  }
  {
    PinnedPage leaf(file_, pinPage(stack.back().page));
    if (!leaf) return false;
    view(leaf.get()).removeSlot(stack.back().slot);
    file_.markChanged(leaf.get());
  }
  bool ok = fixUnderflow(int(stack.size()) - 1);
  order_.clearPosition();
  return ok;
}

// Works upward from the leaf. A join takes the separator out of the parent, which may then be too
// small itself; sharing entries out leaves the parent's count alone and ends the loop.
bool OrderTree::fixUnderflow(int level) {
  auto& stack = order_.stack_;
  int capacity = order_.geometry().capacity;
  while (level > 0) {
    PinnedPage page(file_, pinPage(stack[size_t(level)].page));
    if (!page) return false;
    PageView v = view(page.get());
    if (v.count() >= order_.geometry().half) break;
    Family family;
    if (!pinFamily(level, family)) return false;
    PinnedPage& parent = family.parent;
    PinnedPage& sibling = family.sibling;
    PageView pv = view(parent.get());
    bool weAreLeft = family.pageIsLeft;
    int sep = family.separator;
    PageView sv = view(sibling.get());
    PageView& left = weAreLeft ? v : sv;
    PageView& right = weAreLeft ? sv : v;
    CachedPage* rightPage = weAreLeft ? sibling.get() : page.get();
    file_.markChanged(parent.get());
    file_.markChanged(page.get());
    file_.markChanged(sibling.get());
    // The separator comes down into the joined page, so the sum must stay below capacity. With
    // capacity 10, 4 and 5 entries join to exactly 10, while 4 and 6 would make 11 and are
    // balanced instead.
    if (left.count() + right.count() < capacity) {
      joinSiblings(pv, sep, left, right);
      // The joined entries are in the left page, so the right one is freed, whichever of the two
      // fell short.
      file_.freePage(rightPage, order_);
      --level;
      continue;
    }
    balanceSiblings(pv, sep, left, right);
    break;
  }
  PinnedPage root(file_, pinPage(order_.rootPage()));
  if (!root) return false;
  PageView rv = view(root.get());
  // The root may hold fewer than half its entries. It is replaced by its one child when its last
  // key is gone; a root leaf without keys stays as the empty tree.
  if (rv.count() == 0 && rv.child(0) != 0) {
    order_.moveRoot(rv.child(0));
    file_.freePage(root.get(), order_);
  }
  return true;
}

}  // namespace rankfreq::index
