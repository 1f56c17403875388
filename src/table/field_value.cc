/*
 * Turns the stored bytes of one field into a Value and back, and writes the blank form of a field.
 * Reading picks the conversion by the field's type letter; storing picks first by the kind of the
 * Value and then by the type letter. Numeric text goes through one parser that keeps whole numbers
 * exact as long as they fit 64 signed bits, and binary integers carry their decimals as a power of
 * ten. The functions keep no state between calls, and the caller's buffer must hold at least the
 * field's length in bytes.
 */
#include "table/field_value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/coding.h"
#include "runtime/number_text.h"

namespace rankfreq::table {

using runtime::readLe;
using runtime::readLeDouble;
using runtime::readLeSigned;
using runtime::Value;
using runtime::writeLe;
using runtime::writeLeDouble;

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                               1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

// The table spares the pow call for the usual scales; n must not be negative, because it indexes
// the table directly.
double powerOfTen(int n) { return n <= 20 ? kPowersOfTen[n] : std::pow(10.0, n); }

// Two bytes give a limit of 1 << 15, so -32768 to 32767 fit. Eight bytes return early because the
// limit itself, 1 << 63, would not fit an int64_t.
bool fitsSigned(int64_t v, int length) {
  if (length >= 8) return true;
  int64_t limit = int64_t{1} << (8 * length - 1);
  return v >= -limit && v < limit;
}

void setText(Value& out, const uint8_t* bytes, size_t length) {
  // Reuse the capacity of the text `out` held before, so a walk that reads
  // one field per record allocates once.
  std::string text = out.isCharacter() ? out.takeText() : std::string();
  text.assign(reinterpret_cast<const char*>(bytes), length);
  out = Value::character(std::move(text));
}

// Undoes the scaling that storeFieldValue applies: 12345 in a 4-byte field with 2 decimals reads
// as 123.45, width 10. Without decimals the value stays an exact integer and never passes through
// a double.
Value scaledInteger(int64_t stored, int length, int decimals) {
  int width = integerFieldWidth(length);
  if (decimals > 0) return Value::floating(static_cast<double>(stored) / powerOfTen(decimals), width, decimals);
  return Value::whole(stored, width);
}

// Needs eight readable bytes. A blank date fails at its first space and gives 0, the empty date.
int32_t dateFromDigits(const uint8_t* p) {
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  int pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < widths[k]; ++i, ++pos) {
      if (p[pos] < '0' || p[pos] > '9') return 0;
      parts[k] = parts[k] * 10 + (p[pos] - '0');
    }
  }
  int year = parts[0], month = parts[1], day = parts[2];
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  int32_t jd = julianDay(year, month, day);
  // Converting the day number back and comparing catches days beyond the end of their month, which
  // the range check above lets through.
  int y2, m2, d2;
  civilFromJulian(jd, y2, m2, d2);
  return (y2 == year && m2 == month && d2 == day) ? jd : 0;  // 31 February is no date
}

}  // namespace

int integerFieldWidth(int length) {
  switch (length) {
    case 1: return 4;
    case 2: return 6;
    case 3:
    case 4: return 10;
    default: return 20;
  }
}

