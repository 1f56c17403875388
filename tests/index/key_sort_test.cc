// External sort and bottom-up build: many spilled runs give the same file as
// one run in memory, the temporary file never outlives the creation, and the
// tree's shape after the right-edge repair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "index/key_sorter.h"
#include "index/tree_builder.h"
#include "index_test_support.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

class KeySortTest : public IndexTestWithPrivateTemp {
 protected:
  // Sorts `keys` (record i + 1 has keys[i]) with runs of `runSize` and
  // writes the tree to `path`.
  void build(const std::vector<std::string>& keys, int width, uint64_t runSize, const std::string& path,
             bool unique = false) {
    io::OpenMode mode;
    mode.creation = io::FileCreation::CreateOrTruncate;
    io::File file = io::File::open(path, mode);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.truncate(1024));
    KeySorter::Options options;
    options.keyWidth = width;
    options.recordCount = keys.size();
    options.runSizeOverride = runSize;
    PageGeometry geo = PageGeometry::forKeyWidth(width);
    TreeBuilder builder(file, path, geo, 1024, false);
    {
      KeySorter sorter(options);
      for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(sorter.add(reinterpret_cast<const uint8_t*>(keys[i].data()), uint32_t(i + 1)));
      ASSERT_TRUE(sorter.finish());
      if (runSize != 0 && runSize < keys.size()) {
        EXPECT_GT(sorter.runCount(), 1);
      }
      const uint8_t* key;
      uint32_t record;
      std::string last;
      while (sorter.next(key, record)) {
        std::string k(reinterpret_cast<const char*>(key), size_t(width));
        if (unique && k == last) continue;
        last = k;
        ASSERT_TRUE(builder.add(key, record));
      }
    }
    uint32_t root = 0;
    ASSERT_TRUE(builder.finish(root));
    NtxHeader h;
    h.keyWidth = uint16_t(width);
    h.pageCapacity = uint16_t(geo.capacity);
    h.rootPage = root;
    h.updateCount = 1;
    h.keyText = "k";
    h.unique = unique;
    uint8_t page[kPageSize];
    encodeHeader(h, page);
    ASSERT_EQ(file.writeAt(page, kPageSize, 0), int64_t(kPageSize));
  }
};

std::vector<std::string> randomKeys(size_t n, int width, int distinct, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(rng() % unsigned(distinct));
    k.resize(size_t(width), ' ');
    keys.push_back(k);
  }
  return keys;
}

TEST_F(KeySortTest, ManyRunsGiveTheSameFileAsOneRunAndLeaveNoTemporaryFile) {
  const int width = 12;
  std::vector<std::string> keys = randomKeys(5000, width, 700, 7);
  build(keys, width, 5000, "one.ntx");
  build(keys, width, 37, "many.ntx");
  EXPECT_TRUE(tempDirEmpty());
  EXPECT_EQ(readFile("one.ntx"), readFile("many.ntx"));
  TreeReport report = TreeChecker("many.ntx").check();
  // Equal keys keep record order: the result is the stable sort.
  std::vector<TreeEntry> expected;
  for (size_t i = 0; i < keys.size(); ++i) expected.push_back({keys[i], uint32_t(i + 1)});
  std::stable_sort(expected.begin(), expected.end(),
                   [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
  EXPECT_EQ(report.entries, expected);
}

// Spilled keys lose their trailing blanks and the bytes they share with the
// key before them, and get both back: keys that are all blanks, full width,
// blanks inside or in front, bytes below the blank after blanks, keys that
// share long beginnings or begin another key, in widths below and above the
// 8-byte prefix.
TEST_F(KeySortTest, SpilledKeysComeBackWithTheirBlanks) {
  const std::vector<std::string> shapes = {
      "",   " ",     "a",          "a b",         "  a",          "a\x01",      "a \x01",  " \x1f",
      "zz", "a  b ", "abcdefghij", "abcdefghij1", "abcdefghij 2", "abcdefghiz", "abcdefgh"};
  for (int width : {3, 8, 9, 17, 256}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) {
      std::string k = shapes[size_t(i * 7) % shapes.size()];
      if (i % 3 == 0) k.append(size_t(width), 'x');  // some fill the whole width
      k.resize(size_t(width), ' ');
      keys.push_back(k);
    }
    build(keys, width, 400, "one.ntx");
    build(keys, width, 21, "many.ntx");
    EXPECT_EQ(readFile("one.ntx"), readFile("many.ntx"));
    std::vector<TreeEntry> expected;
    for (size_t i = 0; i < keys.size(); ++i) expected.push_back({keys[i], uint32_t(i + 1)});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TreeEntry& x, const TreeEntry& y) { return x.key < y.key; });
    EXPECT_EQ(TreeChecker("many.ntx").check().entries, expected);
  }
}

