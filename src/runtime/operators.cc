// Arithmetic, comparisons, VAL and the case mappings of the "EN" character set.
#include "runtime/operators.h"

#include <cstring>

#include "runtime/coding.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace rankfreq::runtime {

namespace {

// A BASE error of an operator, answered by a substitute: `info` names the
// sub-code, the operation and the operands (the subsystem and the flag are
// set here; the generic code, when left at 0, is "Argument error").
Value operatorError(ErrorInfo info) {
  info.subSystem = "BASE";
  if (info.genCode == 0) info.genCode = GenericCode::Argument;
  info.flags = ErrorFlag::CanSubstitute;
  // The value that comes back from the error becomes the operator's result, so callers return this
  // call directly and the two comparisons take its logical value.
  return raiseError(std::move(info)).value;
}

// Ten to the power n, for n >= 0 since n indexes the table. 1e22 is the largest power of ten a
// double holds exactly, so up to there VAL divides by an exact number; larger powers are built by
// repeated multiplication and may carry rounding.
double powerOfTen(int n) {
  static constexpr double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n <= 22) return table[n];
  double p = 1e22;
  for (int i = 22; i < n; ++i) p *= 10.0;
  return p;
}

// Three-way numeric comparison in extended precision (exact for every int64
// and double pair on this platform's 64-bit-mantissa long double).
int compareNumbers(const Value& a, const Value& b) {
  if (a.isWhole() && b.isWhole()) {
    const auto x = a.asInt64(), y = b.asInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Mixed pairs are widened to long double, because a double cannot tell large neighbours apart:
  // 9007199254740993 against 9007199254740992.0 would tie as doubles, while here the first is
  // greater.
  const long double x = a.isWhole() ? static_cast<long double>(a.asInt64()) : a.asDouble();
  const long double y = b.isWhole() ? static_cast<long double>(b.asInt64()) : b.asDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The enumerators index kRelations, so their order must match the rows of that table.
enum class Relation { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct RelationInfo {
  int subCode;
  const char* text;
};
// Read only when a comparison fails on its operand types, to give the error its sub-code and
// operator text.
constexpr RelationInfo kRelations[] = {{BaseSubCode::Equal, "="},   {BaseSubCode::NotEqual, "<>"},
                                       {BaseSubCode::Less, "<"},    {BaseSubCode::LessEqual, "<="},
                                       {BaseSubCode::Greater, ">"}, {BaseSubCode::GreaterEqual, ">="}};

// Turns a three-way order (negative, zero, positive) into the answer for one relation, so each
// kind of operand needs just one ordering.
bool holds(Relation r, int order) {
  switch (r) {
    case Relation::Equal: return order == 0;
    case Relation::NotEqual: return order != 0;
    case Relation::Less: return order < 0;
    case Relation::LessEqual: return order <= 0;
    case Relation::Greater: return order > 0;
    case Relation::GreaterEqual: return order >= 0;
  }
  return false;
}

// Numbers of different kinds compare by value; other operands must be of the same kind. Nil
// against another kind is false for Equal, and the remaining mismatches go to the operator error.
bool compare(Relation r, const Value& a, const Value& b) {
  if (a.isNumeric() && b.isNumeric()) return holds(r, compareNumbers(a, b));
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case ValueKind::Character: return holds(r, compareText(a.text(), b.text(), settings().exact()));
      // False orders before true, as 0 before 1.
      case ValueKind::Logical: return holds(r, static_cast<int>(a.logical()) - static_cast<int>(b.logical()));
      case ValueKind::Date: return holds(r, a.dateDay() < b.dateDay() ? -1 : (a.dateDay() > b.dateDay() ? 1 : 0));
      // Two nils tie, so =, <= and >= hold, and <>, < and > do not.
      case ValueKind::Nil: return holds(r, 0);
      default: break;
    }
  } else if (r == Relation::Equal && (a.isNil() || b.isNil())) {
    return false;
  }
  const RelationInfo& info = kRelations[static_cast<int>(r)];
  return operatorError({.subCode = info.subCode, .operation = info.text, .args = {a, b}}).logical();
}

}  // namespace

