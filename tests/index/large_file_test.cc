// Index files past what byte-offset references address: creation predicts
// the size and switches to page-number references only when the file would
// not fit (the limit is lowered here, a real 4 GiB file does not belong in a
// test); such a file is walked and maintained like any other; a byte-offset
// file that maintenance would grow too far still fails; and pages past 4 GiB
// are written and read back in a sparse file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/ntx_format.h"
#include "index/tree_builder.h"
#include "index_test_support.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

using table::DBGOBOTTOM;
using table::DBGOTO;
using table::DBGOTOP;
using table::DBSKIP;
using table::EOF_;
using table::RECNO;

class LargeFileTest : public IndexTest {
 protected:
  void TearDown() override {
    setByteOffsetLimitForTesting(0);
    IndexTest::TearDown();
  }

  static std::string keyFor(int i, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", (i * 7919) % 10007);
    std::string key(text);
    key.resize(size_t(width), ' ');
    return key;
  }

  // Table `name` with T C `width` of `count` scattered keys, indexed on T.
  void indexedTable(const std::string& name, int width, int count) {
    createTable(name, {field("T", "C", width)});
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(table::DBAPPEND());
      ASSERT_TRUE(table::FIELDPUT("T", Value::character(keyFor(i, width))));
    }
    table::DBCOMMIT();
    DBCREATEINDEX(Value::character(name), Value::character("t"), fieldBlock("T", "t"));
  }

  // The area's entries in key order, walked forwards or backwards (then
  // reversed back), as "key#record".
  static std::vector<TreeEntry> walk(bool forward) {
    std::vector<TreeEntry> seen;
    if (forward) {
      for (DBGOTOP(); !EOF_(); DBSKIP(Value::integer(1)))
        seen.push_back({std::string(table::FIELDGET("T").text()), uint32_t(RECNO())});
    } else {
      DBGOBOTTOM();
      while (!table::BOF()) {
        seen.push_back({std::string(table::FIELDGET("T").text()), uint32_t(RECNO())});
        DBSKIP(Value::integer(-1));
      }
      std::reverse(seen.begin(), seen.end());
    }
    return seen;
  }

  // Entries in key order, equal keys by record: what every walk must give.
  static std::vector<TreeEntry> expected(const std::map<uint32_t, std::string>& keys) {
    std::vector<TreeEntry> all;
    for (const auto& [record, key] : keys) all.push_back({key, record});
    std::stable_sort(all.begin(), all.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
    return all;
  }

  static uint16_t kindOf(const std::string& path) {
    NtxHeader h;
    std::ifstream in(path, std::ios::binary);
    uint8_t page[kPageSize];
    in.read(reinterpret_cast<char*>(page), kPageSize);
    decodeHeader(page, h);
    return h.kindFlags;
  }
};

TEST_F(LargeFileTest, PredictedSizeIsTheSizeCreationWrites) {
  struct Case {
    int width;
    int records;
  };
  // Empty, one page, one full page, the first split, several levels.
  const Case cases[] = {{5, 0}, {5, 1}, {5, 66}, {5, 67}, {5, 4489}, {160, 4}, {160, 5}, {160, 26}, {160, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", " + std::to_string(c.records) + " records");
    const std::string name = "p" + std::to_string(c.width) + "_" + std::to_string(c.records);
    indexedTable(name, c.width, c.records);
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(std::filesystem::file_size(name + ".ntx"),
              predictedIndexBytes(uint64_t(c.records), pageCapacity(c.width)));
    EXPECT_EQ(kindOf(name + ".ntx"), kind::kValid1 | kind::kValid2);
  }
}

TEST_F(LargeFileTest, CreationPastTheLimitUsesPageNumbersAndTheFileIsWalkedAndMaintained) {
  const int width = 20, count = 900;
  const uint64_t predicted = predictedIndexBytes(count, pageCapacity(width));
  // At the predicted size the file still fits: byte offsets, as always.
  setByteOffsetLimitForTesting(predicted);
  indexedTable("fits", width, count);
  EXPECT_EQ(kindOf("fits.ntx"), kind::kValid1 | kind::kValid2);
  EXPECT_EQ(TreeChecker("fits.ntx").check().header.rootPage % kPageSize, 0u);

  // One byte less and the same build takes page numbers.
  setByteOffsetLimitForTesting(predicted - 1);
  indexedTable("large", width, count);
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(kindOf("large.ntx"), kind::kValid1 | kind::kValid2 | kind::kLargeFile);
  EXPECT_EQ(std::filesystem::file_size("large.ntx"), predicted);
  std::map<uint32_t, std::string> keys;
  for (int i = 1; i <= count; ++i) keys[uint32_t(i)] = keyFor(i, width);
  TreeReport report = TreeChecker("large.ntx").check();
  // The root is the last page written: its page number, not its offset.
  EXPECT_EQ(report.header.rootPage, predicted / kPageSize - 1);
  EXPECT_EQ(report.entries, expected(keys));
  EXPECT_EQ(walk(true), expected(keys));
  EXPECT_EQ(walk(false), expected(keys));

  // Maintenance: appends, key changes (an entry out, one in) and splits that
  // take new pages past the lowered limit, which page numbers allow.
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(table::DBAPPEND());
    std::string key = keyFor(count + i, width);
    ASSERT_TRUE(table::FIELDPUT("T", Value::character(key)));
    keys[uint32_t(RECNO())] = key;
  }
  for (uint32_t record = 1; record <= uint32_t(count); record += 3) {
    DBGOTO(Value::integer(record));
    std::string key = "a" + keyFor(int(record), width).substr(0, size_t(width) - 1);
    ASSERT_TRUE(table::FIELDPUT("T", Value::character(key)));
    keys[record] = key;
  }
  table::DBCOMMIT();
  ASSERT_TRUE(errors.empty());
  EXPECT_GT(std::filesystem::file_size("large.ntx"), predicted);
  report = TreeChecker("large.ntx").check();
  EXPECT_EQ(report.header.kindFlags & kind::kLargeFile, kind::kLargeFile);
  EXPECT_EQ(report.entries, expected(keys));
  EXPECT_EQ(walk(true), expected(keys));
  EXPECT_EQ(walk(false), expected(keys));
  DBSEEK(Value::character(keys[7]));
  EXPECT_TRUE(table::FOUND());
  EXPECT_EQ(std::string(table::FIELDGET("T").text()), keys[7]);
}

