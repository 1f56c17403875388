// The page cache's reference map against a plain map: puts, replacements and
// removals in a seeded random order, with references that are multiples of
// the page size (as byte offsets are) and small page numbers, so probe runs
// collide, wrap around the table's end and are shifted back on removal.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "index/page_map.h"
#include "index/pager.h"

namespace rankfreq::index {
namespace {

TEST(PageMap, AgreesWithAPlainMapThroughPutsReplacementsAndRemovals) {
  for (uint32_t unit : {1u, 1024u}) {
    SCOPED_TRACE(unit);
    std::vector<CachedPage> pages(64);
    PageMap map;
    std::map<uint32_t, CachedPage*> expected;
    std::mt19937 random(unit);
    for (int step = 0; step < 200000; ++step) {
      const uint32_t ref = (random() % 3000 + 1) * unit;
      CachedPage* page = &pages[random() % pages.size()];
      if (random() % 3 == 0) {
        map.erase(ref);
        expected.erase(ref);
      } else {
        map.put(ref, page);
        expected[ref] = page;
      }
      if (step % 1000 == 0) {
        for (uint32_t r = unit; r <= 3001 * unit; r += unit) {
          auto it = expected.find(r);
          ASSERT_EQ(map.find(r), it == expected.end() ? nullptr : it->second) << step << " " << r;
        }
      }
    }
    map.clear();
    for (const auto& [ref, page] : expected) EXPECT_EQ(map.find(ref), nullptr);
  }
}

TEST(PageMap, ReferenceZeroNamesNoPage) {
  CachedPage page;
  PageMap map;
  map.put(0, &page);
  EXPECT_EQ(map.find(0), nullptr);
  map.put(1024, &page);
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_EQ(map.find(1024), &page);
}

}  // namespace
}  // namespace rankfreq::index