// Adds two numbers or joins two texts; other pairs raise the error. A whole sum stays whole unless
// it leaves the 64-bit range: INT64_MAX + 1 becomes the floating value 9223372036854775808 with no
// decimals.
Value add(const Value& a, const Value& b) {
  if (a.isWhole() && b.isWhole()) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.asInt64(), b.asInt64(), &sum)) {
      const double d = static_cast<double>(a.asInt64()) + static_cast<double>(b.asInt64());
      return Value::floating(d, Value::standard, 0);
    }
    return Value::whole(sum);
  }
  if (a.isNumeric() && b.isNumeric()) {
    const double d = a.asDouble() + b.asDouble();
    // A floating sum shows the larger number of decimals of its operands: 1.25 + 0.5 shows two.
    return Value::floating(d, Value::standard, a.decimals() > b.decimals() ? a.decimals() : b.decimals());
  }
  if (a.isCharacter() && b.isCharacter()) {
    std::string joined;
    // Reserving the full length first lets both appends work in a single allocation.
    joined.reserve(a.text().size() + b.text().size());
    joined.append(a.text()).append(b.text());
    return Value::character(std::move(joined));
  }
  return operatorError({.subCode = BaseSubCode::Plus, .operation = "+", .args = {a, b}});
}

// The product stays whole only for two Integer operands. A Long factor takes the floating path,
// where a 64-bit product cannot overflow but may lose low digits.
Value multiply(const Value& a, const Value& b) {
  if (a.kind() == ValueKind::Integer && b.kind() == ValueKind::Integer) {
    return Value::whole(a.asInt64() * b.asInt64());  // two 32-bit factors never overflow 64 bits
  }
  if (a.isNumeric() && b.isNumeric()) {
    // The decimals add up as in written multiplication: 1.25 * 0.5 has 2 + 1 = 3, for 0.625.
    return Value::floating(a.asDouble() * b.asDouble(), Value::standard, a.decimals() + b.decimals());
  }
  return operatorError({.subCode = BaseSubCode::Multiply, .operation = "*", .args = {a, b}});
}

// The quotient is floating even when it comes out even, and its decimals come from the settings,
// not from the operands. Operand types are checked before the divisor is tested for zero, so a
// zero divisor under a text raises the type error.
Value divide(const Value& a, const Value& b) {
  if (!a.isNumeric() || !b.isNumeric())
    return operatorError({.subCode = BaseSubCode::Divide, .operation = "/", .args = {a, b}});
  const bool zero = b.isWhole() ? b.asInt64() == 0 : b.asDouble() == 0.0;
  if (zero) {
    return operatorError(
        {.genCode = GenericCode::ZeroDivisor, .subCode = BaseSubCode::ZeroDivide, .operation = "/", .args = {a, b}});
  }
  // Dividing in extended precision keeps whole operands above 2^53 exact until the quotient is
  // narrowed to double.
  const long double x = a.isWhole() ? static_cast<long double>(a.asInt64()) : a.asDouble();
  const long double y = b.isWhole() ? static_cast<long double>(b.asInt64()) : b.asDouble();
  const double q = static_cast<double>(x / y);
  return Value::floating(q, Value::standard, settings().decimals());
}

Value negate(const Value& a) {
  switch (a.kind()) {
    // The negation runs in 64 bits, so the lowest 32-bit value has a positive counterpart here.
    case ValueKind::Integer: return Value::whole(-a.asInt64());
    case ValueKind::Long:
      // INT64_MIN has no positive counterpart in 64 bits and negating it would be undefined, so
      // the result is 2^63 as a floating number.
      if (a.asInt64() == INT64_MIN) return Value::floating(9223372036854775808.0, Value::standard, 0);
      return Value::whole(-a.asInt64());
    case ValueKind::Floating: return Value::floating(-a.asDouble(), Value::standard, a.decimals());
    default: return operatorError({.subCode = BaseSubCode::Negate, .operation = "-", .args = {a}});
  }
}

