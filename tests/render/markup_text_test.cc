// Outside text placed into SVG and HTML: nothing can open a tag or end an
// attribute, and what is not valid UTF-8 shows as U+FFFD (rsvg-convert and
// Chromium check the same documents whole in the chart and page tests).
#include "render/markup_text.h"

#include <gtest/gtest.h>

namespace rankfreq::render {
namespace {

TEST(EscapeMarkup, HostileAndBrokenTextComesOutSafe) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"SMITH J, 1985, NATURE", "SMITH J, 1985, NATURE"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a \"quoted\" & b", "a &quot;quoted&quot; &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"M\xC3\x9CLLER", "M\xC3\x9CLLER"},                   // valid two-byte character kept
      {"M\xC3", "M" + kFffd},                               // cut inside a character at the end
      {"\xE2\x82", kFffd + kFffd},                          // a three-byte character cut short
      {"\xC0\xAF", kFffd + kFffd},                          // overlong '/'
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xF0\x9F\x93\x9A ok", "\xF0\x9F\x93\x9A ok"},       // four bytes kept
      {std::string("a\0b\x01"
                   "c\x1F",
                   6),
       "a" + kFffd + "b" + kFffd + "c" + kFffd},  // XML forbids them
      {"tab\tline\nret\r", "tab\tline\nret&#13;"},
      {"\xEF\xBF\xBE", kFffd},  // U+FFFE: not an XML character
  };
  for (const Case& c : cases) EXPECT_EQ(escapeMarkup(c.in), c.out) << c.in;
}

TEST(Coordinate, AtMostTwoDecimalsWithoutTrailingZeros) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},         {12, "12"},    {12.5, "12.5"}, {12.25, "12.25"}, {12.254, "12.25"},      {12.256, "12.26"},
      {-3.1, "-3.1"},   {-0.001, "0"}, {0.004, "0"},   {0.005, "0.01"},  {1e6 / 3, "333333.33"}, {99.999, "100"},
      {-12.5, "-12.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(coordinate(c.in), c.out) << c.in;
}

TEST(Base64, KnownVectorsAndEveryByte) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64("Year,NCR\r\n"), "WWVhcixOQ1INCg==");
  EXPECT_EQ(base64(std::string("\xFF\xFE\x00", 3)), "//4A");
  // Short last groups of bytes with their top bit set.
  EXPECT_EQ(base64("\xFF"), "/w==");
  EXPECT_EQ(base64("\xFF\xFE"), "//4=");
  EXPECT_EQ(base64("abc\x80"), "YWJjgA==");
}

}  // namespace
}  // namespace rankfreq::render
