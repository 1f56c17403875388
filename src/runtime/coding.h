// Fixed-width integers in file bytes: the one place that knows byte order.
//
// Table headers, descriptors, record fields and index pages store their
// integers little-endian: least-significant byte first. Memo-file headers and
// block heads store theirs big-endian: most-significant byte first. Each
// helper reads or writes exactly the bytes its name says, at `p` and onwards,
// whatever the alignment of `p` and the byte order of the host.
//
// Precondition of every helper: `p` points at no fewer bytes than the width
// in its name (2, 4 or 8), or than its `width` argument (1 to 8). A write
// changes those bytes and no others.
#pragma once

#include <bit>
#include <cstdint>

namespace rankfreq::runtime {

// ---- Little-endian: least-significant byte first -------------------------

// Needs p[0..1].
inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Needs p[0..3].
inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Needs p[0..7].
inline uint64_t readLe64(const uint8_t* p) {
  return static_cast<uint64_t>(readLe32(p)) | (static_cast<uint64_t>(readLe32(p + 4)) << 32);
}

// Writes p[0..1].
inline void writeLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Writes p[0..3].
inline void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes p[0..7].
inline void writeLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Integers of any width from 1 to 8 bytes (binary table fields, 3-byte
// dates, spool lengths). Needs p[0..width-1].
inline uint64_t readLe(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The same bytes read as a two's-complement number, its sign extended.
inline int64_t readLeSigned(const uint8_t* p, int width) {
  uint64_t v = readLe(p, width);
  if (width < 8 && (p[width - 1] & 0x80) != 0) v |= ~uint64_t{0} << (8 * width);
  return static_cast<int64_t>(v);
}

// Writes the low `width` bytes of `v` to p[0..width-1].
inline void writeLe(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 16-bit number kept in two one-byte slots of its own, the low byte in the
// first (a character field's length in a descriptor's length and decimals
// bytes).
inline uint16_t joinLe16(uint8_t low, uint8_t high) {
  const uint8_t bytes[2] = {low, high};
  return readLe16(bytes);
}
inline void splitLe16(uint16_t v, uint8_t& low, uint8_t& high) {
  uint8_t bytes[2];
  writeLe16(bytes, v);
  low = bytes[0];
  high = bytes[1];
}

// An IEEE 754 double, its 8 bytes little-endian. Needs p[0..7].
inline double readLeDouble(const uint8_t* p) { return std::bit_cast<double>(readLe64(p)); }
inline void writeLeDouble(uint8_t* p, double v) { writeLe64(p, std::bit_cast<uint64_t>(v)); }

// ---- Big-endian: most-significant byte first -----------------------------

// Needs p[0..1].
inline uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Needs p[0..3].
inline uint32_t readBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Needs p[0..7]. Eight bytes compared as one number in the order memcmp
// compares them.
inline uint64_t readBe64(const uint8_t* p) {
  return (static_cast<uint64_t>(readBe32(p)) << 32) | static_cast<uint64_t>(readBe32(p + 4));
}

// Integers of any width from 1 to 8 bytes (base64's 3-byte groups).
// Needs p[0..width-1].
inline uint64_t readBe(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Writes p[0..1].
inline void writeBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Writes p[0..3].
inline void writeBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Writes p[0..7].
inline void writeBe64(uint8_t* p, uint64_t v) {
  writeBe32(p, static_cast<uint32_t>(v >> 32));
  writeBe32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace rankfreq::runtime
