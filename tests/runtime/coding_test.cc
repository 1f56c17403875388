/*
 * Checks the helpers that turn numbers into bytes and back, in little-endian and big-endian order
 * and at widths from 1 to 8 bytes. Both tests are tables of cases run by one loop. The first
 * passes every helper through a common pair of function pointers and looks at the bytes written,
 * the bytes around them and the value read back. The second covers sign extension, reading fixed
 * bytes first and then writing the value back at the same width.
 */
#include "runtime/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rankfreq::runtime {
namespace {

// Every helper writes exactly its width, in its byte order, at an odd
// address, leaves the bytes around it alone, and reads back what it wrote.
TEST(Coding, EachWidthAndOrderPutsItsBytesWhereTheRuleSays) {
  // One helper pair with its value and the bytes expected in memory order. The lambdas capture
  // nothing, so they convert to plain function pointers and hide the differing parameter types
  // behind uint64_t. The values have unequal bytes, so a swapped order shows, and most have the
  // top bit set, so an unwanted sign extension in an unsigned read shows too.
  struct Case {
    const char* name;
    int width;
    uint64_t value;
    std::vector<uint8_t> bytes;
    void (*write)(uint8_t*, uint64_t);
    uint64_t (*read)(const uint8_t*);
  } cases[] = {
      {"Le16",
       2,
       0x1A2B,
       {0x2B, 0x1A},
       [](uint8_t* p, uint64_t v) { writeLe16(p, uint16_t(v)); },
       [](const uint8_t* p) { return uint64_t(readLe16(p)); }},
      {"Le32",
       4,
       0x80C0FF01,
       {0x01, 0xFF, 0xC0, 0x80},
       [](uint8_t* p, uint64_t v) { writeLe32(p, uint32_t(v)); },
       [](const uint8_t* p) { return uint64_t(readLe32(p)); }},
      {"Le64",
       8,
       0xF102030405060708,
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xF1},
       [](uint8_t* p, uint64_t v) { writeLe64(p, v); },
       [](const uint8_t* p) { return readLe64(p); }},
      {"Be16",
       2,
       0x1A2B,
       {0x1A, 0x2B},
       [](uint8_t* p, uint64_t v) { writeBe16(p, uint16_t(v)); },
       [](const uint8_t* p) { return uint64_t(readBe16(p)); }},
      {"Be32",
       4,
       0x80C0FF01,
       {0x80, 0xC0, 0xFF, 0x01},
       [](uint8_t* p, uint64_t v) { writeBe32(p, uint32_t(v)); },
       [](const uint8_t* p) { return uint64_t(readBe32(p)); }},
      {"Be64 (read only)",
       8,
       0xF102030405060708,
       {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
       [](uint8_t* p, uint64_t) {
         // The big-endian 8-byte form is tested for reading alone, so the case lays the bytes down
         // by hand and ignores the value passed in.
         const uint8_t bytes[8] = {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
         for (int i = 0; i < 8; ++i) p[i] = bytes[i];
       },
       [](const uint8_t* p) { return readBe64(p); }},
      {"Be 3 bytes (read only)",
       3,
       0x80C0FF,
       {0x80, 0xC0, 0xFF},
       [](uint8_t* p, uint64_t) {
         // Three bytes have no integer type of their own; the read must give 0x80C0FF with the
         // upper bytes of the result zero.
         p[0] = 0x80;
         p[1] = 0xC0;
         p[2] = 0xFF;
       },
       [](const uint8_t* p) { return readBe(p, 3); }},
      {"Be 8 bytes (read only)",
       8,
       0xF102030405060708,
       {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
       [](uint8_t* p, uint64_t) {
         const uint8_t bytes[8] = {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
         for (int i = 0; i < 8; ++i) p[i] = bytes[i];
       },
       [](const uint8_t* p) { return readBe(p, 8); }},
      {"Le16 in two slots",
       2,
       0x812C,
       {0x2C, 0x81},
       [](uint8_t* p, uint64_t v) { splitLe16(uint16_t(v), p[0], p[1]); },
       [](const uint8_t* p) { return uint64_t(joinLe16(p[0], p[1])); }},
      {"Le 3 bytes",
       3,
       0x80C0FF,
       {0xFF, 0xC0, 0x80},
       [](uint8_t* p, uint64_t v) { writeLe(p, v, 3); },
       [](const uint8_t* p) { return readLe(p, 3); }},
      {"Le 1 byte",
       1,
       0xC3,
       {0xC3},
       [](uint8_t* p, uint64_t v) { writeLe(p, v, 1); },
       [](const uint8_t* p) { return readLe(p, 1); }},
      {"Le 8 bytes",
       8,
       0xF102030405060708,
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xF1},
       [](uint8_t* p, uint64_t v) { writeLe(p, v, 8); },
       [](const uint8_t* p) { return readLe(p, 8); }},
      {"Le double",
       8,
       0x3FF8000000000000,  // 1.5
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},
       [](uint8_t* p, uint64_t) { writeLeDouble(p, 1.5); },
       [](const uint8_t* p) { return readLeDouble(p) == 1.5 ? uint64_t{0x3FF8000000000000} : 0; }},
  };
  for (const Case& c : cases) {
    // One guard byte in front, up to eight bytes of data and at least two guards behind: 1 + 8 + 2
    // = 11.
    std::array<uint8_t, 11> buffer;
    buffer.fill(0xEE);
    // Starting at offset 1 puts the data off the buffer's start, so a helper that touches the byte
    // before its target changes buffer[0].
    c.write(buffer.data() + 1, c.value);
    EXPECT_EQ(buffer[0], 0xEE) << c.name;
    for (int i = 0; i < c.width; ++i) EXPECT_EQ(buffer[size_t(1 + i)], c.bytes[size_t(i)]) << c.name << " byte " << i;
    // The guards begin right after the width, so for a 3-byte case bytes 4 to 10 must still be
    // 0xEE. A helper that wrote a full 4-byte word would fail at byte 4.
    for (size_t i = size_t(1 + c.width); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << c.name << " byte " << i;
    // The double case reports its bit pattern when it reads exactly 1.5 and 0 otherwise, which
    // lets it share this comparison.
    EXPECT_EQ(c.read(buffer.data() + 1), c.value) << c.name;
  }
}

// Signed reads extend the sign of their top byte, whatever the width; a
// value written at a width reads back at that width.
TEST(Coding, SignedReadsExtendTheTopBit) {
  // The width is the number of bytes given. As an example, 00 00 80 is 0x800000 = 8388608; with
  // the top bit set, 2^24 = 16777216 is taken off, which leaves -8388608.
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t value;
  } cases[] = {
      {{0x7F}, 127},
      {{0x80}, -128},
      {{0xFE, 0xFF}, -2},
      {{0xFF, 0x7F}, 32767},
      {{0x00, 0x00, 0x80}, -8388608},
      {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, INT64_MAX},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, INT64_MIN},
  };
  for (const Case& c : cases) {
    const int width = int(c.bytes.size());
    EXPECT_EQ(readLeSigned(c.bytes.data(), width), c.value) << "width " << width;
    std::vector<uint8_t> written(c.bytes.size());
    // The cast to uint64_t wraps modulo 2^64, and the low bytes of that pattern are the narrow
    // two's complement form: -2 at width 2 gives FE FF.
    writeLe(written.data(), uint64_t(c.value), width);
    EXPECT_EQ(written, c.bytes) << "width " << width;
  }
}

}  // namespace
}  // namespace rankfreq::runtime
