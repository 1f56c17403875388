// Moves of keys between two sibling pages through their parent's separator:
// the page operations shared by the bottom-up build's right-edge repair and
// by key maintenance.
#pragma once

#include "index/ntx_format.h"

namespace rankfreq::index {

// Moves one key from the end of `left` to the front of `right`: the
// separator at parent slot `sep` goes down as right's first key (with left's
// last child), and left's last key goes up as the new separator.
void rotateIntoRight(PageView& parent, int sep, PageView& left, PageView& right);
// The mirror: right's first key goes up, the separator comes down as left's
// last key with right's first child.
void rotateIntoLeft(PageView& parent, int sep, PageView& left, PageView& right);
// Rotates until left holds ceiling((L + R) / 2) keys and right the rest.
void balanceSiblings(PageView& parent, int sep, PageView& left, PageView& right);
// Appends the separator and all of right's entries to left (which must have
// room for them); removes the separator from the parent, whose slot sep + 1
// now points at left. The right page is then unused.
void joinSiblings(PageView& parent, int sep, PageView& left, PageView& right);

}  // namespace rankfreq::index
