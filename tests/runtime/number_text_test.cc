#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/operators.h"
#include "runtime/settings.h"
#include "runtime_test_support.h"

namespace rankfreq::runtime {
namespace {

struct TextCase {
  Value value;
  int width;
  int decimals;
  const char* expected;
  bool fits;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  PrintTo(c.value, os);
  *os << " as " << c.width << "," << c.decimals;
}

class NumberToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberToText, WritesExactlyWidthBytes) {
  const TextCase& c = GetParam();
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(numberToText(c.value, c.width, c.decimals, buffer), c.fits);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.width)), c.expected);
  EXPECT_EQ(buffer[c.width], '#') << "wrote past the width";
  EXPECT_EQ(numberToText(c.value, c.width, c.decimals), c.expected);
}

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
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  char whole[24], floating[24];
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t v = static_cast<std::int64_t>(next() % 2000000000000000ULL) - 1000000000000000LL;
    const int width = 17 + static_cast<int>(next() % 4);
    const int decimals = static_cast<int>(next() % 3);
    ASSERT_EQ(numberToText(v, width, decimals, whole), numberToText(static_cast<double>(v), width, decimals, floating));
    ASSERT_EQ(std::string(whole, static_cast<std::size_t>(width)),
              std::string(floating, static_cast<std::size_t>(width)))
        << v;

    const std::int64_t cents = static_cast<std::int64_t>(next() % 2000000) - 1000000;
    const std::string text = numberToText(Value::floating(static_cast<double>(cents) / 100.0, 10, 2), 9, 2);
    const Value back = VAL(Value::character(text));
    ASSERT_EQ(numberToText(back, 9, 2), text) << cents;
  }
}

}  // namespace
}  // namespace rankfreq::runtime
