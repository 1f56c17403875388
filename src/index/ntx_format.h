// NTX file layout: the 1024-byte header page, the directory page of a
// multi-order file, the B-tree page with its entry offset table and the
// page-capacity rule. Every byte of the format is encoded and decoded here and
// nowhere else. Integers are little-endian (runtime/coding.h).
//
// A reference (root page, free page, child, a directory's header pages) is a
// 32-bit number naming a 1024-byte page: its byte offset in the file, or,
// when the kind flags carry kind::kLargeFile (0x200), its page number (byte
// offset / 1024), so a file may pass 4 GiB. Reference 0 means "none": page 0
// always holds the header or the directory.
//
// Header page of a single-order file (offset 0):
//   OFFSET SIZE  DESCRIPTION
//     0     2    kind flags: 0x0006 for an ordinary order (bits in `kind`)
//     2     2    update counter: +1 on every header write, wraps at 65535
//     4     4    root page reference
//     8     4    head of the free-page list, 0 = empty
//    12     2    entry size: key width + 8
//    14     2    key width, 1..256
//    16     2    decimals of a numeric key, else 0
//    18     2    page capacity: pageCapacity(key width)
//    20     2    half capacity: page capacity / 2
//    22   256    key text, cut to 256 bytes, zero filled (no terminator at 256)
//   278     1    unique flag
//   279     1    reserved, 0
//   280     1    descending flag
//   281     1    reserved, 0
//   282   256    condition (FOR) text, zero filled
//   538    12    order name, only when the creator named the order
//   550     1    custom flag
//   551   473    reserved, 0
// Bytes 0..11 (kHeaderPrefixSize) are the only ones that change after creation.
//
// Directory page of a multi-order file (offset 0):
//   OFFSET SIZE  DESCRIPTION
//     0     2    kind flags: 0x8000, 0x8200 with large-file references
//     2     2    number of orders, 0..63
//     4     4    update counter: +1 on every header write
//     8     4    head of the free-page list, 0 = empty
//    12     4    next page to hand out, 0 = from the file size
//    16   16n    per order: name (12 bytes, zero filled) + header page reference (4)
// Each order's header page has the layout above; its counter and free page
// stay 0 (the directory holds them).
//
// B-tree page:
//   OFFSET              SIZE                DESCRIPTION
//     0                 2                   key count n
//     2                 2*(cap+1)           entry offset table: slot i -> entry offset
//   2*cap+4             entry_size*(cap+1)  entries: child reference (4), record (4), key
// Slot i's child holds the keys below key i; slot n's child the keys above
// the last key. A page whose children are all 0 is a leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/coding.h"

