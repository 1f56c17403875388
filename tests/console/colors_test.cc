/*
 * Pins down the colour string grammar in both directions, and how a string updates a colour table.
 * A colour number holds the foreground in its low four bits and the background in the next four,
 * with separate high bits for underline. Pairs are decoded one by one, and a pair without a value
 * leaves its table entry alone.
 */
#include "console/colors.h"

#include <gtest/gtest.h>

#include "console/terminal.h"

namespace rankfreq::console {
namespace {

struct PairCase {
  const char* pair;
  int color;
};

class DecodeColorString : public ::testing::TestWithParam<PairCase> {};

TEST_P(DecodeColorString, Decodes) {
  EXPECT_EQ(decodeColorString(GetParam().pair), GetParam().color) << GetParam().pair;
}

// In "7/12" the background 12 is 4 plus intensity, which gives 0xC0 beside the foreground 7. X
// clears the colours but keeps "+" and "*", so 0x9F becomes 0x88. After a second slash the B of
// "W/B/" ends up as the foreground.
INSTANTIATE_TEST_SUITE_P(
    Grammar, DecodeColorString,
    ::testing::Values(PairCase{"W/N", 0x07}, PairCase{"N/W", 0x70}, PairCase{"W+/N", 0x0F}, PairCase{"GR+/B", 0x1E},
                      PairCase{"gr+/b", 0x1E}, PairCase{"W+/R", 0x4F}, PairCase{"W+/B", 0x1F}, PairCase{"N/W*", 0xF0},
                      PairCase{"+W/N", 0x0F},                              // "+" counts wherever it stands
                      PairCase{"W/B+", 0x1F}, PairCase{"RW/N", 0x07},      // letters add
                      PairCase{"WN/N", 0x00}, PairCase{"14/1", 0x1E},      // N clears; numbers
                      PairCase{"7/12", 0xC7}, PairCase{"30/N", 0x0E},      // n modulo 16, intensity to bit 7
                      PairCase{"U/N", 0x801}, PairCase{"W/U", 0x8017},     // underline
                      PairCase{"W+I", 0x78}, PairCase{"IR", 0x70 | 0x40},  // I: black on white, then background
                      PairCase{"W+/B*X", 0x88}, PairCase{"W/B/", 0x01},    // X; a second slash
                      PairCase{" W ? / B ", 0x17},                         // other characters ignored
                      PairCase{"", -1}, PairCase{" ?", -1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ColorStrings, EnhancedIsCopiedToUnselected) {
  Terminal t;
  t.SetColorStr("W+/B,GR+/R");
  EXPECT_EQ(t.GetColorStr(), "W+/B,GR+/R,N/N,N/N,GR+/R");
  EXPECT_EQ(t.currentColor(), 0x1F);
}

TEST(ColorStrings, EmptyStringGivesTheDefaultTable) {
  Terminal t;
  t.SetColorStr("R/G,B/W,W/W,W/W,W/W,R/R");
  // An empty string also drops entries past the fifth, here R/R.
  t.SetColorStr("");
  EXPECT_EQ(t.GetColorStr(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(t.colorEntry(1), 0x70);
}

TEST(ColorStrings, EmptyColourPairsKeepTheirEntries) {
  std::vector<int> table;
  applyColorString(table, "");
  applyColorString(table, ",,R/G,,BG+/N*");
  EXPECT_EQ(colorTableToString(table), "W/N,N/W,R/G,N/N,BG+/N*");
  applyColorString(table, "W/N,N/B,,,,GR/BR");  // a later fifth entry beats the copy; the table grows
  EXPECT_EQ(colorTableToString(table), "W/N,N/B,R/G,N/N,N/B,GR/BR");
  // "?" decodes to -1 and counts as empty, so W/N stays; W/R is copied to the fifth entry and then
  // replaced by B/N.
  applyColorString(table, "?,W/R,,,B/N");
  EXPECT_EQ(colorTableToString(table), "W/N,W/R,R/G,N/N,B/N,GR/BR");
}

TEST(ColorStrings, ColorIndexResetsAndFirstPairDecodes) {
  Terminal t;
  t.setColorIndex(1);
  EXPECT_EQ(t.currentColor(), 0x70);
  t.SetColorStr("B/W,R/N");
  // Had index 1 survived, this would be R/N, 0x04.
  EXPECT_EQ(t.currentColor(), 0x71);
  EXPECT_EQ(ColorToN("GR+/B,W/N"), 0x1E);
  EXPECT_EQ(ColorToN(",W/N"), -1);
}

TEST(ColorStrings, NumberToStringLetters) {
  EXPECT_EQ(NToColor(0x07), "W/N");
  // 0x5B splits into 0xB, which is BG (3) with intensity, and 5, which is BR.
  EXPECT_EQ(NToColor(0x5B), "BG+/BR");
  EXPECT_EQ(NToColor(0xE6), "GR/GR*");
  EXPECT_EQ(NToColor(0x801 | 0x70), "U/W");
}

}  // namespace
}  // namespace rankfreq::console
