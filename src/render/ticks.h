// Where the axes of the charts get their ticks.
//
// Year axes: ticks at the multiples of the smallest step of 1, 2, 5, 10, 20,
// 50, 100, 200, 500, 1000 that puts at most 15 ticks between the first and
// the last year (inclusive). Value axes: the smallest step of 1, 2 or 5
// times a power of ten (at least 1: every value drawn is a count) whose
// multiples from the one at or below the lowest value to the one at or above
// the highest number at most 10; 0 is always among them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace rankfreq::render {

struct YearTicks {
  int step = 1;
  std::vector<int> years;  // ascending, each within the range
};
YearTicks yearTicks(int first, int last);

// The smallest year step of the rule above at which `ticksAt(step)` (the
// ticks that step would give) is at most 15; the largest step when none is.
int smallestYearStep(const std::function<int(int step)>& ticksAt);

// How many multiples of `step` lie within first..last.
int multiplesWithin(int first, int last, int step);

struct ValueTicks {
  int64_t step = 1;
  int64_t low = 0;   // the lowest tick: <= min(lowest, 0)
  int64_t high = 0;  // the highest tick: >= max(highest, 0), > low
  std::vector<int64_t> values;  // low, low + step, ..., high
};
ValueTicks valueTicks(int64_t lowest, int64_t highest);

}  // namespace rankfreq::render
