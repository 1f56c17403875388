// Byte layouts: page capacity, header page, page offset table, key bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/key_codec.h"
#include "index/ntx_format.h"
#include "runtime/value.h"
#include "table/dbf_format.h"

namespace rankfreq::index {
namespace {

using runtime::Value;

// The expected half is exactly half of an even capacity, even where one more entry would fit. At
// width 5 an entry takes 13 bytes, and 67 entries would need 138 + 68 * 13 = 1022 bytes, yet the
// capacity is 66.
TEST(PageCapacity, FollowsTheRuleForEveryWidth) {
  struct Case {
    int width, entrySize, capacity, half;
  } cases[] = {{1, 9, 90, 45},  {5, 13, 66, 33},  {8, 16, 54, 27},  {10, 18, 50, 25},
               {40, 48, 18, 9}, {100, 108, 8, 4}, {160, 168, 4, 2}, {256, 264, 2, 1}};
  for (const Case& c : cases) {
    PageGeometry g = PageGeometry::forKeyWidth(c.width);
    EXPECT_EQ(g.entrySize, c.entrySize) << c.width;
    EXPECT_EQ(g.capacity, c.capacity) << c.width;
    EXPECT_EQ(g.half, c.half) << c.width;
  }
  // Every width fits its entry area and offset table into one page.
  for (int w = 1; w <= 256; ++w) {
    PageGeometry g = PageGeometry::forKeyWidth(w);
    // Two bytes hold the count, then come capacity + 1 two-byte offsets and as many entry areas,
    // since a full page still needs a slot for its rightmost child. Width 10 gives 104 + 51 * 18 =
    // 1022.
    EXPECT_LE(2 * g.capacity + 4 + (g.capacity + 1) * g.entrySize, 1024) << w;
  }
}

TEST(HeaderPage, KeyTextOf256BytesFillsTheFieldAndRoundTrips) {
  NtxHeader h;
  h.updateCount = 7;
  h.rootPage = 3072;
  h.freePage = 2048;
  h.keyWidth = 10;
  h.keyDecimals = 2;
  h.pageCapacity = 50;
  // At 256 bytes the text leaves no room for a terminating zero, so decoding must stop at the
  // field's end and not run on into the unique flag.
  h.keyText = std::string(255, 'k') + "Z";
  h.unique = true;
  uint8_t page[kPageSize];
  encodeHeader(h, page);
  EXPECT_EQ(page[22 + 255], 'Z');
  EXPECT_EQ(page[278], 1);  // unique flag right after the text
  EXPECT_EQ(page[12], 18);  // entry size
  EXPECT_EQ(page[20], 25);  // half capacity
  // The page buffer starts uninitialized, so these zeros must come from encodeHeader itself.
  for (size_t i = 538; i < kPageSize; ++i) ASSERT_EQ(page[i], 0) << i;
  NtxHeader back;
  ASSERT_TRUE(decodeHeader(page, back));
  EXPECT_EQ(back.keyText, h.keyText);
  EXPECT_EQ(back.rootPage, 3072u);
  EXPECT_EQ(back.freePage, 2048u);
  EXPECT_EQ(back.updateCount, 7);
  EXPECT_TRUE(back.unique);
  EXPECT_TRUE(back.orderName.empty());
}

// Each case starts from a valid header and spoils at most one thing. Kind 0x0002 fails while
// 0x0003 and 0x0006 pass, so that bit alone is not enough. Bit 0x0100 is accepted, 0x0800 and
// 0x4000 are not. A key text must not begin with a byte below the blank (32), so 31 and 0 are
// refused.
TEST(HeaderPage, ValidationRejectsBadMarkersAndTexts) {
  struct Case {
    uint16_t kind;
    uint8_t firstKeyByte;
    bool valid;
  } cases[] = {{0x0006, 'r', true},  {0x0003, 'r', true}, {0x0002, 'r', false}, {0x0806, 'r', false},
               {0x4006, 'r', false}, {0x0106, 'r', true}, {0x0006, 31, false},  {0x0006, 0, false}};
  for (const Case& c : cases) {
    NtxHeader h;
    h.keyWidth = 5;
    h.pageCapacity = 66;
    h.keyText = "rpy";
    uint8_t page[kPageSize];
    encodeHeader(h, page);
    // Patched after encoding so that every other field stays as encodeHeader wrote it.
    writeLe16(page, c.kind);
    page[22] = c.firstKeyByte;
    NtxHeader back;
    // The hex mode stays on for the rest of the message, so key byte 31 is printed as 1f.
    EXPECT_EQ(decodeHeader(page, back), c.valid) << std::hex << c.kind << " " << int(c.firstKeyByte);
  }
}

TEST(DirectoryPage, EveryFieldAtItsOffsetAndBackAgain) {
  NtxDirectory d;
  d.kindFlags = kind::kDirectory | kind::kLargeFile;
  d.orderCount = 2;
  d.updateCount = 0x01020304;
  d.freePage = 7;
  d.nextPage = 9;
  d.orders[0] = {"BYYEAR", 1};
  d.orders[1] = {"ABCDEFGHIJKL", 0x0A0B0C0D};  // names keep at most 10 bytes
  uint8_t page[kPageSize];
  // The filler shows that encodeDirectory clears the unused rest of the page, which would
  // otherwise carry old bytes to disk.
  std::memset(page, 0xEE, kPageSize);
  encodeDirectory(d, page);
  // Sixteen bytes of fixed fields, little-endian, come first, then 16 bytes per order: a 12-byte
  // name area padded with zeros and a 4-byte header page. The 12-letter name is cut to 10, so its
  // last two bytes stay zero.
  const uint8_t expected[48] = {0x00, 0x82, 0x02, 0x00, 0x04, 0x03, 0x02, 0x01, 0x07, 0x00, 0x00, 0x00,
                                0x09, 0x00, 0x00, 0x00, 'B',  'Y',  'Y',  'E',  'A',  'R',  0,    0,
                                0,    0,    0,    0,    0x01, 0x00, 0x00, 0x00, 'A',  'B',  'C',  'D',
                                'E',  'F',  'G',  'H',  'I',  'J',  0,    0,    0x0D, 0x0C, 0x0B, 0x0A};
  for (size_t i = 0; i < sizeof expected; ++i) ASSERT_EQ(page[i], expected[i]) << i;
  for (size_t i = sizeof expected; i < kPageSize; ++i) ASSERT_EQ(page[i], 0) << i;
  EXPECT_TRUE(isDirectoryPage(page));
  NtxDirectory back;
  ASSERT_TRUE(decodeDirectory(page, back));
  EXPECT_EQ(back.kindFlags, d.kindFlags);
  EXPECT_EQ(back.orderCount, 2);
  EXPECT_EQ(back.updateCount, 0x01020304u);
  EXPECT_EQ(back.freePage, 7u);
  EXPECT_EQ(back.nextPage, 9u);
  EXPECT_EQ(back.orders[0].name, "BYYEAR");
  EXPECT_EQ(back.orders[1].name, "ABCDEFGHIJ");
  EXPECT_EQ(back.orders[1].headerPage, 0x0A0B0C0Du);
  // 64 orders cannot fit the page: such a directory is refused.
  writeLe16(page + 2, 64);
  // 16 + 64 * 16 = 1040 bytes exceed the 1024 of a page; 63 orders would fill it exactly.
  EXPECT_FALSE(decodeDirectory(page, back));
}

TEST(HeaderPage, PrefixHoldsWhatChangesAfterCreation) {
  NtxHeader h;
  h.kindFlags = kind::kValid1 | kind::kValid2 | kind::kLargeFile;
  h.updateCount = 0xBEEF;
  h.rootPage = 0x11223344;
  h.freePage = 0x55667788;
  uint8_t page[kPageSize];
  std::memset(page, 0xEE, kPageSize);
  encodeHeaderPrefix(h, page);
  const uint8_t expected[kHeaderPrefixSize] = {0x06, 0x02, 0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  for (size_t i = 0; i < kHeaderPrefixSize; ++i) EXPECT_EQ(page[i], expected[i]) << i;
  // Unlike the full encoders, this one must leave the bytes after the prefix alone, because they
  // hold the key text and sizes of an existing header.
  for (size_t i = kHeaderPrefixSize; i < kPageSize; ++i) ASSERT_EQ(page[i], 0xEE) << i;
  NtxHeader back;
  decodeHeaderPrefix(page, back);
  EXPECT_EQ(back.kindFlags, h.kindFlags);
  EXPECT_EQ(back.updateCount, h.updateCount);
  EXPECT_EQ(back.rootPage, h.rootPage);
  EXPECT_EQ(back.freePage, h.freePage);
}

TEST(PageView, InsertAndRemoveShiftOffsetsKeepingThemDistinct) {
  PageGeometry g = PageGeometry::forKeyWidth(5);
  uint8_t data[kPageSize] = {};
  PageView page(data, g);
  page.layoutFresh();
  const char* keys[] = {"00003", "00001", "00002"};
  // Each slot is where the key belongs among those already present: 00003 goes in first, 00001
  // pushes it up, and 00002 lands between them.
  int slots[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    // The slot is opened first, which moves later offsets up; only then may its record, key and
    // child be written.
    page.insertSlot(slots[i]);
    page.setRecordAndKey(slots[i], uint32_t(i + 1), reinterpret_cast<const uint8_t*>(keys[i]));
    page.setChild(slots[i], 0);
  }
  ASSERT_EQ(page.count(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.key(0)), 5), "00001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.key(1)), 5), "00002");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.key(2)), 5), "00003");
  page.removeSlot(1);
  EXPECT_EQ(page.count(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.key(1)), 5), "00003");
  std::vector<uint16_t> offsets;
  for (int i = 0; i <= g.capacity; ++i) offsets.push_back(page.offsetOf(i));
  std::sort(offsets.begin(), offsets.end());
  // Inserting and removing only reorder the offsets, so sorted they are still the fresh layout:
  // the first area at 2 + 2 * 67 = 136, then one every 13 bytes. A duplicate would make two slots
  // share one area, and a later insert would overwrite a live entry.
  for (int i = 0; i <= g.capacity; ++i) EXPECT_EQ(offsets[size_t(i)], 136 + 13 * i);
}

struct KeyCase {
  Value value;
  int width;
  int decimals;
  std::string key;
};

std::string encoded(const Value& v, KeyType type, int width, int decimals) {
  KeyFormat f{type, width, decimals};
  // A byte that encodeKey fails to write shows up as a question mark in the comparison.
  std::string out(size_t(width), '?');
  EXPECT_TRUE(encodeKey(v, f, reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

// Negative numbers are written as their zero-padded magnitude with each digit c replaced by the
// character 92 - c: '0' (48) becomes ',' (44) and '9' (57) becomes '#' (35), while the point (46)
// maps to itself. So -12 goes from 0000000012 to ",,,,,,,,+*". A number too wide for the key
// becomes all asterisks.
TEST(KeyCodec, NumericKeysMatchTheExamplesAndDecodeBack) {
  const KeyCase cases[] = {
      {Value::integer(0), 10, 0, "0000000000"},   {Value::integer(5), 10, 0, "0000000005"},
      {Value::integer(-1), 10, 0, ",,,,,,,,,+"},  {Value::integer(-3), 10, 0, ",,,,,,,,,)"},
      {Value::integer(-12), 10, 0, ",,,,,,,,+*"}, {Value::integer(-999999), 10, 0, ",,,,######"},
      {Value::integer(1998), 5, 0, "01998"},      {Value::floating(-1.5, 4, 2), 7, 2, ",,,+.',"},
      {Value::integer(123456), 5, 0, "*****"},
  };
  for (const KeyCase& c : cases) {
    std::string key = encoded(c.value, KeyType::Numeric, c.width, c.decimals);
    EXPECT_EQ(key, c.key);
    // An overflowed key no longer holds its number. A negative digit 2 is also an asterisk, but in
    // these cases zero padding keeps it out of the first place.
    if (key[0] == '*') continue;
    Value back = decodeKey(reinterpret_cast<const uint8_t*>(key.data()), {KeyType::Numeric, c.width, c.decimals});
    EXPECT_EQ(back.asDouble(), c.value.asDouble()) << c.key;
  }
}

// Index pages compare keys as bytes, so byte order has to follow numeric order. Negative digits
// use codes 35 to 44, below '0' at 48, and a larger magnitude gives smaller codes. The overflow
// key sorts lowest here, as '*' (42) is below the ',' (44) of a padded negative.
TEST(KeyCodec, NumericByteOrderIsNumericOrder) {
  std::vector<double> values = {-999999, -1000, -12, -3, -1.5, -1, 0, 0.25, 1, 5, 1998, 99999};
  std::string previous = encoded(Value::integer(-2000000000), KeyType::Numeric, 10, 2);  // overflow
  EXPECT_EQ(previous, "**********");
  for (double d : values) {
    std::string key = encoded(Value::floating(d, 7, 2), KeyType::Numeric, 10, 2);
    EXPECT_LT(previous, key) << d;
    previous = key;
  }
}

// Character keys are padded with blanks or cut to the width, so trailing blanks make no
// difference. The empty date becomes eight blanks, which sort before any digits.
TEST(KeyCodec, OtherTypes) {
  EXPECT_EQ(encoded(Value::character("AB"), KeyType::Character, 4, 0), "AB  ");
  EXPECT_EQ(encoded(Value::character("AB  "), KeyType::Character, 4, 0), "AB  ");
  EXPECT_EQ(encoded(Value::character("ABCDEF"), KeyType::Character, 4, 0), "ABCD");
  EXPECT_EQ(encoded(Value::date(table::julianDay(2026, 12, 3)), KeyType::Date, 8, 0), "20261203");
  EXPECT_EQ(encoded(Value::date(0), KeyType::Date, 8, 0), "        ");
  EXPECT_EQ(encoded(Value::logical(true), KeyType::Logical, 1, 0), "T");
  EXPECT_EQ(encoded(Value::logical(false), KeyType::Logical, 1, 0), "F");
  Value date = decodeKey(reinterpret_cast<const uint8_t*>("20261203"), {KeyType::Date, 8, 0});
  EXPECT_EQ(date.dateDay(), table::julianDay(2026, 12, 3));
  uint8_t out[8];
  // A value whose type differs from the key's is refused, not converted.
  EXPECT_FALSE(encodeKey(Value::integer(1), {KeyType::Character, 4, 0}, out));
}

// Text width is capped at 256, the widest key. A number with decimals gets room for the point as
// well: 4 + 1 + 2 = 7. An empty date still yields the full width of 8.
TEST(KeyCodec, KeyFormatFromOneValue) {
  struct Case {
    Value value;
    KeyFormatResult result;
    KeyType type;
    int width, decimals;
  } cases[] = {
      {Value::character(std::string(300, 'x')), KeyFormatResult::Ok, KeyType::Character, 256, 0},
      {Value::character("abc"), KeyFormatResult::Ok, KeyType::Character, 3, 0},
      {Value::character(""), KeyFormatResult::ZeroWidth, KeyType::Character, 0, 0},
      {Value::integer(-5), KeyFormatResult::Ok, KeyType::Numeric, 10, 0},
      {Value::integer(5, 5), KeyFormatResult::Ok, KeyType::Numeric, 5, 0},
      {Value::floating(1.5, 4, 2), KeyFormatResult::Ok, KeyType::Numeric, 7, 2},
      {Value::date(0), KeyFormatResult::Ok, KeyType::Date, 8, 0},
      {Value::logical(true), KeyFormatResult::Ok, KeyType::Logical, 1, 0},
      {Value::nil(), KeyFormatResult::BadType, KeyType::Character, 0, 0},
  };
  for (const Case& c : cases) {
    KeyFormat f;
    EXPECT_EQ(keyFormatFor(c.value, f), c.result);
    // Only a bad type leaves the format unchecked; the zero-width case must still report its type
    // and a width of 0.
    if (c.result == KeyFormatResult::BadType) continue;
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.decimals, c.decimals);
  }
}

}  // namespace
}  // namespace rankfreq::index
