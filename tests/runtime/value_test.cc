/*
 * Pins the observable behaviour of runtime values: standard widths, display attributes,
 * conversions between kinds, and text storage. The cases sit on edges where a small change in a
 * threshold or a buffer policy would show.
 */
#include "runtime/value.h"

#include <gtest/gtest.h>

namespace rankfreq::runtime {
namespace {

// The width is 10 while the printed number, sign included, fits ten characters: -999999999 does,
// -1000000000 needs eleven and gets 20. A double holding the same whole number must agree.
TEST(Value, StandardWidthBoundaries) {
  const struct {
    std::int64_t v;
    int width;
  } cases[] = {{0, 10},         {-999999999, 10}, {-1000000000, 20}, {9999999999LL, 10}, {10000000000LL, 20},
               {INT32_MAX, 10}, {INT32_MIN, 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(Value::whole(c.v).width(), c.width) << c.v;
    EXPECT_EQ(Value::floating(static_cast<double>(c.v)).width(), c.width) << c.v;
  }
  // The kind changes just past INT32_MAX, although the width stays 10 up to 9999999999.
  EXPECT_EQ(Value::whole(INT32_MAX).kind(), ValueKind::Integer);
  EXPECT_EQ(Value::whole(std::int64_t{INT32_MAX} + 1).kind(), ValueKind::Long);
}

TEST(Value, DisplayAttributes) {
  const Value pct = Value::floating(16.67, 4, 2);
  // Four places before the point, the point and two decimals: 4 + 1 + 2 = 7.
  EXPECT_EQ(pct.displayWidth(), 7);
  EXPECT_EQ(Value::integer(5, 6).displayWidth(), 6);
  EXPECT_EQ(pct.withDisplay(3, 1).decimals(), 1);
  EXPECT_EQ(Value::integer(5).withDisplay(3, 2).decimals(), 0);  // whole numbers carry no decimals
  EXPECT_EQ(Value::integer(5, 100000).width(), 65535);           // 16-bit count
  EXPECT_EQ(Value::character("x").width(), 0);
}

TEST(Value, ConversionsOfOtherKinds) {
  EXPECT_EQ(Value::floating(-2.9).asInt64(), -2);
  // A double beyond the 64-bit range is held at the limit.
  EXPECT_EQ(Value::floating(1e300).asInt64(), INT64_MAX);
  EXPECT_EQ(Value::character("12").asDouble(), 0.0);
  EXPECT_EQ(Value::integer(1).text(), "");
  EXPECT_FALSE(Value::integer(1).logical());
  EXPECT_EQ(Value::date(2451545).dateDay(), 2451545);
}

TEST(Value, TextKeepsEveryByteAndReusesItsBuffer) {
  // The explicit length keeps the bytes after the embedded NUL.
  const std::string bytes("a\0b\xff", 4);
  Value v = Value::character(bytes);
  EXPECT_EQ(v.text(), bytes);
  Value n = Value::integer(3, 4);
  n.setText(std::string(200, 'x'));
  EXPECT_TRUE(n.isCharacter());
  EXPECT_EQ(n.width(), 0);
  const char* buffer = n.text().data();
  n.setText("short");
  EXPECT_EQ(n.text(), "short");
  EXPECT_EQ(n.text().data(), buffer);
  Value copy = n;
  EXPECT_EQ(copy.text(), "short");
  EXPECT_NE(copy.text().data(), n.text().data());
}

}  // namespace
}  // namespace rankfreq::runtime
