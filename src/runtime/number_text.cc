// Number-to-text conversion.
//
// A number is laid out in digit slots: the whole part fills slots
// [0, wholeSlots) right-aligned, the decimals follow (past the point). A
// double holds 16 significant decimal digits, so a floating number keeps at
// most 16 from its first digit that is not 0; slots past them show 0, and the
// rounding happens at the last digit kept.
#include "runtime/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/settings.h"

namespace rankfreq::runtime {

namespace {

constexpr int kSignificantDigits = 16;

bool noFit(int width, char* out) {
  if (width > 0) std::memset(out, '*', static_cast<std::size_t>(width));
  return false;
}

// Writes the decimal digits of `magnitude` right-aligned to end before
// out[end]; returns the index of the first digit, -1 when they do not fit.
int writeDigits(std::uint64_t magnitude, int end, char* out) {
  int first = end;
  do {
    if (first == 0) return -1;
    out[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return first;
}

// The same for a whole double, exact at any size.
int writeWholeDigits(double whole, int end, char* out) {
  if (whole < 1e19) return writeDigits(static_cast<std::uint64_t>(whole), end, out);
  char digits[320];  // DBL_MAX has 309 digits
  const int count = std::snprintf(digits, sizeof digits, "%.0f", whole);
  if (count > end) return -1;
  std::memcpy(out + end - count, digits, static_cast<std::size_t>(count));
  return end - count;
}

// Decimal digits of a fraction in [0, 1), one at a time: each step multiplies
// by ten and takes the whole part off.
class FractionDigits {
 public:
  explicit FractionDigits(double fraction) : rest_(fraction) {}
  int next() {
    double digit = 0.0;
    rest_ = std::modf(rest_ * 10.0, &digit);
    return static_cast<int>(digit);
  }

 private:
  double rest_;
};

}  // namespace

bool numberToText(std::int64_t whole, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  const int point = width - decimals - 1;
  const int wholeSlots = decimals > 0 ? point : width;
  if (wholeSlots < 0) return noFit(width, out);
  const bool negative = whole < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
  int first = writeDigits(magnitude, wholeSlots, out);
  if (first < 0 || (negative && first == 0)) return noFit(width, out);
  if (negative) out[--first] = '-';
  std::memset(out, ' ', static_cast<std::size_t>(first));
  if (decimals > 0) {
    out[point] = '.';
    std::memset(out + point + 1, '0', static_cast<std::size_t>(decimals));
  }
  return true;
}

bool numberToText(double number, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (!std::isfinite(number)) return noFit(width, out);
  if (decimals < 0) decimals = 0;
  const int point = width - decimals - 1;
  const int wholeSlots = decimals > 0 ? point : width;
  const int slots = wholeSlots + decimals;
  if (wholeSlots < 0) return noFit(width, out);
  auto at = [&](int slot) -> char& { return out[slot < wholeSlots ? slot : slot + 1]; };

  double whole = 0.0;
  FractionDigits fraction(std::modf(std::fabs(number), &whole));

  // The whole part (one digit at least, so 0 shows as "0"), blanks before it.
  const int lead = writeWholeDigits(whole, wholeSlots, out);
  if (lead < 0) return noFit(width, out);
  std::memset(out, ' ', static_cast<std::size_t>(lead));
  int significant = whole >= 1.0 ? lead : -1;  // first slot that is not 0, -1 while none

  // The decimals, up to the sixteenth significant digit; `kept` ends the
  // digits kept, the rest show 0.
  int kept = slots;
  for (int slot = wholeSlots; slot < slots; ++slot) {
    if (significant >= 0 && slot >= significant + kSignificantDigits) {
      kept = slot;
      break;
    }
    const int digit = fraction.next();
    at(slot) = static_cast<char>('0' + digit);
    if (digit != 0 && significant < 0) significant = slot;
  }
  if (significant >= 0) kept = std::min(kept, significant + kSignificantDigits);
  for (int slot = kept; slot < slots; ++slot) {
    if (slot >= wholeSlots) at(slot) = '0';
  }

  // Whether the digits kept round up: the next digit decides.
  bool roundUp = false;
  if (kept < wholeSlots) {
    roundUp = at(kept) >= '5';
    for (int slot = kept; slot < wholeSlots; ++slot) at(slot) = '0';
  } else if (kept < slots) {
    // Past the point the next digit comes from the fraction, except when the
    // units digit is the last one kept: then the fraction is not looked at.
    if (kept > wholeSlots) roundUp = fraction.next() >= 5;
  } else {
    int digit = fraction.next();
    // A 4 followed by nines up to the sixteenth significant digit is a
    // decimal 5 that the binary fraction holds a little below its value: it
    // rounds up when the seventeenth significant digit is 2 or more. With no
    // significant digit shown, the next digit decides alone.
    const int nines = significant >= 0 ? significant + kSignificantDigits - slots - 1 : -1;
    if (digit == 4 && nines >= 0) {
      int next = 9;
      for (int i = 0; i < nines && next == 9; ++i) next = fraction.next();
      if (next == 9 && fraction.next() >= 2) digit = 5;
    }
    roundUp = digit >= 5;
  }

  // Carry leftwards; a carry into the blank before the first digit makes it
  // a 1, one past slot 0 does not fit.
  for (int slot = kept - 1; roundUp && slot >= 0; --slot) {
    char& c = at(slot);
    if (c == '9') {
      c = '0';
      continue;
    }
    c = c == ' ' ? '1' : static_cast<char>(c + 1);
    roundUp = false;
    if (significant < 0 || slot < significant) significant = slot;
  }
  if (roundUp) return noFit(width, out);

  // A negative number shown as zero has no sign; otherwise the sign stands
  // before its first significant digit, or before the units digit 0.
  if (number < 0 && significant >= 0) {
    const int sign = std::min(significant, wholeSlots - 1) - 1;
    if (sign < 0) return noFit(width, out);
    out[sign] = '-';
  }
  if (decimals > 0) out[point] = '.';
  return true;
}

bool numberToText(const Value& number, int width, int decimals, char* out) {
  switch (number.kind()) {
    case ValueKind::Integer:
    case ValueKind::Long: return numberToText(number.asInt64(), width, decimals, out);
    case ValueKind::Floating: return numberToText(number.asDouble(), width, decimals, out);
    default: return noFit(width, out);
  }
}

std::string numberToText(const Value& number, int width, int decimals) {
  if (width <= 0) return std::string();
  std::string text(static_cast<std::size_t>(width), ' ');
  numberToText(number, width, decimals, text.data());
  return text;
}

namespace {

struct CivilDate {
  int year, month, day;
};

CivilDate civilFromJulian(std::int32_t julianDay) {
  // Julian day number to the Gregorian calendar (Fliegel & Van Flandern).
  long l = static_cast<long>(julianDay) + 68569;
  const long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const long j = 80 * l / 2447;
  const int day = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  const int month = static_cast<int>(j + 2 - 12 * l);
  const int year = static_cast<int>(100 * (n - 49) + i + l);
  return {year, month, day};
}

}  // namespace

std::string dateToText(std::int32_t julianDay, std::string_view format) {
  std::string text(format);
  if (julianDay <= 0) {
    for (char& c : text) {
      const char u = static_cast<char>(c & ~0x20);
      if (u == 'Y' || u == 'M' || u == 'D') c = ' ';
    }
    return text;
  }
  const CivilDate date = civilFromJulian(julianDay);
  // Each run of one letter takes the low digits of its field, right-aligned.
  std::size_t i = 0;
  while (i < text.size()) {
    const char u = static_cast<char>(text[i] & ~0x20);
    int field = -1;
    if (u == 'Y') field = date.year;
    else if (u == 'M') field = date.month;
    else if (u == 'D') field = date.day;
    if (field < 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && static_cast<char>(text[end] & ~0x20) == u) ++end;
    int rest = field;
    for (std::size_t k = end; k > i; --k) {
      text[k - 1] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    i = end;
  }
  return text;
}

std::string generalText(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Character: return std::string(value.text());
    case ValueKind::Integer:
    case ValueKind::Long:
    case ValueKind::Floating: {
      int decimals = value.decimals();
      if (value.isFloating() && settings().fixed()) decimals = settings().decimals();
      int width = value.width() > 90 ? 90 : value.width();
      if (decimals > 0) width += decimals + 1;
      return numberToText(value, width, decimals);
    }
    case ValueKind::Date: return dateToText(value.dateDay(), settings().dateFormat());
    case ValueKind::Logical: return value.logical() ? ".T." : ".F.";
    case ValueKind::Nil: return "NIL";
  }
  return std::string();
}

}  // namespace rankfreq::runtime
