/*
 * Pins down the size rules of the key buffer, a ring that keeps codes in order, and what it does
 * when full, empty or flooded with mouse moves.
 */
#include "console/type_ahead.h"

#include <gtest/gtest.h>

#include "console/key_codes.h"

namespace rankfreq::console {
namespace {

// Settings are held between 50 and 4096, so 0 and -3 give 50 and 5000 gives 4096.
TEST(TypeAhead, CapacityFollowsTheSetting) {
  const std::pair<int, int> cases[] = {{0, 50},  {1, 50},      {15, 50},     {50, 50},
                                       {51, 51}, {4096, 4096}, {5000, 4096}, {-3, 50}};
  for (const auto& [setting, capacity] : cases) {
    EXPECT_EQ(TypeAheadBuffer::capacityFor(setting), capacity) << setting;
  }
}

TEST(TypeAhead, OneSlotStaysFreeAndAFullRingDropsNewCodes) {
  // A capacity of 50 holds 49 codes.
  TypeAheadBuffer b(50);
  for (int i = 1; i <= 49; ++i) EXPECT_TRUE(b.put(i));
  EXPECT_EQ(b.size(), 49);
  EXPECT_FALSE(b.put(100));
  EXPECT_FALSE(b.put(101));
  EXPECT_EQ(b.size(), 49);
  for (int i = 1; i <= 49; ++i) EXPECT_EQ(b.take(), i);
  EXPECT_TRUE(b.empty());
  // Taking from an empty ring gives 0.
  EXPECT_EQ(b.take(), 0);
  // The ring wraps around.
  EXPECT_TRUE(b.put(7));
  EXPECT_EQ(b.peek(), 7);
  EXPECT_EQ(b.take(), 7);
}

TEST(TypeAhead, RepeatedMouseMovesAreCollapsedWhilePending) {
  TypeAheadBuffer b;
  EXPECT_TRUE(b.put(key::MouseMove));
  EXPECT_FALSE(b.put(key::MouseMove));
  EXPECT_EQ(b.size(), 1);
  EXPECT_EQ(b.take(), key::MouseMove);
  EXPECT_TRUE(b.put(key::MouseMove)) << "an empty ring takes the move again";
  // With a between them the two moves are not neighbours, so both are kept.
  EXPECT_TRUE(b.put('a'));
  EXPECT_TRUE(b.put(key::MouseMove));
  EXPECT_EQ(b.size(), 3);
}

TEST(TypeAhead, ResizeEmpties) {
  TypeAheadBuffer b;
  b.put('a');
  b.resize(100);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.capacity(), 100);
}

}  // namespace
}  // namespace rankfreq::console
