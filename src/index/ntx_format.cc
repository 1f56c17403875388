/*
 * Translates between raw 1024-byte pages and the header and directory structs, and edits the slot
 * table of B-tree pages in place. The full encoders clear a page before filling it, while the
 * prefix functions touch just the leading fields. A header's width and capacity are checked on
 * decoding, and wellFormed tests a tree page against such a geometry. Within a tree page entries
 * stay where they are: inserting and removing only rearranges the two-byte offsets, so key order
 * follows the slots and not the entries' positions.
 */
#include "index/ntx_format.h"

#include <algorithm>

namespace rankfreq::index {

namespace {

constexpr int kKindOffset = 0;
constexpr int kCounterOffset = 2;
constexpr int kRootOffset = 4;
constexpr int kFreeOffset = 8;
constexpr int kEntrySizeOffset = 12;
constexpr int kKeyWidthOffset = 14;
constexpr int kDecimalsOffset = 16;
constexpr int kCapacityOffset = 18;
constexpr int kHalfOffset = 20;
constexpr int kKeyTextOffset = 22;
constexpr int kTextSize = 256;
constexpr int kUniqueOffset = 278;
constexpr int kDescendingOffset = 280;
constexpr int kConditionOffset = 282;
constexpr int kOrderNameOffset = 538;
constexpr int kOrderNameSize = 12;
constexpr int kCustomOffset = 550;

constexpr int kDirectoryCountOffset = 2;
constexpr int kDirectoryCounterOffset = 4;
constexpr int kDirectoryFreeOffset = 8;
constexpr int kDirectoryNextOffset = 12;
constexpr int kDirectorySlotsOffset = 16;
constexpr int kDirectorySlotSize = 16;
constexpr int kDirectoryNameRoom = 10;  // of the 12 name bytes, the ones written

// Cuts a longer text at `room` and adds no terminator; a shorter one ends at the zeros the
// encoders put there beforehand.
void putText(uint8_t* at, std::string_view text, size_t room) {
  std::memcpy(at, text.data(), std::min(text.size(), room));
}

std::string getText(const uint8_t* at, size_t room) {
  size_t n = 0;
  while (n < room && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

}  // namespace

int pageCapacity(int keyWidth) {
  // A slot costs a 2-byte offset plus an entry of keyWidth + 8, after the 2-byte count, and one
  // slot is held back for the rightmost child. Width 8 gives 1022 / 18 - 1 = 55, lowered to 54 so
  // that half of it is exact; width 256 gives 2.
  int capacity = 1022 / (keyWidth + 10) - 1;
  if (capacity % 2 == 1 && capacity > 2) --capacity;
  return capacity;
}

void encodeHeaderPrefix(const NtxHeader& h, uint8_t* page) {
  writeLe16(page + kKindOffset, h.kindFlags);
  writeLe16(page + kCounterOffset, h.updateCount);
  writeLe32(page + kRootOffset, h.rootPage);
  writeLe32(page + kFreeOffset, h.freePage);
}

void decodeHeaderPrefix(const uint8_t* page, NtxHeader& h) {
  h.kindFlags = readLe16(page + kKindOffset);
  h.updateCount = readLe16(page + kCounterOffset);
  h.rootPage = readLe32(page + kRootOffset);
  h.freePage = readLe32(page + kFreeOffset);
}

void encodeHeader(const NtxHeader& h, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  encodeHeaderPrefix(h, page);
  // Entry size and half capacity are derived values: decodeHeader does not read them back, and
  // forStored computes them again.
  writeLe16(page + kEntrySizeOffset, uint16_t(h.keyWidth + 8));
  writeLe16(page + kKeyWidthOffset, h.keyWidth);
  writeLe16(page + kDecimalsOffset, h.keyDecimals);
  writeLe16(page + kCapacityOffset, h.pageCapacity);
  writeLe16(page + kHalfOffset, uint16_t(h.pageCapacity / 2));
  putText(page + kKeyTextOffset, h.keyText, kTextSize);
  page[kUniqueOffset] = h.unique ? 1 : 0;
  page[kDescendingOffset] = h.descending ? 1 : 0;
  putText(page + kConditionOffset, h.conditionText, kTextSize);
  putText(page + kOrderNameOffset, h.orderName, 10);
  page[kCustomOffset] = h.custom ? 1 : 0;
}

bool decodeHeader(const uint8_t* page, NtxHeader& h) {
  uint16_t flags = readLe16(page + kKindOffset);
  // Accepts both valid bits together with other permitted bits, or exactly 0x0003, a FOR order
  // with kValid1 alone.
  bool marked = (flags & (kind::kValid1 | kind::kValid2)) == (kind::kValid1 | kind::kValid2) ||
                flags == (kind::kFor | kind::kValid1);
  if ((flags & kind::kRejected) != 0 || !marked) return false;
  if (page[kKeyTextOffset] < 32) return false;
  // From here on `h` is overwritten, so it must not be used when the geometry check below returns
  // false.
  decodeHeaderPrefix(page, h);
  h.keyWidth = readLe16(page + kKeyWidthOffset);
  h.keyDecimals = readLe16(page + kDecimalsOffset);
  h.pageCapacity = readLe16(page + kCapacityOffset);
  h.keyText = getText(page + kKeyTextOffset, kTextSize);
  h.conditionText.clear();
  // The condition counts only when kFor is set, so an order with a condition needs that flag to
  // get its text back.
  if ((flags & kind::kFor) != 0 && page[kConditionOffset] >= 32)
    h.conditionText = getText(page + kConditionOffset, kTextSize);
  h.orderName.clear();
  if (page[kOrderNameOffset] >= 32) h.orderName = getText(page + kOrderNameOffset, 10);
  h.unique = page[kUniqueOffset] != 0;
  h.descending = page[kDescendingOffset] != 0;
  h.custom = (flags & kind::kCustom) != 0 || page[kCustomOffset] != 0;
  // A stored geometry the page layout cannot hold would make every page access
  // run outside its 1024 bytes.
  if (h.keyWidth < 1 || h.keyWidth > kMaxKeyWidth || h.pageCapacity < 2 ||
      2 * (h.pageCapacity + 1) + 2 + (h.keyWidth + 8) * (h.pageCapacity + 1) > int(kPageSize))
    return false;
  return true;
}

bool isDirectoryPage(const uint8_t* page) { return (readLe16(page) & kind::kDirectory) != 0; }

void decodeDirectoryPrefix(const uint8_t* page, NtxDirectory& d) {
  d.kindFlags = readLe16(page + kKindOffset);
  d.orderCount = readLe16(page + kDirectoryCountOffset);
  d.updateCount = readLe32(page + kDirectoryCounterOffset);
  d.freePage = readLe32(page + kDirectoryFreeOffset);
  d.nextPage = readLe32(page + kDirectoryNextOffset);
}

bool decodeDirectory(const uint8_t* page, NtxDirectory& d) {
  decodeDirectoryPrefix(page, d);
  // 63 slots of 16 bytes behind the 16-byte prefix end exactly at 1024; one more would overrun
  // both the page and `orders`. The prefix fields of `d` have already changed when this fails.
  if (d.orderCount >= 64) return false;
  for (int i = 0; i < d.orderCount; ++i) {
    const uint8_t* at = page + kDirectorySlotsOffset + kDirectorySlotSize * i;
    d.orders[i].name = getText(at, kOrderNameSize);
    d.orders[i].headerPage = readLe32(at + kOrderNameSize);
  }
  return true;
}

void encodeDirectory(const NtxDirectory& d, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  writeLe16(page + kKindOffset, d.kindFlags);
  writeLe16(page + kDirectoryCountOffset, uint16_t(d.orderCount));
  writeLe32(page + kDirectoryCounterOffset, d.updateCount);
  writeLe32(page + kDirectoryFreeOffset, d.freePage);
  writeLe32(page + kDirectoryNextOffset, d.nextPage);
  for (int i = 0; i < d.orderCount; ++i) {
    uint8_t* at = page + kDirectorySlotsOffset + kDirectorySlotSize * i;
    putText(at, d.orders[i].name, kDirectoryNameRoom);
    writeLe32(at + kOrderNameSize, d.orders[i].headerPage);
  }
}

PageGeometry PageGeometry::forKeyWidth(int keyWidth) { return forStored(keyWidth, pageCapacity(keyWidth)); }

PageGeometry PageGeometry::forStored(int keyWidth, int capacity) {
  PageGeometry g;
  g.keyWidth = keyWidth;
  g.entrySize = keyWidth + 8;
  g.capacity = capacity;
  g.half = capacity / 2;
  return g;
}

void PageView::layoutFresh() {
  setCount(0);
  // Lays out capacity + 1 entries, the last for the rightmost child. With width 10 and capacity
  // 50, slot 0 starts at 104 and slot 50 at 1004, ending at 1022.
  for (int i = 0; i <= geo_->capacity; ++i) setOffsetOf(i, uint16_t(2 * geo_->capacity + 4 + i * geo_->entrySize));
  setChild(0, 0);
}

bool PageView::wellFormed() const {
  if (count() > geo_->capacity) return false;
  int first = 2 * geo_->capacity + 4;
  // Unused slots are checked too, because insertSlot later hands out their offsets.
  for (int i = 0; i <= geo_->capacity; ++i) {
    int offset = offsetOf(i);
    if (offset < first || offset + geo_->entrySize > int(kPageSize)) return false;
  }
  return true;
}

// Needs count() < capacity, or slot n + 1 would lie past the offset table. With 3 keys and slot 1,
// the offsets of slots 1..3 move to 2..4, and slot 1 takes the offset that slot 4 held, which must
// be saved before the move overwrites it.
void PageView::insertSlot(int slot) {
  int n = count();
  uint16_t freeOffset = offsetOf(n + 1);
  std::memmove(data_ + 2 + 2 * (slot + 1), data_ + 2 + 2 * slot, size_t(2 * (n + 1 - slot)));
  setOffsetOf(slot, freeOffset);
  setCount(n + 1);
}

// The reverse of insertSlot: with 3 keys and slot 1, offsets 2..3 move down to 1..2 and the
// removed one is parked in slot 3, where the next insertion finds it. Dropping it instead would
// lose that entry's space.
void PageView::removeSlot(int slot) {
  int n = count();
  uint16_t removed = offsetOf(slot);
  std::memmove(data_ + 2 + 2 * slot, data_ + 2 + 2 * (slot + 1), size_t(2 * (n - slot)));
  setOffsetOf(n, removed);
  setCount(n - 1);
}

}  // namespace rankfreq::index