TEST_F(LargeFileTest, ByteOffsetFileThatMaintenanceWouldGrowPastTheLimitStillFails) {
  const int width = 20, count = 90;
  setByteOffsetLimitForTesting(predictedIndexBytes(count, pageCapacity(width)));
  indexedTable("tight", width, count);
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(kindOf("tight.ntx"), kind::kValid1 | kind::kValid2);
  // The error allows no default: the recording handler quits.
  bool quit = false;
  try {
    for (int i = 1; i <= 60; ++i) {
      ASSERT_TRUE(table::DBAPPEND());
      table::FIELDPUT("T", Value::character(keyFor(count + i, width)));
      table::DBCOMMIT();
    }
  } catch (const QuitRequested&) {
    quit = true;
  }
  EXPECT_TRUE(quit);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 24);
  EXPECT_EQ(errors[0].subCode, 1011);
  EXPECT_EQ(errors[0].fileName.substr(errors[0].fileName.size() - 9), "tight.ntx");
  EXPECT_EQ(errors[0].description, "Index file would exceed 4294967295 bytes");
  EXPECT_LE(std::filesystem::file_size("tight.ntx"), predictedIndexBytes(count, pageCapacity(width)));
}

// Page numbers from 4,194,304 on lie at 4 GiB and beyond: the tree is built
// there in a sparse file and read back through the page cache.
TEST_F(LargeFileTest, PagesPastFourGigabytesAreWrittenAndReadBack) {
  const uint64_t firstPage = 4194304;
  io::OpenMode mode;
  mode.creation = io::FileCreation::CreateOrTruncate;
  io::File out = io::File::open("sparse.ntx", mode);
  ASSERT_TRUE(out.isOpen());
  const int width = 8, count = 500;
  PageGeometry geo = PageGeometry::forKeyWidth(width);
  TreeBuilder builder(out, "sparse.ntx", geo, firstPage * kPageSize, true);
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", i * 3);
    keys.push_back(text);
    ASSERT_TRUE(builder.add(reinterpret_cast<const uint8_t*>(text), uint32_t(i + 1)));
  }
  uint32_t root = 0;
  ASSERT_TRUE(builder.finish(root));
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(uint64_t(root), builder.endOffset() / kPageSize - 1);
  EXPECT_GT(root, firstPage);
  struct stat st {};
  ASSERT_EQ(::stat("sparse.ntx", &st), 0);
  EXPECT_GT(uint64_t(st.st_size), 4294967296ull);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 64ull << 20);  // sparse: only the pages written take room

  IndexFile file("sparse.ntx", std::move(out));
  file.setLargeFile(true);
  std::vector<std::string> seen;
  std::function<void(uint32_t)> visit = [&](uint32_t ref) {
    ASSERT_GE(ref, firstPage);
    CachedPage* page = file.pin(ref, &geo);
    ASSERT_NE(page, nullptr) << "page " << ref;
    PinnedPage pin(file, page);
    PageView view(page->bytes(), geo);
    for (int i = 0; i <= view.count(); ++i) {
      if (!view.isLeaf()) visit(view.child(i));
      if (i < view.count()) {
        seen.emplace_back(reinterpret_cast<const char*>(view.key(i)), size_t(width));
        EXPECT_EQ(view.record(i), uint32_t(seen.size()));
      }
    }
  };
  visit(root);
  EXPECT_EQ(seen, keys);

  // A page changed in the cache is written back at its place past 4 GiB.
  ASSERT_TRUE(file.writeLock());
  CachedPage* page = file.pin(root, &geo);
  ASSERT_NE(page, nullptr);
  PageView(page->bytes(), geo).setRecord(0, 77777);
  file.markChanged(page);
  file.unpin(page);
  file.forgetOrdersForTesting();  // no header to write: only the page goes out
  ASSERT_TRUE(file.writeUnlock());
  file.dropCache();
  page = file.pin(root, &geo);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(PageView(page->bytes(), geo).record(0), 77777u);
  file.unpin(page);
  ASSERT_TRUE(errors.empty());
}

}  // namespace
}  // namespace rankfreq::index::testing
