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
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 11> buffer;
    buffer.fill(0xEE);
    c.write(buffer.data() + 1, c.value);
    EXPECT_EQ(buffer[0], 0xEE) << c.name;
    for (int i = 0; i < c.width; ++i) EXPECT_EQ(buffer[size_t(1 + i)], c.bytes[size_t(i)]) << c.name << " byte " << i;
    for (size_t i = size_t(1 + c.width); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << c.name << " byte " << i;
    EXPECT_EQ(c.read(buffer.data() + 1), c.value) << c.name;
  }
}

}  // namespace
}  // namespace rankfreq::runtime
