/*
 * Checks how numbers become fixed-width text, through tables of worked cases, properties over
 * pseudo-random numbers, and comparison with previousNumberToText, a reference conversion defined
 * among the tests. The table cases go through both the buffer form and the string form of
 * numberToText; a value that does not fit is expected as asterisks across the full width. The
 * reference places digits first, then settles rounding, carry and sign on the text itself. Most
 * buffers that are checked for overruns are prefilled with '#', so a byte written past the width
 * shows. The generators start from fixed seeds, so a failing number comes up again on the next
 * run.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <vector>

#include "runtime/operators.h"
#include "runtime/settings.h"
#include "runtime_test_support.h"

namespace rankfreq::runtime {
namespace {

// `expected` has to be exactly `width` characters long, padding included, because it is compared
// with that many bytes of the buffer. When `fits` is false it is a row of `width` asterisks.
struct TextCase {
  Value value;
  int width;
  int decimals;
  const char* expected;
  bool fits;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the case in a
// failure message; without it the struct would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  PrintTo(c.value, os);
  *os << " as " << c.width << "," << c.decimals;
}

class NumberToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberToText, WritesExactlyWidthBytes) {
  const TextCase& c = GetParam();
  char buffer[64];
  // The byte at index `width` must still be '#' after the call, so a case's width has to stay
  // below the buffer's 64 bytes for that check to read inside it.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(numberToText(c.value, c.width, c.decimals, buffer), c.fits);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.width)), c.expected);
  EXPECT_EQ(buffer[c.width], '#') << "wrote past the width";
  // The string form gives back no flag, so for a misfit the asterisks are the only sign of it.
  EXPECT_EQ(numberToText(c.value, c.width, c.decimals), c.expected);
}

// Width 7 with 2 decimals leaves four positions before the point, too few for 100000. Rounding
// 99.999 carries through its nines and gains a digit, giving 100.00. -0.001 rounds to zero and
// loses its sign. 0.5 does not fit width 3 with 2 decimals: ".50" fills it and leaves no position
// for the zero in front.
INSTANTIATE_TEST_SUITE_P(Examples, NumberToText,
                         ::testing::Values(TextCase{Value::floating(16.666666666666668, 10, 2), 7, 2, "  16.67", true},
                                           TextCase{Value::floating(33.333333333333336, 10, 2), 7, 2, "  33.33", true},
                                           TextCase{Value::floating(66.66666666666667, 10, 2), 7, 2, "  66.67", true},
                                           TextCase{Value::floating(100.0, 10, 2), 7, 2, " 100.00", true},
                                           TextCase{Value::integer(100), 7, 2, " 100.00", true},
                                           TextCase{Value::floating(99.999, 10, 3), 7, 2, " 100.00", true},
                                           TextCase{Value::floating(100000.0, 10, 2), 7, 2, "*******", false},
                                           TextCase{Value::integer(1000000), 6, 0, "******", false},
                                           TextCase{Value::integer(-5), 10, 0, "        -5", true},
                                           TextCase{Value::floating(-0.5, 10, 2), 5, 2, "-0.50", true},
                                           TextCase{Value::floating(-0.001, 10, 3), 5, 2, " 0.00", true},
                                           TextCase{Value::floating(0.5, 10, 2), 3, 2, "***", false}));

// Halves go away from zero, not to even: 2.5 reads 3 and 0.125 reads 0.13. 1.005 is stored
// slightly below the half, yet 1.01 is expected. With 16 significant digits, 12345678901234567890
// keeps 1234567890123456, and the next digit, 7, lifts its last 6 to 7 before the four zeros.
INSTANTIATE_TEST_SUITE_P(
    MoreCases, NumberToText,
    ::testing::Values(
        // whole numbers: sign needs its own position; zero is one digit
        TextCase{Value::integer(0), 3, 0, "  0", true}, TextCase{Value::integer(-123), 4, 0, "-123", true},
        TextCase{Value::integer(-123), 3, 0, "***", false}, TextCase{Value::integer(123456), 6, 0, "123456", true},
        TextCase{Value::integer(0), 3, 2, "***", false},
        TextCase{Value::longInt(INT64_MIN, 20), 20, 0, "-9223372036854775808", true},
        TextCase{Value::integer(-7), 6, 2, " -7.00", true},
        // floating: rounding carries, sign placement, misfits
        TextCase{Value::floating(9.96, 10, 2), 4, 1, "10.0", true},
        TextCase{Value::floating(-9.96, 10, 2), 5, 1, "-10.0", true},
        TextCase{Value::floating(-9.96, 10, 2), 4, 1, "****", false},
        TextCase{Value::floating(999.5, 10, 1), 3, 0, "***", false},
        TextCase{Value::floating(2.5, 10, 1), 3, 0, "  3", true},
        TextCase{Value::floating(0.125, 10, 3), 4, 2, "0.13", true},
        TextCase{Value::floating(1.005, 10, 3), 5, 2, " 1.01", true},
        TextCase{Value::floating(-16.67, 10, 2), 6, 2, "-16.67", true},
        TextCase{Value::floating(-16.67, 10, 2), 5, 2, "*****", false},
        TextCase{Value::floating(1980.0, 10, 0), 5, 0, " 1980", true},
        TextCase{Value::floating(0.0, 10, 0), 1, 0, "0", true},
        TextCase{Value::floating(-0.0, 10, 2), 5, 2, " 0.00", true},
        // a negative value that only becomes non-zero by rounding keeps its sign
        TextCase{Value::floating(-0.005, 10, 3), 5, 2, "-0.01", true},
        TextCase{Value::floating(-0.6, 10, 1), 3, 0, " -1", true},
        // 16 significant digits, then zeros
        TextCase{Value::floating(0.1234567890123456789, 10, 19), 21, 19, "0.1234567890123457000", true},
        TextCase{Value::floating(12345678901234567890.0, 20, 0), 20, 0, "12345678901234570000", true},
        // not a number, not finite
        TextCase{Value::character("12"), 4, 0, "****", false}, TextCase{Value::nil(), 2, 0, "**", false},
        TextCase{Value::floating(1.0 / 0.0, 10, 0), 5, 0, "*****", false}));

// For a floating value the width counts only the positions before the point: width 10 with 2
// decimals gives 10 + 1 + 2 = 13 characters. A whole number fills its own width, 10 when none is
// given. Text comes back with its trailing blank.
TEST(GeneralText, ShowsEachKind) {
  EXPECT_EQ(generalText(Value::character("abc ")), "abc ");
  EXPECT_EQ(generalText(Value::integer(42)), "        42");
  EXPECT_EQ(generalText(Value::integer(42, 4)), "  42");
  EXPECT_EQ(generalText(Value::floating(16.666666666666668, 10, 2)), "        16.67");
  EXPECT_EQ(generalText(Value::logical(true)), ".T.");
  EXPECT_EQ(generalText(Value::logical(false)), ".F.");
  EXPECT_EQ(generalText(Value::nil()), "NIL");
  EXPECT_EQ(generalText(Value::date(2451545)), "01/01/00");  // 2000-01-01
  EXPECT_EQ(generalText(Value::date(0)), "  /  /  ");
}

// With SET_FIXED on, the decimals setting (4) replaces the value's own single decimal, while its
// width of 3 still holds for the whole part, hence 3 + 1 + 4 = 8 characters. The settings outlive
// a test, so they are reset on both sides to keep other tests independent.
TEST(GeneralText, FixedUsesDecimalsSetting) {
  settings().reset();
  SET(SET_FIXED, Value::logical(true));
  SET(SET_DECIMALS, Value::integer(4));
  EXPECT_EQ(generalText(Value::floating(2.5, 3, 1)), "  2.5000");
  settings().reset();
}

}  // namespace
}  // namespace rankfreq::runtime

namespace rankfreq::runtime {
namespace {

// Whole values written through the floating path read the same as through
// the whole path, and fixed-point texts survive VAL and back.
TEST(NumberToTextProperties, FloatingAgreesWithWholeAndRoundTripsThroughVal) {
  // State of an xorshift generator. It must not start at zero, because shifting and xoring zero
  // yields zero for ever.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  char whole[24], floating[24];
  for (int i = 0; i < 20000; ++i) {
    // v lies in [-10^15, 10^15), well inside the range where a double holds every whole number, so
    // the cast below loses nothing and any difference comes from the conversion.
    const std::int64_t v = static_cast<std::int64_t>(next() % 2000000000000000ULL) - 1000000000000000LL;
    const int width = 17 + static_cast<int>(next() % 4);
    const int decimals = static_cast<int>(next() % 3);
    // Misfits are compared too: width 17 with 2 decimals leaves 14 positions for the whole part,
    // so a 15-digit number must fail on both paths and leave the same asterisks.
    ASSERT_EQ(numberToText(v, width, decimals, whole), numberToText(static_cast<double>(v), width, decimals, floating));
    ASSERT_EQ(std::string(whole, static_cast<std::size_t>(width)),
              std::string(floating, static_cast<std::size_t>(width)))
        << v;

    // cents / 100 runs from -10000.00 to 9999.99. The longest text, "-10000.00", takes exactly the
    // 9 characters asked for, so no text here degrades to asterisks, which VAL could not read
    // back.
    const std::int64_t cents = static_cast<std::int64_t>(next() % 2000000) - 1000000;
    const std::string text = numberToText(Value::floating(static_cast<double>(cents) / 100.0, 10, 2), 9, 2);
    const Value back = VAL(Value::character(text));
    ASSERT_EQ(numberToText(back, 9, 2), text) << cents;
  }
}

}  // namespace
}  // namespace rankfreq::runtime

namespace rankfreq::runtime {
namespace {

// The conversion as it was before it was rewritten, kept here only to show
// that the rewrite writes the same bytes.
// ---- previous conversion ----------------------------------------------------
bool noFit(int width, char* out) {
  // Overwrites digits that may already be in place, so a conversion can give up halfway through.
  // The constant false lets callers return this call directly.
  if (width > 0) std::memset(out, '*', static_cast<std::size_t>(width));
  return false;
}

// Next decimal digit of the fraction `f` (which keeps the rest).
int nextDigit(double& f) {
  // modf puts the integral part in `whole` and returns the rest, so repeated calls walk the
  // fraction from left to right: 0.25 gives 2, then 5, then zeros.
  double whole = 0.0;
  f = std::modf(f * 10.0, &whole);
  return static_cast<int>(whole + 0.01);
}

// Places digits from the right, then the sign, then the padding, and gives up as soon as `pos`
// runs off the left edge.
bool previousNumberToText(std::int64_t whole, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  // Index of the decimal point. Width 7 with 2 decimals puts it at 4, leaving 0 to 3 for the whole
  // part. Without decimals `point` is not used and the whole part takes the full width.
  const int point = width - decimals - 1;
  const int integerEnd = decimals > 0 ? point : width;  // integer part: [0, integerEnd)
  if (integerEnd < 0) return noFit(width, out);
  const bool negative = whole < 0;
  // Negating after the cast to unsigned gives INT64_MIN its magnitude 2^63; negating the signed
  // value would overflow.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
  int pos = integerEnd - 1;
  // The body runs at least once, so zero still writes one digit. If the whole part has no position
  // at all, that first digit already reports the misfit.
  do {
    if (pos < 0) return noFit(width, out);
    out[pos--] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign needs a position of its own: -123 in width 3 has used indexes 2 to 0 by now, so it
  // ends as "***".
  if (negative) {
    if (pos < 0) return noFit(width, out);
    out[pos--] = '-';
  }
  if (pos >= 0) std::memset(out, ' ', static_cast<std::size_t>(pos + 1));
  if (decimals > 0) {
    out[point] = '.';
    std::memset(out + point + 1, '0', static_cast<std::size_t>(decimals));
  }
  return true;
}

// Works in stages on `out`: whole digits, fraction digits, rounding, then sign and point.
// `firstSignificant` links them: it tells where the 16 significant digits begin, and whether and
// where a minus sign goes.
bool previousNumberToText(double number, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (!std::isfinite(number)) return noFit(width, out);
  if (decimals < 0) decimals = 0;
  const int point = width - decimals - 1;
  const int integerEnd = decimals > 0 ? point : width;
  if (integerEnd < 0) return noFit(width, out);

  // False for -0.0, which is not less than zero, so negative zero is written without a sign.
  const bool negative = number < 0;
  double integerPart = 0.0;
  double fraction = std::modf(std::fabs(number), &integerPart);

  // Integer digits, right to left.
  int firstSignificant = -1;
  // The added 0.01 keeps a quotient that falls a hair short from being cut to the digit below. For
  // 16: 1.6 + 0.01 splits into 1 and 0.61, and 6.1 + 0.01 truncates to 6. Going leftwards, the
  // last non-zero digit seen is the leading one, so `firstSignificant` ends there, or stays -1
  // when the whole part is zero.
  int pos = integerEnd - 1;
  do {
    if (pos < 0) return noFit(width, out);
    double quotient = 0.0;
    const double rest = std::modf(integerPart / 10.0 + 0.01, &quotient);
    const int digit = static_cast<int>(rest * 10.0 + 0.01);
    integerPart = quotient;
    out[pos] = static_cast<char>('0' + digit);
    if (digit != 0) firstSignificant = pos;
    --pos;
  } while (integerPart >= 1.0);
  if (pos >= 0) std::memset(out, ' ', static_cast<std::size_t>(pos + 1));

  // Decimal digits, left to right, for at most 16 significant places; the
  // positions after that are settled by the rounding walk.
  if (decimals > 0) {
    // The loop may stop before the right edge, so the positions it does not reach need their zeros
    // beforehand.
    std::memset(out + point + 1, '0', static_cast<std::size_t>(decimals));
    for (int k = point + 1; k < width; ++k) {
      if (firstSignificant >= 0 && k > firstSignificant + 16) break;
      const int digit = nextDigit(fraction);
      out[k] = static_cast<char>('0' + digit);
      // Stored as one less than the digit's index. A number starting in the whole part has the
      // point among its 16 digits and one starting here has not; the shift lets `firstSignificant
      // + 16` mark the last significant position in both cases.
      if (digit != 0 && firstSignificant < 0) firstSignificant = k - 1;
    }
  }

  // Rounding digit, and the number of positions beyond 16 significant digits.
  int beyond = 0;
  // Positive: that many positions on the right lie past the 16th significant digit and must become
  // zeros. Negative: that many significant digits are still unused after the text ends.
  if (firstSignificant >= 0) beyond = width - firstSignificant - 16 - (decimals > 0 ? 1 : 0);
  int roundDigit = nextDigit(fraction);
  // A 4 followed by nines is taken as a half that binary storage left slightly low. For 1.005 as
  // 5,2 `beyond` is 5 - 1 - 16 - 1 = -13; twelve nines follow the 4, and the thirteenth and last
  // digit looked at is 8, so the 4 counts as 5. An earlier digit below 9 leaves it a 4.
  if (roundDigit == 4 && beyond < 0) {
    const int look = -beyond;
    bool allNine = true;
    for (int i = 1; i <= look; ++i) {
      const int d = nextDigit(fraction);
      if (d < 9) {
        allNine = false;
        if (i == look && d >= 2) roundDigit = 5;
        break;
      }
    }
    if (allNine) roundDigit = 5;
  }
  bool roundUp = roundDigit >= 5;

  // Walk right to left: clear positions beyond the significant ones, then carry.
  for (pos = width - 1; pos >= 0; --pos) {
    // The point is not written until the end, so its position is stepped over and a carry passes
    // from the decimals to the whole part.
    if (decimals > 0 && pos == point) continue;
    if (beyond > 0) {
      // Among whole digits each cleared position overrides the decision, so the leftmost one, next
      // to the digits that stay, has the last word. Decimals further right hold only filler zeros,
      // so there the digit already drawn from the fraction keeps deciding.
      if (decimals == 0 || pos <= point + 1) roundUp = out[pos] > '4';
      out[pos] = '0';
      --beyond;
      continue;
    }
    if (!roundUp) break;
    const char c = out[pos];
    if (c == '9') {
      out[pos] = '0';
      continue;
    }
    roundUp = false;
    // Padding blanks sort below '0', so the other branch is a carry into empty space, which starts
    // a new leading digit: 9.96 as 4,1 goes from " 9.9" to "10.0".
    if (c >= '0') {
      ++out[pos];
      // A value that was all zeros before the carry becomes significant here,
      // so a negative one keeps its sign (-0.005 -> "-0.01", not "0.01").
      if (firstSignificant < 0) firstSignificant = (decimals > 0 && pos > point) ? pos - 1 : pos;
    } else {
      out[pos] = '1';
      firstSignificant = pos;
    }
    break;
  }
  // The carry left the field on the left, so one more digit would be needed: 999.5 as 3,0 turns to
  // "000" with the carry pending and ends as "***".
  if (roundUp) return noFit(width, out);

  // Without a significant digit the text is zero and stays unsigned. When the first one is a
  // decimal, the sign goes at `point - 2`, before the single zero: -0.5 as 5,2 has its point at 2
  // and its sign at 0. This comes after rounding because a carry can move the leading digit.
  if (negative && firstSignificant >= 0) {
    const int signPos = (decimals > 0 && firstSignificant >= point) ? point - 2 : firstSignificant - 1;
    if (signPos < 0) return noFit(width, out);
    out[signPos] = '-';
  }
  if (decimals > 0) out[point] = '.';
  return true;
}
// ---- end of the previous conversion -----------------------------------------

// Boundary values of a width and decimals: the largest and smallest numbers
// it holds and their neighbours, halves at the last place, negative zero.
std::vector<double> boundaryValues(int width, int decimals) {
  const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
  const double unit = std::pow(10.0, -decimals);  // the last place shown
  const double largest = std::pow(10.0, wholeDigits) - unit;
  // The sign costs one whole digit: width 5 with 2 decimals reaches up to 99.99 but only down to
  // -9.99.
  const double largestNegative = -(std::pow(10.0, wholeDigits - 1) - unit);
  std::vector<double> values = {0.0,
                                -0.0,
                                unit,
                                unit / 2,
                                unit * 0.49,
                                unit * 1.5,
                                unit * 2.5,
                                largest,
                                largest + unit / 2,
                                largest + unit * 0.49,
                                largest + unit,
                                largestNegative,
                                largestNegative - unit / 2,
                                largestNegative - unit,
                                std::nextafter(largest, 0.0),
                                std::nextafter(largest, 1e300),
                                std::nextafter(unit / 2, 0.0),
                                std::nextafter(unit / 2, 1.0)};
  // Walks a copy, because push_back may reallocate the vector and would invalidate the loop's
  // iterators.
  for (double v : std::vector<double>(values)) values.push_back(-v);
  // Halves at the last place across magnitudes (x.xx5 and the like).
  for (int digits = 1; digits <= 17; ++digits) {
    // With 2 decimals, `digits` = 3 gives base 1, so the multiplier 1.0 yields 1.005 and -1.005.
    const double base = std::pow(10.0, digits - 1 - decimals);
    for (double m : {1.0, 1.25, 4.5, 9.5, 12.345, 99.95, 123456.5}) {
      values.push_back(base * m + unit / 2);
      values.push_back(-(base * m + unit / 2));
    }
  }
  return values;
}

// The rewrite writes the same bytes wherever the previous conversion was
// right: everywhere for whole numbers, and for floating ones whose whole part
// is below 10^15 (from about 1.4 * 10^15 up the previous one computed the
// whole part's last digits in floating point and could be one off; see
// WholePartAboveTenToTheFifteenthIsExact).
TEST(NumberToTextRewrite, WritesWhatThePreviousConversionWrote) {
  char now[128], before[128];
  auto compare = [&](double v, int width, int decimals) {
    // Infinity leaves here too. NaN does not, since comparing it gives false, so its asterisks are
    // compared.
    if (std::fabs(v) >= 1e15) return;
    std::memset(now, '#', sizeof now);
    std::memset(before, '#', sizeof before);
    ASSERT_EQ(numberToText(v, width, decimals, now), previousNumberToText(v, width, decimals, before))
        << std::setprecision(17) << v << " as " << width << "," << decimals;
    // One byte more than the width is compared, so a write just past the end in either buffer
    // shows against the other's '#'. A failed ASSERT ends only this lambda call; the surrounding
    // loops go on.
    ASSERT_EQ(std::string(now, static_cast<std::size_t>(width) + 1),
              std::string(before, static_cast<std::size_t>(width) + 1))
        << std::setprecision(17) << v << " as " << width << "," << decimals;
  };
  auto compareWhole = [&](std::int64_t whole, int width, int decimals) {
    std::memset(now, '#', sizeof now);
    std::memset(before, '#', sizeof before);
    ASSERT_EQ(numberToText(whole, width, decimals, now), previousNumberToText(whole, width, decimals, before));
    ASSERT_EQ(std::string(now, static_cast<std::size_t>(width) + 1),
              std::string(before, static_cast<std::size_t>(width) + 1))
        << whole << " as " << width << "," << decimals;
  };
  for (int width = 1; width <= 40; ++width) {
    // The range goes past sensible values on purpose: -1 is treated as 0 by the reference, and
    // decimals equal to the width or above leave no room for a whole digit.
    for (int decimals = -1; decimals <= width + 1; ++decimals) {
      for (double v : boundaryValues(width, decimals < 0 ? 0 : decimals)) {
        compare(v, width, decimals);
        // Converting a double outside the 64-bit range is undefined, and boundary values reach
        // about 10^40 here, so larger ones skip the whole-number path.
        if (std::fabs(v) < 9e18) compareWhole(static_cast<std::int64_t>(v), width, decimals);
      }
    }
  }
  for (std::int64_t whole : {INT64_MIN, INT64_MAX, INT64_MIN + 1, std::int64_t{0}, std::int64_t{-1}})
    for (int width = 1; width <= 24; ++width)
      for (int decimals = -1; decimals <= 3; ++decimals) compareWhole(whole, width, decimals);
  for (double v :
       {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 5e-324, 1e-300, 1e-20, 0.000045, 1.005, 2.675, 1e14 + 0.5, 999999999999999.9,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    for (int width = 1; width <= 60; ++width)
      for (int decimals = 0; decimals < width; ++decimals) {
        compare(v, width, decimals);
        compare(-v, width, decimals);
      }
  }
  // And a sweep of numbers of every magnitude from 10^-22 to 10^15.
  std::uint64_t state = 0x243f6a8885a308d3ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 300000; ++i) {
    const int width = 1 + static_cast<int>(next() % 30);
    const int decimals = static_cast<int>(next() % static_cast<std::uint64_t>(width));
    // Dropping 11 bits leaves 53, as many as a double's mantissa holds, so dividing by 2^53 is
    // exact and gives a value in [0, 1). The exponent added next runs from -22 to 14, which keeps
    // v under the limit in `compare`.
    const double mantissa = static_cast<double>(next() >> 11) / 9007199254740992.0;
    const double v = mantissa * std::pow(10.0, static_cast<int>(next() % 37) - 22);
    compare((next() & 1) ? -v : v, width, decimals);
  }
}

// Whole parts from 10^15 up show their own digits (to 16 significant ones,
// then zeros), where the previous conversion was one off in the last digit.
TEST(NumberToTextRewrite, WholePartAboveTenToTheFifteenthIsExact) {
  // Both texts are pinned, so a change to the reference shows up as well. 99999999999999984 has 17
  // digits: the 16 kept are followed by a 4, which rounds down and becomes a zero.
  struct Case {
    double value;
    int width, decimals;
    const char* expected;
    const char* previous;  // what the previous conversion wrote
  };
  const Case cases[] = {
      {9999999999999998.0, 16, 0, "9999999999999998", "9999999999999997"},
      {1407375038521821.0, 18, 0, "  1407375038521821", "  1407375038521820"},
      {-1407383007142811.0, 20, 2, "-1407383007142811.00", "-1407383007142810.00"},
      {99999999999999984.0, 17, 0, "99999999999999980", "99999999999999970"},
  };
  for (const Case& c : cases) {
    char now[64], before[64];
    EXPECT_TRUE(numberToText(c.value, c.width, c.decimals, now));
    EXPECT_EQ(std::string(now, static_cast<std::size_t>(c.width)), c.expected);
    previousNumberToText(c.value, c.width, c.decimals, before);
    EXPECT_EQ(std::string(before, static_cast<std::size_t>(c.width)), c.previous);
  }
  // Every whole number from 10^15 up to 2^53 (all of them doubles) reads as itself.
  std::uint64_t state = 0x13198a2e03707344ULL;
  for (int i = 0; i < 100000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // These numbers have 16 digits, the most that are shown exactly, so width 20 leaves four
    // blanks in front.
    const std::uint64_t whole = 1000000000000000ULL + state % (9007199254740992ULL - 1000000000000000ULL);
    char now[24];
    ASSERT_TRUE(numberToText(static_cast<double>(whole), 20, 0, now));
    ASSERT_EQ(std::string(now, 20), std::string(4, ' ') + std::to_string(whole)) << whole;
  }
}

}  // namespace
}  // namespace rankfreq::runtime
