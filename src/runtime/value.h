// The dynamic value that fields, keys, variables and operators deal in.
//
// A Value is a small tagged type. Numbers (integer, long, floating) carry a
// display width and a number of decimals; they never touch the heap. A
// character value holds its own bytes (any byte, no terminator, length 0
// allowed); short texts live inline, longer ones in one owned buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rankfreq::runtime {

enum class ValueKind : std::uint8_t { Nil, Logical, Integer, Long, Floating, Character, Date };

// Width that a computed number gets: 10 for values from -999999999 to
// 9999999999 inclusive, else 20.
constexpr int standardWidth(std::int64_t v) { return (v >= -999999999LL && v <= 9999999999LL) ? 10 : 20; }
constexpr int standardWidth(double v) { return (v >= -999999999.0 && v <= 9999999999.0) ? 10 : 20; }

class Value {
  // Display counts are 16-bit.
  static constexpr std::uint16_t count16(int n) {
    return static_cast<std::uint16_t>(n < 0 ? 0 : (n > 65535 ? 65535 : n));
  }

 public:
  // Passed as a width: compute the standard width from the number.
  static constexpr int standard = -1;

  Value() = default;

  static Value nil() { return Value(); }
  static Value logical(bool b) {
    Value v;
    v.kind_ = ValueKind::Logical;
    v.u_.b = b;
    return v;
  }
  static Value integer(std::int32_t i, int width = standard) {
    Value v;
    v.kind_ = ValueKind::Integer;
    v.u_.i = i;
    v.width_ = count16(width < 0 ? standardWidth(std::int64_t{i}) : width);
    return v;
  }
  static Value longInt(std::int64_t i, int width = standard) {
    Value v;
    v.kind_ = ValueKind::Long;
    v.u_.i = i;
    v.width_ = count16(width < 0 ? standardWidth(i) : width);
    return v;
  }
  // A whole number as integer when it fits 32 bits, else as long.
  static Value whole(std::int64_t i, int width = standard) {
    return (i >= INT32_MIN && i <= INT32_MAX) ? integer(static_cast<std::int32_t>(i), width) : longInt(i, width);
  }
  static Value floating(double d, int width = standard, int decimals = 0) {
    Value v;
    v.kind_ = ValueKind::Floating;
    v.u_.d = d;
    v.width_ = count16(width < 0 ? standardWidth(d) : width);
    v.decimals_ = count16(decimals);
    return v;
  }
  static Value character(std::string_view s) {
    Value v;
    v.kind_ = ValueKind::Character;
    v.str_.assign(s.data(), s.size());
    return v;
  }
  static Value character(std::string&& s) {
    Value v;
    v.kind_ = ValueKind::Character;
    v.str_ = std::move(s);
    return v;
  }
  static Value character(const char* s) { return character(std::string_view(s)); }
  // Julian day number; 0 is the empty date.
  static Value date(std::int32_t julianDay) {
    Value v;
    v.kind_ = ValueKind::Date;
    v.u_.i = julianDay;
    return v;
  }

  ValueKind kind() const { return kind_; }
  bool isNil() const { return kind_ == ValueKind::Nil; }
  bool isLogical() const { return kind_ == ValueKind::Logical; }
  bool isNumeric() const {
    return kind_ == ValueKind::Integer || kind_ == ValueKind::Long || kind_ == ValueKind::Floating;
  }
  // Integer or long.
  bool isWhole() const { return kind_ == ValueKind::Integer || kind_ == ValueKind::Long; }
  bool isFloating() const { return kind_ == ValueKind::Floating; }
  bool isCharacter() const { return kind_ == ValueKind::Character; }
  bool isDate() const { return kind_ == ValueKind::Date; }

  // Numeric content; 0 for values that are not numbers.
  double asDouble() const {
    switch (kind_) {
      case ValueKind::Integer:
      case ValueKind::Long: return static_cast<double>(u_.i);
      case ValueKind::Floating: return u_.d;
      default: return 0.0;
    }
  }
  // Whole content; a floating value is truncated toward zero (saturating).
  std::int64_t asInt64() const {
    switch (kind_) {
      case ValueKind::Integer:
      case ValueKind::Long: return u_.i;
      case ValueKind::Floating:
        if (!(u_.d == u_.d)) return 0;
        if (u_.d >= 9.2233720368547758e18) return INT64_MAX;
        if (u_.d <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<std::int64_t>(u_.d);
      default: return 0;
    }
  }
  // Display attributes of a number (0 for other kinds).
  int width() const { return width_; }
  int decimals() const { return decimals_; }
  // width + decimals + 1 when decimals is above 0, else width.
  int displayWidth() const { return decimals_ > 0 ? width_ + decimals_ + 1 : width_; }

  // The bytes of a character value; empty for other kinds.
  std::string_view text() const { return kind_ == ValueKind::Character ? std::string_view(str_) : std::string_view(); }
  // Moves the bytes out of a character value (the value is left empty).
  std::string takeText() { return std::move(str_); }
  bool logical() const { return kind_ == ValueKind::Logical && u_.b; }
  std::int32_t dateDay() const { return kind_ == ValueKind::Date ? static_cast<std::int32_t>(u_.i) : 0; }

  // Makes this a character value holding `s`, reusing the text buffer it
  // already has (no allocation when reading fields into one Value in a loop).
  void setText(std::string_view s) {
    kind_ = ValueKind::Character;
    width_ = decimals_ = 0;
    str_.assign(s.data(), s.size());
  }

  // Same number, other display attributes (no effect on non-numbers).
  Value withDisplay(int width, int decimals) const {
    Value v = *this;
    if (isNumeric()) {
      v.width_ = count16(width);
      v.decimals_ = count16(kind_ == ValueKind::Floating ? decimals : 0);
    }
    return v;
  }

 private:
  union Payload {
    bool b;
    std::int64_t i;
    double d;
  };
  Payload u_{.i = 0};
  ValueKind kind_ = ValueKind::Nil;
  std::uint16_t width_ = 0;
  std::uint16_t decimals_ = 0;
  std::string str_;  // used by Character only; an empty std::string never allocates
};

}  // namespace rankfreq::runtime
