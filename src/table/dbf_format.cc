/*
 * Converts between the stored bytes of a DBF table and the structures the rest of the code works
 * with: version byte, header, field descriptors and calendar dates. On reading, decodeDescriptor
 * unpacks the raw bytes and fieldFromDescriptor turns the result into a field, accepting the
 * widths found in stored tables. On creation the path runs the other way: descriptorForCreate
 * normalises the field through the rule for its type letter, and encodeDescriptor lays the result
 * out as bytes. The functions share no mutable state, only the constant rule table.
 */
#include "table/dbf_format.h"

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "runtime/operators.h"

namespace rankfreq::table {

// `out` is reset first, so an unknown version returns false with a default result and nothing left
// from an earlier call. Outside the extended kind the version byte alone gives the memo kind and
// the encryption, and `tableFlags` is ignored.
bool classifyVersion(uint8_t version, uint8_t tableFlags, VersionInfo& out) {
  out = VersionInfo{};
  switch (version) {
    case 0x03:
    case 0x07: break;
    case 0x83:
    case 0x87: out.memo = MemoKind::Dbt; break;
    case 0xF5: out.memo = MemoKind::Fpt; break;
    case 0xE5: out.memo = MemoKind::Smt; break;
    case 0x06: out.encrypted = true; break;
    case 0x86:
      out.encrypted = true;
      out.memo = MemoKind::Dbt;
      break;
    case 0xF6:
      out.encrypted = true;
      out.memo = MemoKind::Fpt;
      break;
    case 0xE6:
      out.encrypted = true;
      out.memo = MemoKind::Smt;
      break;
    case 0x30:
    case 0x31:
    case 0x32:
      out.kind = TableKind::Extended;
      // The extended version bytes say nothing about a memo file; this bit of the table flags
      // does, and computeTableFlags sets it again on writing.
      if (tableFlags & 0x02) out.memo = MemoKind::Fpt;
      break;
    default: return false;
  }
  return true;
}

// Extended tables return early, so their memo and encryption state never reaches this byte.
uint8_t computeVersionByte(const VersionState& s) {
  if (s.kind == TableKind::Extended) return s.hasAutoIncrement ? 0x31 : 0x30;
  uint8_t v = 0x03;
  if (s.hasMemo) {
    switch (s.memo) {
      case MemoKind::Dbt: v = 0x83; break;
      case MemoKind::Fpt: v = 0xF5; break;
      case MemoKind::Smt: v = 0xE5; break;
      case MemoKind::None: break;
    }
  }
  // The high half keeps the memo kind and the low half becomes 6: 0xF5 gives 0xF6, and a table
  // without memo goes from 0x03 to 0x06. These are the encrypted values classifyVersion accepts.
  if (s.encrypted) v = static_cast<uint8_t>((v & 0xF0) | 0x06);
  return v;
}

uint8_t computeTableFlags(const VersionState& s, uint8_t flagsFromFile) {
  // Only bit 0 is carried over from the file. The memo bit is worked out afresh, so a stale one
  // does not survive, and the remaining bits are dropped.
  uint8_t flags = flagsFromFile & 0x01;
  if (s.kind == TableKind::Extended && s.hasMemo && s.memo == MemoKind::Fpt) flags |= 0x02;
  return flags;
}

// Writes bytes 0 to 11 and byte 28 only; whatever else `h` holds stays as it was, so a header read
// from a file keeps its other bytes when it is encoded again.
void encodeHeader(TableHeader& h, uint8_t version, uint8_t tableFlags, int year, int month, int day,
                  uint32_t recordCount, uint16_t headerLength, uint16_t recordLength) {
  h.bytes[0] = version;
  // One byte holds the years since 1900, so 2024 is stored as 124 and the range ends at 2155.
  h.bytes[1] = static_cast<uint8_t>(year - 1900);
  h.bytes[2] = static_cast<uint8_t>(month);
  h.bytes[3] = static_cast<uint8_t>(day);
  writeLe32(&h.bytes[4], recordCount);
  writeLe16(&h.bytes[8], headerLength);
  writeLe16(&h.bytes[10], recordLength);
  h.bytes[28] = tableFlags;
}

// `out` must have room for kDescriptorSize bytes. They are cleared first, so bytes not assigned
// below are zero, including the one that ends a ten-character name.
void encodeDescriptor(const FieldDescriptor& d, uint8_t* out) {
  std::memset(out, 0, kDescriptorSize);
  std::memcpy(out, d.name.data(), 10);  // byte 10 stays 0
  out[11] = static_cast<uint8_t>(d.type);
  writeLe32(out + 12, d.offset);
  out[16] = d.length;
  out[17] = d.decimals;
  out[18] = d.flags;
  writeLe32(out + 19, d.autoNext);
  out[23] = d.autoStep;
  writeLe64(out + 24, d.rowVersion);
}

FieldDescriptor decodeDescriptor(const uint8_t* in) {
  FieldDescriptor d;
  std::memcpy(d.name.data(), in, 11);
  d.name[10] = 0;  // names have at most 10 characters, terminated or not
  d.type = static_cast<char>(in[11]);
  d.offset = readLe32(in + 12);
  d.length = in[16];
  d.decimals = in[17];
  d.flags = in[18];
  d.autoNext = readLe32(in + 19);
  d.autoStep = in[23];
  d.rowVersion = readLe64(in + 24);
  return d;
}

// The limit counts characters after the leading blanks are skipped but before trailing spaces are
// removed. With a limit of 10, "abcdefghi jk" is cut to "ABCDEFGHI " and then loses its last
// space. Input of blanks alone gives an empty name, which fieldFromDescriptor refuses.
std::string prepareFieldName(std::string_view raw, size_t limit) {
  size_t i = 0;
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r' || raw[i] == '\n')) ++i;
  std::string name;
  for (; i < raw.size() && name.size() < limit; ++i) {
    name.push_back(runtime::upperChar(raw[i]));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Does not use the creation rules: the width must match what the records already contain, so a
// type letter is kept as stored even where creation would replace it. False means an empty name,
// an unknown letter or a width the type cannot have; `out` may then be partly filled.
bool fieldFromDescriptor(const FieldDescriptor& d, TableKind kind, DescriptorReading& out) {
  out = DescriptorReading{};
  Field& f = out.field;
  f.name = prepareFieldName(std::string_view(d.name.data(), strnlen(d.name.data(), 11)));
  if (f.name.empty()) return false;
  f.type = d.type;
  // The flags byte counts only in extended tables; for other kinds it is ignored, so the field
  // appears without flags.
  f.flags = kind == TableKind::Extended ? d.flags : 0;
  f.decimals = 0;
  switch (d.type) {
    // The decimals byte is the high half of the length: a length byte of 44 with a decimals byte
    // of 1 means 256 + 44 = 300 characters.
    case 'C': f.length = runtime::joinLe16(d.length, d.decimals); break;
    case 'N':
    case 'F':
      f.length = d.length;
      f.decimals = d.decimals;
      break;
    case 'L': f.length = 1; break;
    case 'D': f.length = (d.length == 3 || d.length == 4) ? d.length : 8; break;
    case 'I':
      // Widths 1 to 4 and 8 are kept; 0, 5 to 7 and anything above 8 are read as 4.
      f.length = (d.length == 0 || (d.length > 4 && d.length != 8)) ? 4 : d.length;
      f.decimals = d.decimals;
      break;
    case 'Y':
      f.length = (d.length == 0 || (d.length > 4 && d.length != 8)) ? 8 : d.length;
      f.decimals = d.decimals;
      break;
    case 'B':
    case '8':
      if (d.length != 8) return false;
      f.length = 8;
      f.decimals = d.decimals;
      break;
    case '@':
    case '=':
    case '^':
      if (d.length != 8) return false;
      f.length = 8;
      break;
    case '+':
      if (d.length != 4) return false;
      f.length = 4;
      break;
    case 'T':
      if (d.length != 8 && d.length != 4) return false;
      f.length = d.length;
      break;
    case '2':
    // The letter is itself the width: '2' gives 2 bytes and '4' gives 4, whatever the length byte
    // says.
    case '4': f.length = static_cast<uint16_t>(d.type - '0'); break;
    case 'M':
    case 'P':
    case 'W':
    case 'G':
      f.length = d.length;
      out.isMemo = true;
      break;
    case '0':
      // Tests the descriptor's own flags, since `f.flags` has already been cleared for tables that
      // are not extended.
      if (!(d.flags & kFieldHidden)) return false;
      f.length = d.length;
      // The name was upper-cased above, so the spelling in the file may use either case.
      out.isNullFlags = f.name == "_NULLFLAGS";
      break;
    case 'Q':
    case 'V': f.length = d.length; break;
    case kTypeUnicodeChar: f.length = runtime::joinLe16(d.length, d.decimals); break;
    case kTypeUnicodeVarChar: f.length = d.length; break;
    case kTypeUnicodeMemo:
      f.length = d.length;
      out.isMemo = true;
      break;
    default: return false;
  }
  return true;
}

// ---- field-type rules ------------------------------------------------------------------

namespace {

// Returns true even when it replaces the length, as the other normalising helpers do, so that a
// rule can chain them with && and still report success.
bool keepLengthAmong(Field& f, std::initializer_list<uint16_t> kept, uint16_t otherwise) {
  for (uint16_t n : kept)
    if (f.length == n) return true;
  f.length = otherwise;
  return true;
}

bool fixed(Field& f, uint16_t length, uint16_t decimals) {
  f.length = length;
  f.decimals = decimals;
  return true;
}

bool noDecimals(Field& f) {
  f.decimals = 0;
  return true;
}

bool binary(Field& f) {
  f.flags |= kFieldBinary;
  return true;
}

bool dateWidth(Field& f) { return keepLengthAmong(f, {3, 4}, 8) && noDecimals(f); }

bool integerWidth(Field& f) { return keepLengthAmong(f, {1, 2, 3, 4, 8}, 4); }

// The letter changes here, so by creation time the field is looked up under 'I' and the refusing
// create step of '2' and '4' is not reached.
bool shortInteger(Field& f, uint16_t length) {
  f.type = 'I';
  return fixed(f, length, 0);
}

// Decimals stay as given: they only say how the number is shown.
bool eightByteFloat(Field& f) {
  f.type = 'B';
  f.length = 8;
  return true;
}

bool currencyAsInteger(Field& f) {
  f.type = 'I';
  return fixed(f, 8, 4);
}

bool memoWidth(Field& f) { return keepLengthAmong(f, {4}, 10) && noDecimals(f); }

bool memoForCreate(Field& f, MemoKind memo, bool isBinary) {
  // Must come before memoWidth, which would otherwise keep a length of 4.
  if (memo == MemoKind::Smt) f.length = 10;
  if (isBinary) binary(f);
  return memoWidth(f);
}

// Length 8 turns the field into '@'; any other length becomes 4 and the letter stays. A row with
// length 8 therefore reaches creation as '@', and that letter's own rule marks it binary.
bool timeOrStamp(Field& f, bool markStampBinary) {
  if (f.length == 8) {
    f.type = '@';
    if (markStampBinary) binary(f);
  } else {
    f.length = 4;
  }
  return noDecimals(f);
}

bool clampedWidth(Field& f) {
  f.length = f.length == 0 ? 1 : (f.length > 255 ? 255 : f.length);
  return noDecimals(f);
}

bool varWidth(Field& f) {
  // Lengths 0, 1, 2 and 5 become 6, while 3 and 4 stay. There is no upper bound here: the create
  // step refuses more than 255.
  if (f.length == 5 || f.length <= 2) f.length = 6;
  return noDecimals(f);
}

// One row per letter. `fromRow` normalises a field just built from a
// structure row (the letter as written, upper-cased); `forCreate`
// normalises a field when its descriptor is made, with the memo kind of the
// new table known. Where the two differ, `difference` says why; the rest
// apply the same rule twice, and a field the row step made passes the
// create step unchanged.
const FieldTypeRule kFieldTypeRules[] = {
    {'C', [](Field& f) { return noDecimals(f); }, [](Field& f, MemoKind) { return noDecimals(f); }, nullptr},
    {'N', [](Field& f) { return f.length <= 255; },
     [](Field& f, MemoKind) { return f.length <= 255 && f.decimals <= 255; },
     "creation also refuses more than 255 decimals, which the descriptor cannot hold"},
    {'F', [](Field& f) { return f.length <= 255; },
     [](Field& f, MemoKind) { return f.length <= 255 && f.decimals <= 255; },
     "creation also refuses more than 255 decimals, which the descriptor cannot hold"},
    {'L', [](Field& f) { return fixed(f, 1, 0); }, [](Field& f, MemoKind) { return fixed(f, 1, 0); }, nullptr},
    {'D', [](Field& f) { return dateWidth(f); }, [](Field& f, MemoKind) { return dateWidth(f); }, nullptr},
    {'I', [](Field& f) { return integerWidth(f); }, [](Field& f, MemoKind) { return integerWidth(f); }, nullptr},
    {'2', [](Field& f) { return shortInteger(f, 2); }, [](Field&, MemoKind) { return false; },
     "a shorthand of structure rows only: the row step makes it I"},
    {'4', [](Field& f) { return shortInteger(f, 4); }, [](Field&, MemoKind) { return false; },
     "a shorthand of structure rows only: the row step makes it I"},
    {'B', [](Field& f) { return eightByteFloat(f); }, [](Field& f, MemoKind) { return eightByteFloat(f); }, nullptr},
    {'8', [](Field& f) { return eightByteFloat(f); }, [](Field& f, MemoKind) { return eightByteFloat(f); }, nullptr},
    {'Z', [](Field& f) { return eightByteFloat(f); }, [](Field& f, MemoKind) { return eightByteFloat(f); }, nullptr},
    {'Y', [](Field& f) { return fixed(f, 8, 4); }, [](Field& f, MemoKind) { return currencyAsInteger(f); },
     "the field keeps the letter Y until creation, which stores it as an 8-byte integer with 4 decimals"},
    {'M', [](Field& f) { return memoWidth(f); }, [](Field& f, MemoKind memo) { return memoForCreate(f, memo, false); },
     "creation knows the memo kind: SMT memo references are always 10 bytes"},
    {'P', [](Field& f) { return memoWidth(f); }, [](Field& f, MemoKind memo) { return memoForCreate(f, memo, true); },
     "creation knows the memo kind (SMT references are always 10 bytes) and marks the field binary"},
    {'W', [](Field& f) { return memoWidth(f); }, [](Field& f, MemoKind memo) { return memoForCreate(f, memo, true); },
     "creation knows the memo kind (SMT references are always 10 bytes) and marks the field binary"},
    {'G', [](Field& f) { return memoWidth(f); }, [](Field& f, MemoKind memo) { return memoForCreate(f, memo, true); },
     "creation knows the memo kind (SMT references are always 10 bytes) and marks the field binary"},
    {'T', [](Field& f) { return timeOrStamp(f, false); }, [](Field& f, MemoKind) { return timeOrStamp(f, true); },
     "creation marks the 8-byte form, a timestamp, binary"},
    {'@', [](Field& f) { return fixed(f, 8, 0); }, [](Field& f, MemoKind) { return binary(f) && fixed(f, 8, 0); },
     "creation marks the timestamp binary"},
    {'=', [](Field& f) { return fixed(f, 8, 0); }, [](Field& f, MemoKind) { return fixed(f, 8, 0); }, nullptr},
    {'^', [](Field& f) { return fixed(f, 8, 0); }, [](Field& f, MemoKind) { return fixed(f, 8, 0); }, nullptr},
    {'+', [](Field& f) { return fixed(f, 4, 0); }, [](Field& f, MemoKind) { return fixed(f, 4, 0); }, nullptr},
    {'Q', [](Field& f) { return clampedWidth(f); }, [](Field& f, MemoKind) { return noDecimals(f) && f.length <= 255; },
     "a row's length is brought into 1..255; a field given directly with more than 255 is refused"},
    {'V', [](Field& f) { return varWidth(f); }, [](Field& f, MemoKind) { return noDecimals(f) && f.length <= 255; },
     "a row's length of 5 or at most 2 becomes 6; a field given directly with more than 255 is refused"},
};

}  // namespace

// Compares the letter exactly, so a lower-case one finds no row. Null means the type cannot be
// created.
const FieldTypeRule* fieldTypeRule(char letter) {
  for (const FieldTypeRule& rule : kFieldTypeRules)
    if (rule.letter == letter) return &rule;
  return nullptr;
}

std::span<const FieldTypeRule> fieldTypeRules() { return kFieldTypeRules; }

// Changes `f` in place to the form that will be stored, except for its name, which is normalised
// only in the descriptor. On false both may be partly changed. The field's offset is not set here.
bool descriptorForCreate(Field& f, MemoKind memoKind, FieldDescriptor& d) {
  d = FieldDescriptor{};
  std::string upper = prepareFieldName(f.name);
  std::memcpy(d.name.data(), upper.data(), upper.size() < 10 ? upper.size() : 10);
  const FieldTypeRule* rule = fieldTypeRule(f.type);
  if (rule == nullptr || !rule->forCreate(f, memoKind)) return false;
  // Taken after the rule has run, because the rule may replace the letter: 'Y' is stored as 'I',
  // and '8' as 'B'.
  d.type = f.type;
  if (f.type == 'C') {
    // Character fields longer than 255 keep the high byte of their length
    // in the decimals byte.
    runtime::splitLe16(f.length, d.length, d.decimals);
  } else {
    // Each rule that can succeed here leaves a length of at most 255, so the cast loses nothing.
    d.length = static_cast<uint8_t>(f.length);
    d.decimals = static_cast<uint8_t>(f.decimals);
  }
  d.flags = f.flags;
  if (f.type == '+' || f.type == '^') {
    d.autoNext = 1;
    d.autoStep = 1;
  }
  return true;
}

int32_t julianDay(int year, int month, int day) {
  // Proleptic Gregorian calendar, valid for every year this format can hold.
  int a = (14 - month) / 12;
  // Years are counted from March, so that a leap day falls at the end of its year; January and
  // February belong to the year before. For 1 January 2000, a = 1, y = 6799 and m = 10, and the
  // sum below gives 2451545.
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilFromJulian(int32_t jd, int& year, int& month, int& day) {
  // Widened to 64 bits because the multiplications by 4 would overflow 32 bits for large day
  // numbers.
  int64_t a = static_cast<int64_t>(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  // The product is formed before the division, since a century averages 36524.25 days; dividing
  // first would lose the quarter days.
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  // Month 0 is March, so 10 and 11 wrap to January and February, and `m / 10` adds the year they
  // belong to. Day 2451545 gives m = 10 and comes back as 1 January 2000.
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

void localToday(int& year, int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the local buffer rather than a shared one, so calls on other threads cannot overwrite
  // the result.
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

}  // namespace rankfreq::table
