// The tick rules of both axes, worked by hand.
#include "render/ticks.h"

#include <gtest/gtest.h>

namespace rankfreq::render {
namespace {

TEST(YearTicks, SmallestStepWithAtMostFifteenTicks) {
  struct Case {
    int first, last, step;
    std::vector<int> years;
  } cases[] = {
      {1990, 1990, 1, {1990}},
      {1980, 1994, 1, {1980, 1981, 1982, 1983, 1984, 1985, 1986, 1987, 1988, 1989, 1990, 1991, 1992, 1993, 1994}},
      // 16 years: step 1 gives 16 ticks, step 2 gives 8.
      {1980, 1995, 2, {1980, 1982, 1984, 1986, 1988, 1990, 1992, 1994}},
      // Odd ends: the multiples of 2 inside 1981..2009 are 14.
      {1981, 2009, 2, {1982, 1984, 1986, 1988, 1990, 1992, 1994, 1996, 1998, 2000, 2002, 2004, 2006, 2008}},
      {1900, 2024, 10, {1900, 1910, 1920, 1930, 1940, 1950, 1960, 1970, 1980, 1990, 2000, 2010, 2020}},
      {1625, 2024, 50, {1650, 1700, 1750, 1800, 1850, 1900, 1950, 2000}},
      {1, 9999, 1000, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}},
      // A single year between two multiples of a larger step still gets step 1.
      {1999, 2001, 1, {1999, 2000, 2001}},
  };
  for (const Case& c : cases) {
    const YearTicks ticks = yearTicks(c.first, c.last);
    EXPECT_EQ(ticks.step, c.step) << c.first << ".." << c.last;
    EXPECT_EQ(ticks.years, c.years) << c.first << ".." << c.last;
  }
}

TEST(ValueTicks, SmallestStepWithAtMostTenTicksAndZeroAlwaysOne) {
  struct Case {
    int64_t lowest, highest, step, low, high;
  } cases[] = {
      {0, 0, 1, 0, 1},            // nothing but zero still spans one step
      {0, 9, 1, 0, 9},            // ten ticks
      {0, 10, 2, 0, 10},          // eleven would be too many
      {0, 19, 5, 0, 20},          // step 2 would need eleven (0..20)
      {0, 45, 5, 0, 45},
      {0, 46, 10, 0, 50},
      {-3, 12, 2, -4, 12},        // below zero: nine ticks
      {-30, 12, 5, -30, 15},      // step 5: -30..15 is ten ticks
      {-12, -3, 2, -12, 0},       // all negative: zero is still a tick
      {0, 1234567, 200000, 0, 1400000},
      {5, 7, 1, 0, 7},            // the axis starts at zero
  };
  for (const Case& c : cases) {
    const ValueTicks ticks = valueTicks(c.lowest, c.highest);
    EXPECT_EQ(ticks.step, c.step) << c.lowest << ".." << c.highest;
    EXPECT_EQ(ticks.low, c.low) << c.lowest << ".." << c.highest;
    EXPECT_EQ(ticks.high, c.high) << c.lowest << ".." << c.highest;
    EXPECT_LE(ticks.values.size(), 10u);
    EXPECT_NE(std::find(ticks.values.begin(), ticks.values.end(), 0), ticks.values.end());
  }
}

}  // namespace
}  // namespace rankfreq::render
