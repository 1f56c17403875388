// Number-to-text conversion. The floating path rounds in decimal by walking
// the digits it wrote; each digit extraction adds 0.01 before truncating so
// that a digit that is mathematically exact but stored a hair below its value
// (binary fractions) still comes out right.
#include "runtime/number_text.h"

#include <cmath>
#include <cstring>

#include "runtime/settings.h"

namespace rankfreq::runtime {

namespace {

bool noFit(int width, char* out) {
  if (width > 0) std::memset(out, '*', static_cast<std::size_t>(width));
  return false;
}

// Next decimal digit of the fraction `f` (which keeps the rest).
int nextDigit(double& f) {
  double whole = 0.0;
  f = std::modf(f * 10.0, &whole);
  return static_cast<int>(whole + 0.01);
}

}  // namespace

bool numberToText(std::int64_t whole, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  const int point = width - decimals - 1;
  const int integerEnd = decimals > 0 ? point : width;  // integer part: [0, integerEnd)
  if (integerEnd < 0) return noFit(width, out);
  const bool negative = whole < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
  int pos = integerEnd - 1;
  do {
    if (pos < 0) return noFit(width, out);
    out[pos--] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    if (pos < 0) return noFit(width, out);
    out[pos--] = '-';
  }
  if (pos >= 0) std::memset(out, ' ', static_cast<std::size_t>(pos + 1));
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
  const int integerEnd = decimals > 0 ? point : width;
  if (integerEnd < 0) return noFit(width, out);

  const bool negative = number < 0;
  double integerPart = 0.0;
  double fraction = std::modf(std::fabs(number), &integerPart);

  // Integer digits, right to left.
  int firstSignificant = -1;
  int pos = integerEnd - 1;
  do {
    if (pos < 0) return noFit(width, out);
    double quotient = 0.0;
    const double rest = std::modf(integerPart / 10.0 + 0.01, &quotient);
    const int digit = static_cast<int>(rest * 10.0 + 0.01);
    integerPart = quotient;
    out[pos] = static_cast<char>('0' + digit);
    if (digit != 0) firstSignificant = pos;
    --pos;
  } while (integerPart >= 1.0);
  if (pos >= 0) std::memset(out, ' ', static_cast<std::size_t>(pos + 1));

  // Decimal digits, left to right, for at most 16 significant places; the
  // positions after that are settled by the rounding walk.
  if (decimals > 0) {
    std::memset(out + point + 1, '0', static_cast<std::size_t>(decimals));
    for (int k = point + 1; k < width; ++k) {
      if (firstSignificant >= 0 && k > firstSignificant + 16) break;
      const int digit = nextDigit(fraction);
      out[k] = static_cast<char>('0' + digit);
      if (digit != 0 && firstSignificant < 0) firstSignificant = k - 1;
    }
  }

  // Rounding digit, and the number of positions beyond 16 significant digits.
  int beyond = 0;
  if (firstSignificant >= 0) beyond = width - firstSignificant - 16 - (decimals > 0 ? 1 : 0);
  int roundDigit = nextDigit(fraction);
  if (roundDigit == 4 && beyond < 0) {
    const int look = -beyond;
    bool allNine = true;
    for (int i = 1; i <= look; ++i) {
      const int d = nextDigit(fraction);
      if (d < 9) {
        allNine = false;
        if (i == look && d >= 2) roundDigit = 5;
        break;
      }
    }
    if (allNine) roundDigit = 5;
  }
  bool roundUp = roundDigit >= 5;

  // Walk right to left: clear positions beyond the significant ones, then carry.
  for (pos = width - 1; pos >= 0; --pos) {
    if (decimals > 0 && pos == point) continue;
    if (beyond > 0) {
      if (decimals == 0 || pos <= point + 1) roundUp = out[pos] > '4';
      out[pos] = '0';
      --beyond;
      continue;
    }
    if (!roundUp) break;
    const char c = out[pos];
    if (c == '9') {
      out[pos] = '0';
      continue;
    }
    roundUp = false;
    if (c >= '0') {
      ++out[pos];
      // A value that was all zeros before the carry becomes significant here,
      // so a negative one keeps its sign (-0.005 -> "-0.01", not "0.01").
      if (firstSignificant < 0) firstSignificant = (decimals > 0 && pos > point) ? pos - 1 : pos;
    } else {
      out[pos] = '1';
      firstSignificant = pos;
    }
    break;
  }
  if (roundUp) return noFit(width, out);

  if (negative && firstSignificant >= 0) {
    const int signPos = (decimals > 0 && firstSignificant >= point) ? point - 2 : firstSignificant - 1;
    if (signPos < 0) return noFit(width, out);
    out[signPos] = '-';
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
