// The pager caches pages by reference without knowing what they hold: a
// window read around a miss serves the pages after it, never over a cached
// copy that may be newer than the file; pinned and changed pages outlive any
// amount of reading; changed pages go out in one write pass and are clean
// after it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "index/pager.h"
#include "runtime/coding.h"
#include "support/scratch_test.h"

namespace rankfreq::index {
namespace {

constexpr uint32_t kPages = 2048;  // 2 MiB: sixteen 128-page windows

class PagerTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    io::OpenMode mode;
    mode.creation = io::FileCreation::CreateOrTruncate;
    io::File file = io::File::open("p.ntx", mode);
    ASSERT_TRUE(file.isOpen());
    std::vector<uint8_t> bytes(size_t(kPages) * kPageSize);
    for (uint32_t page = 0; page < kPages; ++page) fill(bytes.data() + size_t(page) * kPageSize, page);
    ASSERT_EQ(file.writeAt(bytes.data(), bytes.size(), 0), int64_t(bytes.size()));
    pager_.emplace("p.ntx", std::move(file));
  }

  // Page `number` as the file holds it: its number, then bytes that follow it.
  static void fill(uint8_t* page, uint32_t number) {
    for (size_t i = 0; i < kPageSize; ++i) page[i] = uint8_t(number * 7 + i);
    runtime::writeLe32(page, number);
  }
  static bool holds(const CachedPage* page, uint32_t number) {
    uint8_t expected[kPageSize];
    fill(expected, number);
    return page != nullptr && std::memcmp(page->bytes(), expected, kPageSize) == 0;
  }
  // References are byte offsets here.
  static uint32_t ref(uint32_t number) { return number * uint32_t(kPageSize); }

  CachedPage* pinFromDisk(uint32_t number) {
    CachedPage* page = pager_->load(ref(number));
    if (page != nullptr) pager_->admit(page, ref(number), false);
    return page;
  }

  std::optional<Pager> pager_;
};

TEST_F(PagerTest, AWindowServesTheNextPagesButNeverOverANewerCachedCopy) {
  CachedPage* changed = pinFromDisk(3);
  ASSERT_TRUE(holds(changed, 3));
  changed->bytes()[100] ^= 0xFF;
  pager_->markChanged(changed);
  pager_->unpin(changed);

  // Near the last read: the aligned window around it is read whole.
  CachedPage* page = pinFromDisk(1);
  ASSERT_TRUE(holds(page, 1));
  pager_->unpin(page);
  for (uint32_t number : {2u, 4u, 127u}) EXPECT_TRUE(holds(pager_->find(ref(number)), number)) << number;
  EXPECT_EQ(pager_->find(ref(128)), nullptr);  // the next window
  EXPECT_EQ(pager_->find(0), nullptr);         // the header is never a page
  EXPECT_EQ(pager_->find(ref(3)), changed);
  EXPECT_FALSE(holds(changed, 3));

  ASSERT_TRUE(pager_->writeChanged());
  EXPECT_FALSE(changed->changed());
  uint8_t back[kPageSize];
  ASSERT_EQ(pager_->file().readAt(back, kPageSize, int64_t(ref(3))), int64_t(kPageSize));
  EXPECT_EQ(std::memcmp(back, changed->bytes(), kPageSize), 0);
}

TEST_F(PagerTest, PinnedAndChangedPagesOutliveReadingTheWholeFile) {
  CachedPage* pinned = pinFromDisk(10);
  CachedPage* changed = pinFromDisk(20);
  ASSERT_TRUE(pinned != nullptr && changed != nullptr);
  changed->bytes()[0] ^= 0xFF;
  pager_->markChanged(changed);
  pager_->unpin(changed);
  // Window after window: twice as many pages as there are buffers.
  for (uint32_t number = 1; number < kPages; number += 64) {
    CachedPage* page = pager_->find(ref(number));
    if (page != nullptr) pager_->pin(page);
    else page = pinFromDisk(number);
    ASSERT_TRUE(holds(page, number)) << number;
    pager_->unpin(page);
  }
  EXPECT_EQ(pager_->find(ref(11)), nullptr);  // read early, reused since
  EXPECT_EQ(pager_->find(ref(10)), pinned);
  EXPECT_TRUE(holds(pinned, 10));
  EXPECT_EQ(pager_->find(ref(20)), changed);
  EXPECT_EQ(changed->bytes()[0], uint8_t(20 ^ 0xFF));  // the page number's low byte, changed
  pager_->unpin(pinned);
  ASSERT_TRUE(pager_->writeChanged());
  pager_->dropAll();
  EXPECT_EQ(pager_->find(ref(10)), nullptr);
  CachedPage* again = pinFromDisk(20);
  EXPECT_EQ(again->bytes()[0], changed->bytes()[0]);
  pager_->unpin(again);
}

}  // namespace
}  // namespace rankfreq::index
