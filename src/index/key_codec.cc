/*
 * Turns values into fixed-width index keys that sort as bytes in the order of the values, and back
 * again. keyFormatFor() derives type, width and decimals from a sample value; encodeKey() and
 * encodeSearchKey() write keys in that format, and decodeKey() needs the same one to read them.
 * Numbers are written as text, which transformNumericText() then alters so that negative ones sort
 * first.
 */
#include "index/key_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/number_text.h"
#include "table/dbf_format.h"

namespace rankfreq::index {

using runtime::Value;
using runtime::ValueKind;

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

void writeDigits(uint8_t* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = uint8_t('0' + value % 10);
    value /= 10;
  }
}

int readDigits(const uint8_t* in, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) v = v * 10 + (isDigit(in[i]) ? in[i] - '0' : 0);
  return v;
}

bool matches(const Value& value, KeyType type) {
  switch (type) {
    case KeyType::Character: return value.isCharacter();
    case KeyType::Numeric: return value.isNumeric();
    case KeyType::Date: return value.isDate();
    case KeyType::Logical: return value.isLogical();
    case KeyType::Timestamp: return false;
  }
  return false;
}

}  // namespace

// Leading blanks become zeros, so keys compare digit by digit. In a negative number the sign also
// becomes 0, and then each digit c becomes 92 - c, so larger digits sort lower: " -5" turns into
// "005" and then ",,'", while " -3" gives ",,)", which sorts after it. Both sort before "000".
void transformNumericText(uint8_t* text, int width) {
  int i = 0;
  while (i < width && text[i] == ' ') text[i++] = '0';
  if (i < width && text[i] == '-') {
    text[i] = '0';
    for (int k = 0; k < width; ++k)
      if (isDigit(text[k])) text[k] = uint8_t(92 - text[k]);
  }
}

KeyFormatResult keyFormatFor(const Value& value, KeyFormat& f) {
  f.decimals = 0;
  switch (value.kind()) {
    case ValueKind::Character:
      f.type = KeyType::Character;
      f.width = int(std::min<size_t>(value.text().size(), size_t(256)));
      break;
    case ValueKind::Integer:
    case ValueKind::Long:
    case ValueKind::Floating:
      f.type = KeyType::Numeric;
      f.width = value.displayWidth();
      f.decimals = value.decimals();
      break;
    case ValueKind::Date:
      f.type = KeyType::Date;
      f.width = 8;
      break;
    case ValueKind::Logical:
      f.type = KeyType::Logical;
      f.width = 1;
      break;
    default: return KeyFormatResult::BadType;
  }
  // A number whose display width alone exceeds a key would not fit a page.
  if (f.width > 256) f.width = 256;
  return f.width == 0 ? KeyFormatResult::ZeroWidth : KeyFormatResult::Ok;
}

bool encodeKey(const Value& value, const KeyFormat& f, uint8_t* out) {
  if (!matches(value, f.type)) return false;
  switch (f.type) {
    case KeyType::Character: {
      std::string_view s = value.text();
      size_t n = std::min(s.size(), size_t(f.width));
      std::memcpy(out, s.data(), n);
      std::memset(out + n, ' ', size_t(f.width) - n);
      return true;
    }
    case KeyType::Numeric:
      runtime::numberToText(value, f.width, f.decimals, reinterpret_cast<char*>(out));
      transformNumericText(out, f.width);
      return true;
    case KeyType::Date: {
      std::memset(out, ' ', size_t(f.width));
      // Day 0, the empty date, stays blank and so sorts before any digit. Writing the year first
      // makes byte order the order of dates.
      if (value.dateDay() != 0) {
        int y, m, d;
        table::civilFromJulian(value.dateDay(), y, m, d);
        writeDigits(out, y, 4);
        writeDigits(out + 4, m, 2);
        writeDigits(out + 6, d, 2);
      }
      return true;
    }
    case KeyType::Logical:
      std::memset(out, ' ', size_t(f.width));
      out[0] = value.logical() ? 'T' : 'F';
      return true;
    case KeyType::Timestamp: return false;
  }
  return false;
}

// A character search key is not padded: its own length is returned, so "AB" can be compared over 2
// bytes and match longer keys. Other types give the full width, or -1 when the value does not suit
// the key type.
int encodeSearchKey(const Value& value, const KeyFormat& f, uint8_t* out) {
  if (f.type == KeyType::Character && value.isCharacter()) {
    size_t n = std::min(value.text().size(), size_t(f.width));
    std::memcpy(out, value.text().data(), n);
    return int(n);
  }
  return encodeKey(value, f, out) ? f.width : -1;
}

Value decodeKey(const uint8_t* key, const KeyFormat& f) {
  switch (f.type) {
    case KeyType::Character:
      return Value::character(std::string_view(reinterpret_cast<const char*>(key), size_t(f.width)));
    case KeyType::Numeric: {
      std::string text(reinterpret_cast<const char*>(key), size_t(f.width));
      // A leading ',' is the turned 0 of a negative number's sign. 92 - c undoes itself and leaves
      // '.' (46) as it is, so the same step restores the digits before the sign is put back.
      if (!text.empty() && text[0] == ',') {
        for (char& c : text) c = char(92 - c);
        text[0] = '-';
      }
      if (f.decimals > 0)
        return Value::floating(std::strtod(text.c_str(), nullptr), f.width - f.decimals - 1, f.decimals);
      // Base 10 is spelled out because the key has leading zeros, which base 0 would take for
      // octal.
      return Value::whole(std::strtoll(text.c_str(), nullptr, 10), f.width);
    }
    case KeyType::Date: {
      if (key[0] == ' ') return Value::date(0);
      return Value::date(table::julianDay(readDigits(key, 4), readDigits(key + 4, 2), readDigits(key + 6, 2)));
    }
    case KeyType::Logical: return Value::logical(key[0] == 'T');
    case KeyType::Timestamp: break;
  }
  return Value::nil();
}

}  // namespace rankfreq::index