// Returns -1, 0 or 1. With exact, trailing blanks are dropped from both sides and lengths must
// then agree. Without it the right text acts as a prefix and the order of operands matters: "ABC"
// against "AB" gives 0, "AB" against "ABC" gives -1, and an empty right text equals any left text.
int compareText(std::string_view left, std::string_view right, bool exact) {
  if (exact) {
    while (!left.empty() && left.back() == ' ') left.remove_suffix(1);
    while (!right.empty() && right.back() == ' ') right.remove_suffix(1);
  }
  const std::size_t common = left.size() < right.size() ? left.size() : right.size();
  if (common > 0) {
    const int c = std::memcmp(left.data(), right.data(), common);  // memcmp compares unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  if (left.size() < right.size()) return -1;
  return exact ? 1 : 0;  // without EXACT a longer left text equals its prefix
}

bool equal(const Value& a, const Value& b) { return compare(Relation::Equal, a, b); }
bool notEqual(const Value& a, const Value& b) { return compare(Relation::NotEqual, a, b); }
bool less(const Value& a, const Value& b) { return compare(Relation::Less, a, b); }
bool lessEqual(const Value& a, const Value& b) { return compare(Relation::LessEqual, a, b); }
bool greater(const Value& a, const Value& b) { return compare(Relation::Greater, a, b); }
bool greaterEqual(const Value& a, const Value& b) { return compare(Relation::GreaterEqual, a, b); }

// Stricter than equal for texts: length and trailing blanks count whatever the EXACT setting, so
// "A" and "A " differ. Nil may be compared with any kind without an error and matches only nil.
bool exactEqual(const Value& a, const Value& b) {
  if (a.isNumeric() && b.isNumeric()) return compareNumbers(a, b) == 0;
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case ValueKind::Character: return a.text() == b.text();
      case ValueKind::Logical: return a.logical() == b.logical();
      case ValueKind::Date: return a.dateDay() == b.dateDay();
      default: break;
    }
  }
  return operatorError({.subCode = BaseSubCode::ExactEqual, .operation = "==", .args = {a, b}}).logical();
}

// Reads a leading number and derives the width and decimals it is shown with from the whole text,
// including what follows the number. Digits on both sides of the point gather in one integer that
// is scaled at the end. Text without a leading number gives 0.
Value VAL(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int counted = static_cast<int>(i);  // C: leading blanks and sign, then integer digits
  std::int64_t whole = 0;
  double big = 0.0;
  bool overflow = false;
  bool ownPoint = false;
  int decimalDigits = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      const int d = c - '0';
      if (ownPoint) ++decimalDigits;
      else ++counted;
      // Tests before multiplying, so whole * 10 + d never passes INT64_MAX: after
      // 922337203685477580 a 7 still fits and an 8 does not. From there on the digits gather in a
      // double.
      if (!overflow && whole > (INT64_MAX - d) / 10) {
        overflow = true;
        big = static_cast<double>(whole);
      }
      if (overflow) big = big * 10.0 + d;
      else whole = whole * 10 + d;
    } else if (c == '.' && !ownPoint) {
      ownPoint = true;
    } else {
      break;
    }
  }
  // Display attributes from the rest of the text.
  bool pointSeen = ownPoint;
  // Characters after the number that count as decimals for display: "12.5abc" has one decimal
  // digit and a rest of 3, so 4 decimals.
  int rest = 0;  // R
  if (i < n) {
    if (!ownPoint) {
      // A point further on in the unread text still makes the result floating, and the characters
      // before it widen the whole part: "12ab.cd" gives 12 with width 4 and 2 decimals. With no
      // point at all, counted ends equal to n.
      for (std::size_t j = i; j < n; ++j) {
        if (s[j] == '.') {
          rest = static_cast<int>(n - j - 1);
          pointSeen = true;
          break;
        }
        ++counted;
      }
    } else {
      rest = static_cast<int>(n - i);
    }
  }
  const int decimals = decimalDigits + rest;

  // Floating when a point was found anywhere or the digits outgrew 64 bits; otherwise the result
  // is whole.
  if (pointSeen || overflow) {
    double v = overflow ? big : static_cast<double>(whole);
    // One division by a power of ten rounds less than scaling digit by digit: "12.5" is 125 / 10.
    if (decimalDigits > 0) v /= powerOfTen(decimalDigits);
    if (negative) v = -v;
    int width;
    if (counted > 10) width = standardWidth(v);
    else if (decimals == 0) width = static_cast<int>(n);
    else if (counted == 0) width = 1;
    else if (negative && counted == 1 && v != 0.0) width = 2;
    else width = counted;
    return Value::floating(v, width, decimals);
  }
  // Cannot overflow, since whole is at most INT64_MAX; the digits of INT64_MIN have already taken
  // the floating path.
  const std::int64_t v = negative ? -whole : whole;
  const int width = counted > 10 ? standardWidth(v) : static_cast<int>(n);
  return Value::whole(v, width);
}

