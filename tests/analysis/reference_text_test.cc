// The reference rule in each of its forms: every form agrees with the byte
// form on every byte value, wherever the byte sits.
#include "analysis/reference_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rankfreq::analysis {
namespace {

TEST(ReferenceText, TheByteRuleMapsOnlyAToZ) {
  for (int b = 0; b < 256; ++b) {
    const char c = char(b);
    const char expected = b >= 'a' && b <= 'z' ? char(b - 'a' + 'A') : c;
    EXPECT_EQ(referenceUpper(c), expected) << b;
  }
}

TEST(ReferenceText, WordAndSixteenByteFormsAgreeWithTheByteForm) {
  // Each byte value in each lane, beside neighbours that are letters of both
  // cases and the bytes next to a-z and A-Z, so a carry or borrow across
  // lanes would show.
  const uint8_t neighbours[] = {'a', 'Z', '`', '{', '@', '[', 0x7f, 0x80, 0xe1, 0x00};
  for (int b = 0; b < 256; ++b) {
    for (size_t lane = 0; lane < 16; ++lane) {
      uint8_t bytes[16];
      for (size_t i = 0; i < 16; ++i) bytes[i] = neighbours[(i + size_t(b)) % std::size(neighbours)];
      bytes[lane] = uint8_t(b);
      uint8_t expected[16];
      putReferenceUpper(expected, {reinterpret_cast<const char*>(bytes), 16});
      EXPECT_EQ(referenceUpperWord(runtime::readLe64(bytes)), runtime::readLe64(expected)) << b << "@" << lane;
      EXPECT_EQ(referenceUpperWord(runtime::readLe64(bytes + 8)), runtime::readLe64(expected + 8)) << b << "@" << lane;
      uint64_t first = 0, second = 0;
      referenceUpper16(bytes, first, second);
      EXPECT_EQ(first, runtime::readLe64(expected)) << b << "@" << lane;
      EXPECT_EQ(second, runtime::readLe64(expected + 8)) << b << "@" << lane;
    }
  }
}

TEST(ReferenceText, KeyDropsTrailingBlanksOnlyAndUpperCasesOnlyAToZ) {
  const std::pair<std::string, std::string> cases[] = {
      {"smith j, 1990, nature   ", "SMITH J, 1990, NATURE"},
      {"  Smith  J,\t1990 ", "  SMITH  J,\t1990"},  // leading and inner blanks, a tab, stay
      {"M\xc3\xbcller \xc3\xa9, 2000", "M\xc3\xbcLLER \xc3\xa9, 2000"},  // bytes past 0x7f as they are
      {std::string(40, ' '), ""},
      {"", ""},
      {std::string("a\0b ", 4), std::string("A\0B", 3)},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(referenceKey(text), key) << text;
}

}  // namespace
}  // namespace rankfreq::analysis
