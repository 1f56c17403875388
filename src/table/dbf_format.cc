#include "table/dbf_format.h"

#include <cstring>
#include <ctime>

namespace rankfreq::table {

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
      if (tableFlags & 0x02) out.memo = MemoKind::Fpt;
      break;
    default: return false;
  }
  return true;
}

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
  if (s.encrypted) v = static_cast<uint8_t>((v & 0xF0) | 0x06);
  return v;
}

uint8_t computeTableFlags(const VersionState& s, uint8_t flagsFromFile) {
  uint8_t flags = flagsFromFile & 0x01;
  if (s.kind == TableKind::Extended && s.hasMemo && s.memo == MemoKind::Fpt) flags |= 0x02;
  return flags;
}

void encodeHeader(TableHeader& h, uint8_t version, uint8_t tableFlags, int year, int month, int day,
                  uint32_t recordCount, uint16_t headerLength, uint16_t recordLength) {
  h.bytes[0] = version;
  h.bytes[1] = static_cast<uint8_t>(year - 1900);
  h.bytes[2] = static_cast<uint8_t>(month);
  h.bytes[3] = static_cast<uint8_t>(day);
  writeLe32(&h.bytes[4], recordCount);
  writeLe16(&h.bytes[8], headerLength);
  writeLe16(&h.bytes[10], recordLength);
  h.bytes[28] = tableFlags;
}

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

std::string prepareFieldName(std::string_view raw, size_t limit) {
  size_t i = 0;
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r' || raw[i] == '\n')) ++i;
  std::string name;
  for (; i < raw.size() && name.size() < limit; ++i) {
    char c = raw[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name.push_back(c);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool fieldFromDescriptor(const FieldDescriptor& d, TableKind kind, DescriptorReading& out) {
  out = DescriptorReading{};
  Field& f = out.field;
  f.name = prepareFieldName(std::string_view(d.name.data(), strnlen(d.name.data(), 11)));
  if (f.name.empty()) return false;
  f.type = d.type;
  f.flags = kind == TableKind::Extended ? d.flags : 0;
  f.decimals = 0;
  switch (d.type) {
    case 'C': f.length = static_cast<uint16_t>(d.length + 256 * d.decimals); break;
    case 'N':
    case 'F':
      f.length = d.length;
      f.decimals = d.decimals;
      break;
    case 'L': f.length = 1; break;
    case 'D': f.length = (d.length == 3 || d.length == 4) ? d.length : 8; break;
    case 'I':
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
    case '4': f.length = static_cast<uint16_t>(d.type - '0'); break;
    case 'M':
    case 'P':
    case 'W':
    case 'G':
      f.length = d.length;
      out.isMemo = true;
      break;
    case '0':
      if (!(d.flags & kFieldHidden)) return false;
      f.length = d.length;
      out.isNullFlags = f.name == "_NULLFLAGS";
      break;
    case 'Q':
    case 'V': f.length = d.length; break;
    case kTypeUnicodeChar: f.length = static_cast<uint16_t>(d.length + 256 * d.decimals); break;
    case kTypeUnicodeVarChar: f.length = d.length; break;
    case kTypeUnicodeMemo:
      f.length = d.length;
      out.isMemo = true;
      break;
    default: return false;
  }
  return true;
}

bool descriptorForCreate(Field& f, MemoKind memoKind, FieldDescriptor& d) {
  d = FieldDescriptor{};
  std::string upper = prepareFieldName(f.name);
  std::memcpy(d.name.data(), upper.data(), upper.size() < 10 ? upper.size() : 10);
  switch (f.type) {
    case 'C':
      f.decimals = 0;
      d.length = static_cast<uint8_t>(f.length & 0xFF);
      d.decimals = static_cast<uint8_t>(f.length >> 8);
      break;
    case 'N':
    case 'F':
      if (f.length > 255 || f.decimals > 255) return false;
      break;
    case 'L':
      f.length = 1;
      f.decimals = 0;
      break;
    case 'D':
      if (f.length != 3 && f.length != 4) f.length = 8;
      f.decimals = 0;
      break;
    case 'I':
      if (f.length != 1 && f.length != 2 && f.length != 3 && f.length != 4 && f.length != 8) f.length = 4;
      break;
    case 'B':
    case '8':
    case 'Z':
      f.type = 'B';
      f.length = 8;
      break;
    case 'M':
    case 'P':
    case 'W':
    case 'G':
      if (f.length != 4 || memoKind == MemoKind::Smt) f.length = 10;
      f.decimals = 0;
      if (f.type != 'M') f.flags |= kFieldBinary;
      break;
    case '@':
      f.flags |= kFieldBinary;
      f.length = 8;
      f.decimals = 0;
      break;
    case '=':
    case '^':
      f.length = 8;
      f.decimals = 0;
      break;
    case '+':
      f.length = 4;
      f.decimals = 0;
      break;
    case 'T':
      if (f.length == 8) {
        f.type = '@';
        f.flags |= kFieldBinary;
      } else {
        f.length = 4;
      }
      f.decimals = 0;
      break;
    case 'Y':
      f.type = 'I';
      f.length = 8;
      f.decimals = 4;
      break;
    case 'Q':
    case 'V':
      f.decimals = 0;
      if (f.length > 255) return false;
      break;
    default: return false;
  }
  d.type = f.type;
  if (f.type != 'C') {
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
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilFromJulian(int32_t jd, int& year, int& month, int& day) {
  int64_t a = static_cast<int64_t>(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

void localToday(int& year, int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

}  // namespace rankfreq::table