// Builds the number in two forms at once: an exact integer, and a copy of the characters for
// strtod. "  42" comes back as whole 42, "-12.50" as floating -12.5. The text need not be
// NUL-terminated, so each access checks i against length first.
StoredNumber parseStoredNumber(const char* text, size_t length, bool allowExponent) {
  StoredNumber out;
  size_t i = 0;
  while (i < length && isBlankChar(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Digits are collected once into a small buffer for strtod when the value
  // turns floating; the whole part accumulates exactly while it fits.
  char digits[400];
  size_t n = 0;
  bool overflow = false;
  uint64_t whole = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so `whole` never passes INT64_MAX: after 922337203685477580 a 7
    // still fits and an 8 does not. Once set, the flag stays set and the value is taken from the
    // digit buffer instead.
    if (whole > (static_cast<uint64_t>(INT64_MAX) - d) / 10) overflow = true;
    if (!overflow) whole = whole * 10 + d;
    // The 40 bytes held back leave room for the exponent mark, its sign and digits, and the
    // closing NUL.
    if (n < sizeof(digits) - 40) digits[n++] = text[i];
  }
  bool fraction = false;
  if (i < length && text[i] == '.') {
    fraction = true;
    if (n < sizeof(digits) - 40) digits[n++] = '.';
    for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
      if (n < sizeof(digits) - 40) digits[n++] = text[i];
  }
  bool exponent = false;
  if (allowExponent && i < length && (text[i] == 'E' || text[i] == 'e')) {
    size_t j = i + 1;
    // Remembers where the mantissa ended. In "12E" no digit follows the mark, so the buffer is cut
    // back to "12" and the result stays the whole number 12.
    size_t mark = n;
    digits[n++] = 'e';
    if (j < length && (text[j] == '+' || text[j] == '-')) digits[n++] = text[j++];
    size_t expStart = j;
    for (; j < length && text[j] >= '0' && text[j] <= '9' && n < sizeof(digits) - 2; ++j) digits[n++] = text[j];
    if (j > expStart) {
      exponent = true;
    } else {
      n = mark;
    }
  }
  if (!fraction && !overflow && !exponent) {
    // `whole` is at most INT64_MAX here, so the negation cannot overflow.
    out.whole = negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
    return out;
  }
  digits[n] = '\0';
  double v = n == 0 ? 0.0 : std::strtod(digits, nullptr);
  out.isFloating = true;
  // The sign was never copied into the buffer, so it is applied here.
  out.floating = negative ? -v : v;
  return out;
}

bool readFieldValue(const Field& f, const uint8_t* p, Value& out) {
  switch (f.type) {
    case 'C': setText(out, p, f.length); return true;
    case 'L': out = Value::logical(p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y'); return true;
    case 'D':
      if (f.length == 8) out = Value::date(dateFromDigits(p));
      else if (f.length == 3) out = Value::date(static_cast<int32_t>(readLe(p, 3)));
      else out = Value::date(static_cast<int32_t>(readLe32(p)));
      return true;
    case 'N': {
      StoredNumber n = parseStoredNumber(reinterpret_cast<const char*>(p), f.length, false);
      // Declared decimals make the result floating even when the text has no point, so the field
      // gives the same kind of number in every record.
      if (f.decimals > 0) {
        double v = n.isFloating ? n.floating : static_cast<double>(n.whole);
        // The width counts the places before the point: length 10 with 2 decimals leaves 7. It is
        // held at 0 when the decimals fill the field.
        int width = f.length - f.decimals - 1;
        out = Value::floating(v, width < 0 ? 0 : width, f.decimals);
      } else if (n.isFloating) {
        // Reached when the text has a point despite 0 declared decimals, or when its digits exceed
        // 64 signed bits.
        out = Value::floating(n.floating, f.length, 0);
      } else {
        out = Value::whole(n.whole, f.length);
      }
      return true;
    }
    case 'F': {
      StoredNumber n = parseStoredNumber(reinterpret_cast<const char*>(p), f.length, true);
      double v = n.isFloating ? n.floating : static_cast<double>(n.whole);
      int width = f.length - f.decimals - 1;
      out = Value::floating(v, width < 0 ? 0 : width, f.decimals);
      return true;
    }
    case 'I':
    case '2':
    case '4':
    case 'Y': out = scaledInteger(readLeSigned(p, f.length), f.length, f.decimals); return true;
    // The counter is read unsigned, so values from 2^31 up stay positive.
    case '+': out = Value::whole(static_cast<int64_t>(readLe32(p)), 10); return true;
    case '^': out = Value::whole(static_cast<int64_t>(readLe64(p)), 20); return true;
    case 'B':
    case '8': {
      // With decimals, the places before the point, the point and the decimals add up to 20: 4
      // decimals give 15 + 1 + 4.
      out = Value::floating(readLeDouble(p), f.decimals == 0 ? 20 : 19 - f.decimals, f.decimals);
      return true;
    }
    case 'T':
    case '@':
    case '=':
      // Date-times read as their day (a time of day alone as day 0).
      out = Value::date(f.length == 8 ? static_cast<int32_t>(readLe32(p)) : 0);
      return true;
    default: return false;
  }
}

// The type is checked before anything is written, which is what keeps a mismatched field
// unchanged. An integer field answering TooWide is unchanged as well, unlike N and F.
StoreResult storeFieldValue(const Field& f, const Value& v, uint8_t* p) {
  if (v.isCharacter()) {
    if (f.type != 'C') return StoreResult::TypeMismatch;
    std::string_view text = v.text();
    size_t n = text.size() < f.length ? text.size() : f.length;
    std::memcpy(p, text.data(), n);
    std::memset(p + n, ' ', f.length - n);
    return StoreResult::Stored;
  }
  if (v.isDate()) {
    int32_t day = v.dateDay();
    if (f.type == 'D') {
      if (f.length == 8) {
        // The empty date becomes spaces, which dateFromDigits reads back as 0.
        if (day == 0) {
          std::memset(p, ' ', 8);
        } else {
          int y, m, d;
          civilFromJulian(day, y, m, d);
          // snprintf also writes a NUL, so the text is built here and just its 8 characters are
          // copied; printing straight into the record would overwrite the byte after the field.
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
          std::memcpy(p, buf, 8);
        }
      } else if (f.length == 3) {
        writeLe(p, static_cast<uint32_t>(day), 3);
      } else {
        writeLe32(p, static_cast<uint32_t>(day));
      }
      return StoreResult::Stored;
    }
    if (f.type == 'T' || f.type == '@') {
      if (f.length == 8) {
        writeLe32(p, static_cast<uint32_t>(day));
        // A date carries no time of day, so the milliseconds become 0.
        writeLe32(p + 4, 0);
      } else {
        writeLe32(p, 0);
      }
      return StoreResult::Stored;
    }
    return StoreResult::TypeMismatch;
  }
  if (v.isNumeric()) {
    switch (f.type) {
      case 'N':
      case 'F':
        return runtime::numberToText(v, f.length, f.decimals, reinterpret_cast<char*>(p)) ? StoreResult::Stored
                                                                                          : StoreResult::TooWide;
      case 'I':
      case '2':
      case '4':
      case 'Y': {
        int length = f.length;
        if (length != 1 && length != 2 && length != 3 && length != 4 && length != 8) return StoreResult::TypeMismatch;
        int64_t stored;
        // Whole values skip the double, which could not hold every integer above 2^53 exactly.
        if (f.decimals == 0 && v.isWhole()) {
          stored = v.asInt64();
        } else {
          // 1.25 in a field with 4 decimals is stored as 12500.
          double scaled = v.asDouble() * powerOfTen(f.decimals);
          // Written as a negated comparison so that NaN is refused too. The bound lies just under
          // 2^63, which keeps the cast below within range.
          if (!(std::fabs(scaled) < 9.2e18)) return StoreResult::TooWide;
          stored = static_cast<int64_t>(scaled);
        }
        if (!fitsSigned(stored, length)) return StoreResult::TooWide;
        writeLe(p, static_cast<uint64_t>(stored), length);
        return StoreResult::Stored;
      }
      case 'B':
      case '8': {
        writeLeDouble(p, v.asDouble());
        return StoreResult::Stored;
      }
      // The counters '+' and '^' end up here, so they cannot be assigned through this function.
      default: return StoreResult::TypeMismatch;
    }
  }
  if (v.isLogical()) {
    if (f.type != 'L') return StoreResult::TypeMismatch;
    p[0] = v.logical() ? 'T' : 'F';
    return StoreResult::Stored;
  }
  return StoreResult::TypeMismatch;
}

// Blank memo references, whether spaces or zero bytes, both come out as block 0, no memo, in
// MemoArea::memoBlock.
void blankField(const Field& f, uint8_t* p) {
  switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L': std::memset(p, ' ', f.length); break;
    case 'D':
    case 'M':
    case 'P':
    case 'W':
    case 'G':
      // Text forms (8-byte dates, 10-byte memo references) are blanks;
      // binary forms are zero bytes.
      std::memset(p, (f.length == 8 && f.type == 'D') || f.length == 10 ? ' ' : 0, f.length);
      break;
    case '0': std::memset(p, 0xFF, f.length); break;
    default: std::memset(p, 0, f.length); break;
  }
}

}  // namespace rankfreq::table