TEST_F(KeySortTest, RightEdgeIsRepairedToHalfFullPages) {
  struct Case {
    size_t records;
    std::vector<int> leaves;
  } cases[] = {
      {0, {0}},
      {66, {66}},
      {67, {33, 33}},
      // A leaf of 66, the separator, a leaf of 1: repaired to 34 and 33.
      {68, {34, 33}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.records; ++i) {
      std::string k = std::to_string(i);
      keys.push_back(std::string(5 - k.size(), '0') + k);
    }
    build(keys, 5, 0, "edge.ntx");
    TreeReport r = TreeChecker("edge.ntx").check();
    EXPECT_EQ(r.leafCounts, c.leaves) << c.records;
    EXPECT_EQ(r.entries.size(), c.records);
    EXPECT_EQ(readFile("edge.ntx").size(), 1024 * (1 + r.pages));
  }
}

// The slots a level's last page leaves unused hold what the page before it
// held there: the files compare byte for byte with those built before.
TEST_F(KeySortTest, LastPageOfALevelKeepsThePreviousPagesBytesInItsUnusedSlots) {
  const int width = 5;
  const int capacity = PageGeometry::forKeyWidth(width).capacity;
  // Five full leaves, each followed by its separator, and a last leaf three
  // quarters full, which needs no repair.
  const size_t records = 5 * size_t(capacity + 1) + size_t(capacity) * 3 / 4;
  std::vector<std::string> keys;
  for (size_t i = 0; i < records; ++i) {
    std::string k = std::to_string(i);
    keys.push_back(std::string(5 - k.size(), '0') + k);
  }
  build(keys, width, 0, "slots.ntx");
  std::vector<uint8_t> file = readFile("slots.ntx");
  const PageGeometry geo = PageGeometry::forKeyWidth(width);
  std::vector<uint8_t*> leaves;  // in file order
  for (size_t at = kPageSize; at < file.size(); at += kPageSize)
    if (PageView(file.data() + at, geo).child(0) == 0) leaves.push_back(file.data() + at);
  ASSERT_EQ(leaves.size(), 6u);
  PageView last(leaves[5], geo);
  ASSERT_EQ(last.count(), capacity * 3 / 4);
  const size_t from = last.offsetOf(last.count());
  EXPECT_EQ(std::vector<uint8_t>(leaves[5] + from, leaves[5] + kPageSize),
            std::vector<uint8_t>(leaves[4] + from, leaves[4] + kPageSize));
}

TEST_F(KeySortTest, DeepTreesKeepEveryInvariant) {
  // Width 100: 8 keys a page, so 3000 keys make a tree of several levels
  // whose right edge needs repair on more than one level.
  for (size_t n : {73u, 81u, 3000u}) {
    std::vector<std::string> keys = randomKeys(n, 100, 5000, unsigned(n));
    build(keys, 100, 0, "deep.ntx");
    TreeReport r = TreeChecker("deep.ntx").check();
    EXPECT_EQ(r.entries.size(), n);
    EXPECT_EQ(r.freePages, 0u);
  }
}

// Ten keys of width 4 in runs of two: the first run already goes to the sort file.
KeySorter::Options spillingEveryTwoKeys() {
  KeySorter::Options options;
  options.keyWidth = 4;
  options.recordCount = 10;
  options.runSizeOverride = 2;
  return options;
}