Value VAL(const Value& text) {
  if (!text.isCharacter()) return operatorError({.subCode = BaseSubCode::Val, .operation = "VAL", .args = {text}});
  return VAL(text.text());
}

namespace {

// Flips the case bit (0x20) of every byte in [first, last]; all other bytes,
// those from 0x80 on included, stay as they are. Eight bytes at a time: the
// low seven bits of each byte plus a bias set the byte's top bit exactly when
// it reaches a bound, and no byte's sum carries into the next. Each byte is
// its own lane, so the order the eight are loaded in does not matter; the
// little-endian helpers load and store each word with one access.
template <char first, char last>
void flipCaseOfRange(char* bytes, std::size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint8_t* lane = reinterpret_cast<uint8_t*>(bytes + i);
    uint64_t word = readLe64(lane);
    const uint64_t low7 = word & ~kTops;
    // For 'a' (0x61) the bias is 0x1F, so 'a' reaches 0x80 and '`' stops at 0x7F. In the next line
    // the bias for 'z' is 5: 'z' gives 0x7F and '{' gives 0x80. The two top bits therefore differ
    // only inside the range.
    const uint64_t atLeastFirst = low7 + kOnes * (0x80 - first);
    const uint64_t pastLast = low7 + kOnes * (0x7F - last);
    // Masking with ~word drops bytes from 0x80 on, whose low seven bits may look like a letter:
    // 0xE1 reduces to 0x61.
    const uint64_t inRange = ~word & (atLeastFirst ^ pastLast) & kTops;
    // Shifting the marker 0x80 right by two gives 0x20, the case bit of the same byte.
    word ^= inRange >> 2;
    writeLe64(lane, word);
  }
  // The last bytes, up to seven, go one at a time. A byte from 0x80 on fails the test whether char
  // is signed (negative, below first) or unsigned (above last).
  for (; i < length; ++i)
    if (bytes[i] >= first && bytes[i] <= last) bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
}

}  // namespace

void upperInPlace(char* bytes, std::size_t length) { flipCaseOfRange<'a', 'z'>(bytes, length); }

void lowerInPlace(char* bytes, std::size_t length) { flipCaseOfRange<'A', 'Z'>(bytes, length); }

// Works on a copy, so the viewed text is untouched and the length stays the same.
std::string upperText(std::string_view text) {
  std::string s(text);
  upperInPlace(s.data(), s.size());
  return s;
}

Value UPPER(const Value& text) {
  if (!text.isCharacter()) return operatorError({.subCode = BaseSubCode::Upper, .operation = "UPPER", .args = {text}});
  return Value::character(upperText(text.text()));
}

Value LOWER(const Value& text) {
  if (!text.isCharacter()) return operatorError({.subCode = BaseSubCode::Lower, .operation = "LOWER", .args = {text}});
  std::string s(text.text());
  lowerInPlace(s.data(), s.size());
  return Value::character(std::move(s));
}

}  // namespace rankfreq::runtime
