// The read cache of table records keeps every copy equal to the record's
// current bytes: a write to a record the walk has taken, to one read in the
// batch of the walk's next records, or to one in neither is seen by the next
// read of it, whichever batch holds it by then, and a record read again out
// of turn is the one last written.
#include "table/record_cache.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "io/file_io.h"
#include "support/scratch_test.h"

namespace rankfreq::table::testing {
namespace {

constexpr uint16_t kHeader = 32;
constexpr uint16_t kLength = 16;
constexpr uint32_t kRecords = 3000;

class RecordCacheTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    io::OpenMode mode;
    mode.creation = io::FileCreation::CreateOrTruncate;
    file_ = io::File::open("t.dbf", mode);
    ASSERT_TRUE(file_.isOpen());
    std::string bytes(kHeader, 'h');
    for (uint32_t r = 1; r <= kRecords; ++r) bytes += stored(r);
    ASSERT_EQ(file_.writeAt(bytes.data(), bytes.size(), 0), int64_t(bytes.size()));
    cache_.configure(kHeader, kLength, true);
  }

  // The bytes record `r` holds in the file.
  static std::string stored(uint32_t r) {
    std::string s = "record " + std::to_string(r);
    s.resize(kLength, '.');
    return s;
  }

  std::string load(uint32_t r) {
    std::string out(kLength, '\0');
    EXPECT_EQ(cache_.load(file_, r, reinterpret_cast<uint8_t*>(out.data())), kLength) << "record " << r;
    return out;
  }

  void patch(uint32_t r, const std::string& bytes, uint16_t offset = 0) {
    cache_.patch(r, offset, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
  }

  io::File file_;
  RecordCache cache_;
};

TEST_F(RecordCacheTest, WritesReachEveryCopyAlongAWalkInKeyOrder) {
  if (cache_.prefetchCapacity() == 0) GTEST_SKIP() << "no batched reads here";
  std::vector<uint32_t> order(kRecords);
  std::iota(order.begin(), order.end(), 1u);
  std::shuffle(order.begin(), order.end(), std::mt19937{5});
  const size_t batch = cache_.prefetchBatch();
  const size_t named = cache_.prefetchCapacity();  // the set and the batches read ahead
  ASSERT_LT(named + batch, size_t(kRecords));

  // The walk as an index walk runs it: at each batch boundary it names the
  // records to come. Every record is rewritten right after the walk reads
  // it; in passing, one record of the batch read ahead and one of a later
  // batch are rewritten before the walk gets there.
  std::vector<std::string> expected(kRecords + 1);
  for (uint32_t r = 1; r <= kRecords; ++r) expected[r] = stored(r);
  for (size_t at = 0; at < order.size(); ++at) {
    if (at % batch == 0) cache_.prefetch(file_, order.data() + at, order.size() - at);
    const uint32_t r = order[at];
    ASSERT_EQ(load(r), expected[r]) << "at " << at;
    expected[r].replace(0, 3, "new");
    patch(r, "new");
    ASSERT_EQ(load(r), expected[r]) << "read again at " << at;
    if (at % batch == 20) {
      // One taken earlier in this batch, read again out of turn.
      const uint32_t earlier = order[at - 10];
      expected[earlier].replace(4, 3, "old");
      patch(earlier, "old", 4);
      ASSERT_EQ(load(earlier), expected[earlier]) << "at " << at;
    }
    if (at % batch == 7) {
      for (size_t ahead : {at + batch, at + named - batch, at + named}) {
        if (ahead >= order.size()) continue;
        const uint32_t later = order[ahead];
        expected[later].replace(9, 4, "ahd" + std::to_string(at % 10));
        patch(later, expected[later].substr(9, 4), 9);
        // The batches ahead are being read already; a record named later
        // is read from the file when the walk gets there, and the table
        // writes it back before then, as here.
        if (ahead - at / batch * batch >= named) {
          ASSERT_EQ(file_.writeAt(expected[later].data(), kLength, kHeader + int64_t(later - 1) * kLength),
                    int64_t(kLength));
        }
      }
    }
  }
}

}  // namespace
}  // namespace rankfreq::table::testing
