// Index creation through DBCREATEINDEX: the files' bytes and the position
// after creation.
#include "index_test_support.h"

#include "index/ntx_format.h"
#include "runtime/coding.h"
#include "runtime/operators.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

// Builds small tables, indexes them through DBCREATEINDEX and checks the .ntx file that results,
// byte by byte or through TreeChecker. The two readers take little-endian numbers at a byte offset
// without a bounds check, so the file size is asserted before they are used. Record checks at the
// end rely on creation leaving the area on the new order's first key.
uint16_t at16(const std::vector<uint8_t>& f, size_t o) { return runtime::readLe16(&f[o]); }
uint32_t at32(const std::vector<uint8_t>& f, size_t o) { return runtime::readLe32(&f[o]); }

class IndexCreateTest : public IndexTest {};

TEST_F(IndexCreateTest, ThreeRecordYearIndexByteForByte) {
  createTable("cr_year", {field("RPY", "N", 5)});
  appendValues("RPY", {Value::integer(1990), Value::integer(1985), Value::integer(1990)});
  DBCREATEINDEX(Value::character("irpy"), Value::character("rpy"), fieldBlock("RPY", "rpy"));
  ASSERT_TRUE(errors.empty());
  std::vector<uint8_t> f = readFile("irpy.ntx");
  ASSERT_EQ(f.size(), 2048u);
  std::vector<uint8_t> header(1024, 0);
  const uint8_t prefix[] = {6, 0, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 13, 0, 5, 0, 0, 0, 66, 0, 33, 0, 'r', 'p', 'y'};
  std::copy(std::begin(prefix), std::end(prefix), header.begin());
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 1024), header);
  const size_t page = 1024;
  EXPECT_EQ(at16(f, page), 3);
  // An entry takes 13 bytes: a 4-byte child reference, a 4-byte record number and the 5-byte key.
  // The count and 67 slots fill 2 + 2 * 67 = 136 bytes, where slot 0 points; unused slots are
  // filled in too.
  for (int i = 0; i <= 66; ++i) EXPECT_EQ(at16(f, page + 2 + 2 * i), 136 + 13 * i) << "slot " << i;
  struct Entry {
    size_t offset;
    uint32_t record;
    const char* key;
  } entries[] = {{136, 2, "01985"}, {149, 1, "01990"}, {162, 3, "01990"}};
  for (const Entry& e : entries) {
    EXPECT_EQ(at32(f, page + e.offset), 0u);
    EXPECT_EQ(at32(f, page + e.offset + 4), e.record);
    EXPECT_EQ(std::string(f.begin() + long(page + e.offset + 8), f.begin() + long(page + e.offset + 13)), e.key);
  }
  // The slot after the last entry, 136 + 13 * 3 = 175, holds only a child reference, which is zero
  // in a leaf.
  EXPECT_EQ(at32(f, page + 175), 0u);
  // Positioned on the first key: record 2 (1985).
  EXPECT_EQ(table::RECNO(), 2);
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{2, 1, 3}));
}

TEST_F(IndexCreateTest, SixtySevenKeysGiveTwoRepairedLeaves) {
  createTable("n67", {field("RPY", "N", 5)});
  std::vector<Value> values;
  // Values go in descending, so key 1 belongs to record 67, the record expected as current after
  // creation.
  for (int i = 67; i >= 1; --i) values.push_back(Value::integer(i));
  appendValues("RPY", values);
  DBCREATEINDEX(Value::character("n67"), Value::character("rpy"), fieldBlock("RPY", "rpy"));
  TreeReport r = TreeChecker("n67.ntx").check();
  // A full leaf of 66 and its separator use up all 67 keys and leave the last leaf empty; the
  // repair shares them out as 33, one in the root, and 33.
  EXPECT_EQ(r.leafCounts, (std::vector<int>{33, 33}));
  EXPECT_EQ(r.depth, 2);
  EXPECT_EQ(r.header.rootPage, 3072u);  // leaves at 1024 and 2048, the root last
  EXPECT_EQ(readFile("n67.ntx").size(), 4096u);
  EXPECT_EQ(table::RECNO(), 67);
}

TEST_F(IndexCreateTest, UniqueOrderStoresEachKeyOnceWithItsLowestRecord) {
  createTable("abc", {field("CR", "C", 1)});
  appendValues("CR", {Value::character("A"), Value::character("A"), Value::character("B")});
  DBCREATEINDEX(Value::character("abc"), Value::character("cr"), fieldBlock("CR", "cr"), Value::logical(true));
  TreeReport r = TreeChecker("abc.ntx").check();
  EXPECT_EQ(r.entries, (std::vector<TreeEntry>{{"A", 1}, {"B", 3}}));
  EXPECT_EQ(readFile("abc.ntx")[278], 1);
}

}  // namespace
}  // namespace rankfreq::index::testing