namespace rankfreq::index {

inline constexpr std::size_t kPageSize = 1024;
inline constexpr int kMaxKeyWidth = 256;
inline constexpr int kMaxOrdersPerFile = 63;
inline constexpr int kMaxLevels = 32;
// A byte-offset reference is 32 bits wide: no byte of the file may lie past this.
inline constexpr uint64_t kMaxFileBytes = 4294967295ull;

namespace kind {
inline constexpr uint16_t kFor = 0x0001;
inline constexpr uint16_t kValid1 = 0x0002;
inline constexpr uint16_t kValid2 = 0x0004;
inline constexpr uint16_t kPartial = 0x0008;
inline constexpr uint16_t kLockScheme4 = 0x0010;
inline constexpr uint16_t kCustom = 0x0020;
inline constexpr uint16_t kChangesOnly = 0x0040;
inline constexpr uint16_t kTemplate = 0x0080;
inline constexpr uint16_t kRecordOrdering = 0x0100;
inline constexpr uint16_t kLargeFile = 0x0200;
inline constexpr uint16_t kMultiKey = 0x0400;
inline constexpr uint16_t kDirectory = 0x8000;
inline constexpr uint16_t kRejected = 0x7800;
}  // namespace kind

// Every integer of the format is little-endian.
using runtime::readLe16;
using runtime::readLe32;
using runtime::writeLe16;
using runtime::writeLe32;

// Most keys one page may hold for a key of `keyWidth` bytes.
int pageCapacity(int keyWidth);

// The decoded header page of a single-order file (or of one order of a
// multi-order file).
struct NtxHeader {
  uint16_t kindFlags = kind::kValid1 | kind::kValid2;
  uint16_t updateCount = 0;
  uint32_t rootPage = 0;
  uint32_t freePage = 0;
  uint16_t keyWidth = 0;
  uint16_t keyDecimals = 0;
  uint16_t pageCapacity = 0;
  std::string keyText;
  std::string conditionText;
  std::string orderName;  // written only when non-empty
  bool unique = false;
  bool descending = false;
  bool custom = false;
};

// Bytes 0..11 of a header page: kind, counter, root and free page.
inline constexpr std::size_t kHeaderPrefixSize = 12;
// Bytes 0..15 of a directory page: everything before the order slots.
inline constexpr std::size_t kDirectoryPrefixSize = 16;

// Writes all 1024 bytes of a header page.
void encodeHeader(const NtxHeader& header, uint8_t* page);
// Writes only bytes 0..11 (kind, counter, root, free page): the fields that
// change after creation.
void encodeHeaderPrefix(const NtxHeader& header, uint8_t* page);
// Reads the same bytes back into kind, counter, root and free page, without
// any check; `page` needs kHeaderPrefixSize bytes.
void decodeHeaderPrefix(const uint8_t* page, NtxHeader& header);
// Decodes and validates a header page; false when it is not a valid order
// header (bad kind bits or a key text starting below 32).
bool decodeHeader(const uint8_t* page, NtxHeader& header);

struct DirectoryEntry {
  std::string name;
  uint32_t headerPage = 0;
};
struct NtxDirectory {
  uint16_t kindFlags = kind::kDirectory;
  uint32_t updateCount = 0;
  uint32_t freePage = 0;
  uint32_t nextPage = 0;
  int orderCount = 0;
  DirectoryEntry orders[kMaxOrdersPerFile];
};
bool isDirectoryPage(const uint8_t* page);
// false for a directory claiming 64 orders or more.
bool decodeDirectory(const uint8_t* page, NtxDirectory& directory);
// Reads kind, order count, counter, free page and next page, without any
// check; the order slots are left as they are. `page` needs
// kDirectoryPrefixSize bytes.
void decodeDirectoryPrefix(const uint8_t* page, NtxDirectory& directory);
// Writes all 1024 bytes of a directory page; an order name keeps at most its
// first 10 bytes. Precondition: orderCount <= kMaxOrdersPerFile.
void encodeDirectory(const NtxDirectory& directory, uint8_t* page);

// Geometry shared by every page of one order.
struct PageGeometry {
  int keyWidth = 0;
  int entrySize = 0;  // keyWidth + 8
  int capacity = 0;
  int half = 0;
  static PageGeometry forKeyWidth(int keyWidth);
  static PageGeometry forStored(int keyWidth, int capacity);
};

// A view over one 1024-byte B-tree page; it owns no memory.
class PageView {
 public:
  PageView(uint8_t* data, const PageGeometry& geometry) : data_(data), geo_(&geometry) {}

  int count() const { return readLe16(data_); }
  void setCount(int n) { writeLe16(data_, uint16_t(n)); }
  uint16_t offsetOf(int slot) const { return readLe16(data_ + 2 + 2 * slot); }
  void setOffsetOf(int slot, uint16_t offset) { writeLe16(data_ + 2 + 2 * slot, offset); }
  uint8_t* entry(int slot) const { return data_ + offsetOf(slot); }
  uint32_t child(int slot) const { return readLe32(entry(slot)); }
  void setChild(int slot, uint32_t ref) { writeLe32(entry(slot), ref); }
  uint32_t record(int slot) const { return readLe32(entry(slot) + 4); }
  void setRecord(int slot, uint32_t record) { writeLe32(entry(slot) + 4, record); }
  const uint8_t* key(int slot) const { return entry(slot) + 8; }
  void setKey(int slot, const uint8_t* key) { std::memcpy(entry(slot) + 8, key, size_t(geo_->keyWidth)); }
  // Copies record and key (not the child) from another entry.
  void setRecordAndKey(int slot, uint32_t record, const uint8_t* key) {
    setRecord(slot, record);
    setKey(slot, key);
  }
  bool isLeaf() const { return child(0) == 0; }
  bool full() const { return count() >= geo_->capacity; }

  // Fresh layout: no keys, slot i at 2*cap+4+i*entry_size, slot 0's child 0.
  void layoutFresh();
  // Opens slot `slot` (0..count) for a new entry, taking the offset of the
  // first unused slot; count grows by one. The new entry's fields are not set.
  void insertSlot(int slot);
  // Removes slot `slot` (0..count); its offset goes behind the live ones.
  void removeSlot(int slot);

  // Whether the key count and every entry offset fit the page: what a page
  // read from disk must satisfy before any entry of it is touched.
  bool wellFormed() const;

  uint8_t* data() const { return data_; }
  const PageGeometry& geometry() const { return *geo_; }

 private:
  uint8_t* data_;
  const PageGeometry* geo_;
};

}  // namespace rankfreq::index