TEST_F(KeySortTest, TemporaryFileThatCannotBeCreatedFailsCleanly) {
  setenv("TMPDIR", (tempDir_ + "/missing").c_str(), 1);
  KeySorter sorter(spillingEveryTwoKeys());
  const uint8_t key[4] = {'a', 'b', 'c', 'd'};
  EXPECT_THROW(
      {
        for (uint32_t r = 1; r <= 10; ++r) sorter.add(key, r);
      },
      QuitRequested);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 20);
  EXPECT_EQ(errors[0].subCode, 1060);
  EXPECT_EQ(errors[0].subSystem, "DBFNTX");
  EXPECT_EQ(errors[0].osCode, 3);  // missing directory
  EXPECT_NE(errors[0].fileName.find("/missing/"), std::string::npos);
  EXPECT_TRUE(tempDirEmpty());
}

// The descriptor of the sort file open in this process, as /proc shows its
// target ("<dir>/#<inode> (deleted)" for a file that never had a name).
std::string openSortFile(const std::string& dir) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) return target;
  }
  return "";
}

TEST_F(KeySortTest, SortFileNeverHasANameWhereTheFileSystemAllows) {
  const int probe = ::open(tempDir_.c_str(), O_TMPFILE | O_RDWR, 0600);
  const bool nameless = probe >= 0;
  if (probe >= 0) ::close(probe);
  KeySorter sorter(spillingEveryTwoKeys());
  const uint8_t key[4] = {'a', 'b', 'c', 'd'};
  for (uint32_t r = 1; r <= 10; ++r) ASSERT_TRUE(sorter.add(key, r));
  const std::string target = openSortFile(tempDir_);
  ASSERT_NE(target, "") << "runs were written out, so the sort file is open";
  EXPECT_TRUE(tempDirEmpty()) << "no entry while it is in use";
  if (nameless) {
    EXPECT_EQ(target.rfind(tempDir_ + "/#", 0), 0u) << target;
  } else {
    EXPECT_EQ(target.rfind(tempDir_ + "/rfsort", 0), 0u) << target;
  }
  EXPECT_NE(target.find("(deleted)"), std::string::npos) << target;
}

TEST_F(KeySortTest, IndexFileNeverGrowsPastFourGigabytes) {
  io::OpenMode mode;
  mode.creation = io::FileCreation::CreateOrTruncate;
  io::File file = io::File::open("big.ntx", mode);
  ASSERT_TRUE(file.isOpen());
  // Room for exactly one more page below 4,294,967,295 bytes.
  const uint64_t lastPage = 4294967295ull / 1024 * 1024 - 1024;
  PageGeometry geo = PageGeometry::forKeyWidth(5);
  TreeBuilder builder(file, "big.ntx", geo, lastPage, false);
  const uint8_t key[5] = {'0', '0', '0', '0', '1'};
  bool ok = true;
  for (uint32_t r = 1; r <= uint32_t(geo.capacity) + 1 && ok; ++r) ok = builder.add(key, r);
  EXPECT_TRUE(ok);  // the first leaf fits
  uint32_t root = 0;
  EXPECT_THROW(builder.finish(root), QuitRequested);  // the second leaf would not
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 24);
  EXPECT_EQ(errors[0].fileName, "big.ntx");
  EXPECT_EQ(errors[0].description, "Index file would exceed 4294967295 bytes");
  EXPECT_LE(file.size(), int64_t(4294967295ull));
}

// A run's entries and their sort fill kRunBytes, or the run holds every
// entry when they fit.
TEST(RunSize, FollowsTheRule) {
  EXPECT_EQ(runSizeFor(100000, 164), kRunBytes / (164 + 32));
  EXPECT_EQ(runSizeFor(1000000, 9), 204600u);  // narrow keys: the sort items weigh most
  EXPECT_EQ(runSizeFor(10000, 9), 10000u);
  EXPECT_EQ(runSizeFor(1000000, 258), 28926u);
  EXPECT_EQ(runSizeFor(0, 9), 1u);
}

}  // namespace
}  // namespace rankfreq::index::testing
