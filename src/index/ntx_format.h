// NTX file layout: the 1024-byte header page, the B-tree page with its entry
// offset table, the page-capacity rule and the little-endian helpers.
// Every byte of the format is encoded and decoded here and nowhere else.
//
// Header page of a single-order file (offset 0):
//   off size field            value
//     0   2  kind_flags       0x0006 for an ordinary order (bits below)
//     2   2  update_count     +1 on every header write, wraps at 65535
//     4   4  root_page        reference of the root page
//     8   4  free_page        head of the free-page list, 0 = empty
//    12   2  entry_size       key_width + 8
//    14   2  key_width        1..256
//    16   2  key_decimals     decimals of a numeric key, else 0
//    18   2  page_capacity    pageCapacity(key_width)
//    20   2  half_capacity    page_capacity / 2
//    22 256  key_text         cut to 256 bytes, zero filled (no terminator at 256)
//   278   1  unique_flag
//   279   1  reserved 0
//   280   1  descending_flag
//   281   1  reserved 0
//   282 256  condition_text   FOR text, zero filled
//   538  12  order_name       only when the creator named the order
//   550   1  custom_flag
//   551 473  reserved 0
//
// Directory page of a multi-order file (offset 0):
//     0   2  0x8000 (0x8200 with large-file references)
//     2   2  number of orders (0..63)
//     4   4  update counter
//     8   4  free page
//    12   4  next page to hand out, 0 = from the file size
//    16  16n name (12 bytes) + header page reference (4 bytes) per order
//
// B-tree page:
//     0   2                      key count n
//     2   2*(cap+1)              entry offset table, slot i -> entry offset
//   2*cap+4  entry_size*(cap+1)  entries: child ref (4), record (4), key
// Slot i's child holds the keys below key i; slot n's child the keys above
// the last key. A page whose children are all 0 is a leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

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

// Writes all 1024 bytes of a header page.
void encodeHeader(const NtxHeader& header, uint8_t* page);
// Writes only bytes 0..11 (kind, counter, root, free page): the fields that
// change after creation.
void encodeHeaderPrefix(const NtxHeader& header, uint8_t* page);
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

  int count() const { return get16(data_); }
  void setCount(int n) { put16(data_, uint16_t(n)); }
  uint16_t offsetOf(int slot) const { return get16(data_ + 2 + 2 * slot); }
  void setOffsetOf(int slot, uint16_t offset) { put16(data_ + 2 + 2 * slot, offset); }
  uint8_t* entry(int slot) const { return data_ + offsetOf(slot); }
  uint32_t child(int slot) const { return get32(entry(slot)); }
  void setChild(int slot, uint32_t ref) { put32(entry(slot), ref); }
  uint32_t record(int slot) const { return get32(entry(slot) + 4); }
  void setRecord(int slot, uint32_t record) { put32(entry(slot) + 4, record); }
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
