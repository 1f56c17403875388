/*
 * Chooses axis ticks by trying steps from small to large and taking the first that gives few
 * enough. Year ticks are rounded inwards to stay within the range, value ticks outwards so that
 * the axis encloses the data.
 */
#include "render/ticks.h"

#include <algorithm>

namespace rankfreq::render {

namespace {

// Must stay ascending, because the first step that fits wins.
constexpr int kYearSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr int kMaxYearTicks = 15;
constexpr int kMaxValueTicks = 10;

// Floor and ceiling of a / b for b > 0, also for negative a.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }
// Division truncates towards zero, so only positive inexact quotients need raising: 7 / 5 gives 2,
// -7 / 5 gives -1.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + ((a % b != 0) && (a > 0)); }

}  // namespace

int multiplesWithin(int first, int last, int step) {
  if (last < first) return 0;
  // For 1965 to 1999 by 10 this is 199 - 197 + 1 = 3: 1970, 1980 and 1990.
  return static_cast<int>(floorDiv(last, step) - ceilDiv(first, step) + 1);
}

int smallestYearStep(const std::function<int(int step)>& ticksAt) {
  for (int step : kYearSteps)
    if (ticksAt(step) <= kMaxYearTicks) return step;
  return kYearSteps[std::size(kYearSteps) - 1];
}

YearTicks yearTicks(int first, int last) {
  YearTicks ticks;
  // Years run from 1 to 9999, so the largest step always fits.
  ticks.step = smallestYearStep([&](int step) { return multiplesWithin(first, last, step); });
  for (int64_t year = ceilDiv(first, ticks.step) * ticks.step; year <= last; year += ticks.step)
    ticks.years.push_back(static_cast<int>(year));
  return ticks;
}

ValueTicks valueTicks(int64_t lowest, int64_t highest) {
  lowest = std::min<int64_t>(lowest, 0);
  highest = std::max<int64_t>(highest, 0);
  ValueTicks ticks;
  for (int64_t power = 1;; power *= 10) {
    for (int64_t factor : {1, 2, 5}) {
      const int64_t step = factor * power;
      int64_t low = floorDiv(lowest, step) * step;
      int64_t high = ceilDiv(highest, step) * step;
      // An axis over nothing but zero still spans one step.
      if (high == low) high = low + step;
      // For -3 to 37, step 1 gives 41 ticks and step 2 gives 22; step 5 runs from -5 to 40 with
      // exactly 10 and is taken.
      if ((high - low) / step + 1 <= kMaxValueTicks) {
        ticks.step = step, ticks.low = low, ticks.high = high;
        for (int64_t v = low; v <= high; v += step) ticks.values.push_back(v);
        return ticks;
      }
    }
  }
}

}  // namespace rankfreq::render
