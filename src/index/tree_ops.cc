#include "index/tree_ops.h"

namespace rankfreq::index {

void rotateIntoRight(PageView& parent, int sep, PageView& left, PageView& right) {
  int ln = left.count();
  right.insertSlot(0);
  right.setRecordAndKey(0, parent.record(sep), parent.key(sep));
  right.setChild(0, left.child(ln));
  parent.setRecordAndKey(sep, left.record(ln - 1), left.key(ln - 1));
  // Dropping the old extra slot makes slot ln - 1 the extra one; its child is
  // left's new rightmost child.
  left.removeSlot(ln);
}

void rotateIntoLeft(PageView& parent, int sep, PageView& left, PageView& right) {
  int ln = left.count();
  // Left's extra slot becomes a key slot holding the separator; a new extra
  // slot is opened behind it for right's first child.
  left.insertSlot(ln + 1);
  left.setRecordAndKey(ln, parent.record(sep), parent.key(sep));
  left.setChild(ln + 1, right.child(0));
  parent.setRecordAndKey(sep, right.record(0), right.key(0));
  right.removeSlot(0);
}

void balanceSiblings(PageView& parent, int sep, PageView& left, PageView& right) {
  int total = left.count() + right.count();
  int wantLeft = (total + 1) / 2;
  while (left.count() > wantLeft) rotateIntoRight(parent, sep, left, right);
  while (left.count() < wantLeft) rotateIntoLeft(parent, sep, left, right);
}

void joinSiblings(PageView& parent, int sep, PageView& left, PageView& right) {
  int ln = left.count();
  int rn = right.count();
  // Left's extra slot becomes a key slot holding the separator (its child
  // stays); each insertSlot opens the next extra slot behind the last key.
  left.setRecordAndKey(ln, parent.record(sep), parent.key(sep));
  left.insertSlot(ln + 1);
  for (int i = 0; i < rn; ++i) {
    int at = ln + 1 + i;
    left.setRecordAndKey(at, right.record(i), right.key(i));
    left.setChild(at, right.child(i));
    left.insertSlot(at + 1);
  }
  left.setChild(ln + 1 + rn, right.child(rn));
  parent.setChild(sep + 1, parent.child(sep));
  parent.removeSlot(sep);
}

}  // namespace rankfreq::index
