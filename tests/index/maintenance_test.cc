// Key maintenance against a reference: thousands of inserts, deletes and key
// changes; after each batch the file on disk must hold a valid tree whose
// entries are exactly the reference, and a walk in both directions must
// visit them in that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "index/index_file.h"
#include "index/order_tree.h"
#include "index_test_support.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

// Parameter: key width and whether equal keys are ordered by record number.
class MaintenanceTest : public IndexTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
 protected:
  // An empty single-order file: header and one empty root leaf.
  void openEmpty(int width, bool recordOrdering) {
    io::OpenMode mode;
    mode.creation = io::FileCreation::CreateOrTruncate;
    io::File handle = io::File::open("m.ntx", mode);
    ASSERT_TRUE(handle.isOpen());
    file_ = std::make_unique<IndexFile>("m.ntx", std::move(handle));
    auto order = std::make_unique<IndexOrder>();
    order->setFile(file_.get());
    order->setKeyText("K");
    order->setFormat({KeyType::Character, width, 0});
    order->setGeometry(PageGeometry::forKeyWidth(width));
    order->setRecordOrdering(recordOrdering);
    if (recordOrdering) order->setKindFlags(uint16_t(order->kindFlags() | kind::kRecordOrdering));
    order_ = &file_->addOrder(std::move(order));
    file_->writeLock();
    file_->reset();
    ASSERT_TRUE(file_->file().truncate(1024));
    PinnedPage root(*file_, file_->allocatePage(*order_));
    order_->moveRoot(root.ref());
    root.reset();
    ASSERT_TRUE(file_->writeUnlock());
  }

  std::string makeKey(unsigned n) const {
    std::string k = std::to_string(n);
    k.resize(size_t(order_->keyWidth()), ' ');
    return k;
  }

  std::vector<TreeEntry> walk(bool forward) {
    OrderTree tree(*order_);
    std::vector<TreeEntry> out;
    file_->readLock();
    EXPECT_TRUE(forward ? tree.first() : tree.last());
    while (order_->currentRecord() != 0) {
      out.push_back({std::string(order_->currentKey().begin(), order_->currentKey().end()), order_->currentRecord()});
      EXPECT_TRUE(forward ? tree.next() : tree.previous());
    }
    file_->readUnlock();
    if (!forward) std::reverse(out.begin(), out.end());
    return out;
  }

  // At every entry of a forward walk, peeking ahead (as far as a batch
  // goes, a few entries, past the end) names the records of the entries
  // that follow in the reference, and leaves the position where it was.
  void expectPeeksFollowTheWalk(const std::vector<TreeEntry>& reference) {
    OrderTree tree(*order_);
    file_->readLock();
    ASSERT_TRUE(tree.first());
    for (size_t at = 0; order_->currentRecord() != 0; ++at) {
      for (size_t max : {size_t(1), size_t(2) + at % 7, reference.size() + 3}) {
        std::vector<uint32_t> peeked(max);
        peeked.resize(tree.peekForward(peeked.data(), max));
        std::vector<uint32_t> following;
        for (size_t k = at + 1; k < reference.size() && following.size() < max; ++k)
          following.push_back(reference[k].record);
        ASSERT_EQ(peeked, following) << "at entry " << at << ", up to " << max;
        ASSERT_EQ(order_->currentRecord(), reference[at].record);
      }
      ASSERT_TRUE(tree.next());
    }
    file_->readUnlock();
  }

  std::unique_ptr<IndexFile> file_;
  IndexOrder* order_ = nullptr;
};

TEST_P(MaintenanceTest, RandomChangesKeepTheTreeEqualToTheReference) {
  const int width = std::get<0>(GetParam());
  const bool recordOrdering = std::get<1>(GetParam());
  openEmpty(width, recordOrdering);
  std::mt19937 rng{unsigned(width) + (recordOrdering ? 1u : 0u)};
  // Reference: entries in key order, equal keys in insertion order (or in
  // record order with record-number ordering).
  std::vector<TreeEntry> reference;
  uint32_t nextRecord = 1;
  auto insert = [&](const std::string& key, uint32_t record) {
    OrderTree tree(*order_);
    ASSERT_TRUE(tree.insert(reinterpret_cast<const uint8_t*>(key.data()), record));
    auto at = std::upper_bound(reference.begin(), reference.end(), TreeEntry{key, record},
                               [recordOrdering](const TreeEntry& a, const TreeEntry& b) {
                                 if (a.key != b.key) return a.key < b.key;
                                 return recordOrdering && a.record < b.record;
                               });
    reference.insert(at, {key, record});
  };
  auto remove = [&](size_t position) {
    TreeEntry gone = reference[position];
    OrderTree tree(*order_);
    bool found = false;
    ASSERT_TRUE(tree.remove(reinterpret_cast<const uint8_t*>(gone.key.data()), gone.record, found));
    ASSERT_TRUE(found) << gone;
    reference.erase(reference.begin() + std::ptrdiff_t(position));
  };
  const int batches = 24;
  for (int batch = 0; batch < batches; ++batch) {
    file_->writeLock();
    // Grow during the first half, shrink to empty during the second.
    bool growing = batch < batches / 2;
    for (int op = 0; op < 150; ++op) {
      unsigned dice = rng() % 10;
      if (reference.empty() || (growing ? dice < 6 : dice < 2)) {
        insert(makeKey(rng() % 400), nextRecord++);
      } else if (dice < 8 || !growing) {
        remove(rng() % reference.size());
      } else {
        // A key change: the old entry goes, the record comes back under a new key.
        size_t position = rng() % reference.size();
        uint32_t record = reference[position].record;
        remove(position);
        insert(makeKey(rng() % 400), record);
      }
      if (HasFatalFailure()) return;
    }
    if (batch == batches - 1) {
      while (!reference.empty()) remove(rng() % reference.size());
    }
    ASSERT_TRUE(file_->writeUnlock());
    TreeReport report = TreeChecker("m.ntx").check();
    ASSERT_EQ(report.entries, reference) << "batch " << batch;
    ASSERT_EQ(walk(true), reference) << "batch " << batch;
    ASSERT_EQ(walk(false), reference) << "batch " << batch;
    expectPeeksFollowTheWalk(reference);
    if (HasFatalFailure()) return;
    EXPECT_EQ(report.header.rootPage, order_->rootPage());
  }
  // Emptied again: one empty root, every other page on the free list.
  TreeReport report = TreeChecker("m.ntx").check();
  EXPECT_EQ(report.pages, 1u);
  EXPECT_GT(report.freePages, 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyWidths, MaintenanceTest,
                         ::testing::Values(std::make_tuple(1, false), std::make_tuple(60, false),
                                           std::make_tuple(256, false), std::make_tuple(60, true)));

}  // namespace
}  // namespace rankfreq::index::testing
