// Little-endian integers as the bytes of a test's file or buffer, and back.
// They go through the project's byte-order header, whose own test pins every
// width to literal bytes, so no test spells byte order out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/coding.h"

namespace testsupport {

// The low `width` bytes (1 to 8) of `value`, least significant first.
inline std::string leBytes(uint64_t value, int width) {
  uint8_t bytes[8];
  rankfreq::runtime::writeLe(bytes, value, width);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(width));
}

// The 8 bytes of an IEEE 754 double, least significant first.
inline std::string leDoubleBytes(double value) {
  uint8_t bytes[8];
  rankfreq::runtime::writeLeDouble(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 8);
}

// The `width`-byte (1 to 8) little-endian number at bytes[at]; the bytes
// must be there.
inline uint64_t leValue(std::string_view bytes, size_t at, int width) {
  return rankfreq::runtime::readLe(reinterpret_cast<const uint8_t*>(bytes.data()) + at, width);
}

}  // namespace testsupport
