// The byte layouts of the merge's sort entries and of the input it reads,
// each in one place. Numbers are big-endian (runtime/coding.h), so entries
// compare as their fields in order, byte by byte.
//
//   reference key   u16 block year, u8 block letter, 128-bit fingerprint of
//                   the text by the reference rule. Two different texts of
//                   one block share a fingerprint with a chance of about
//                   n^2 / 2^129 for n references; the text itself rides
//                   along once per reference.
//   record entry    reference key, u32 record, u64 hash of the record's
//                   stored CR and RPY bytes (0 when the table has CR_ORIG):
//                   by reference, then record; the hash tells which
//                   records store the same bytes as their reference's
//                   first (the chance that two different ones agree is
//                   about 2^-64 per record, as negligible as the
//                   fingerprint's).
//   text entry      a record entry (of a reference's first record), its
//                   year bytes, its text padded with blanks to the text
//                   field's width.
//   new text        u32 record, the main year bytes, the main text padded
//                   with blanks to CR's width: what a record of a cluster
//                   gets.
//   cluster row     u32 ~(cluster's records), the main text padded with 0
//                   bytes (the two: the cluster), u8 0 for the main member
//                   and 1 for the others, u32 ~(member's records), the
//                   member's text padded with 0 bytes, its year bytes: in
//                   byte order clusters by records descending then main
//                   text, within one the main member first, then records
//                   descending, then text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/fingerprint.h"
#include "analysis/reference_parser.h"
#include "runtime/coding.h"
#include "table/table.h"

namespace rankfreq::analysis::merge {

// `text` into `width` bytes at `at`, cut or padded with `pad`.
inline void putPadded(uint8_t* at, size_t width, std::string_view text, uint8_t pad) {
  const size_t n = std::min(width, text.size());
  std::memcpy(at, text.data(), n);
  std::memset(at + n, pad, width - n);
}

// The `width` bytes at `at` without the `pad` bytes that end them.
inline std::string_view trimmedPadding(const uint8_t* at, size_t width, char pad) {
  std::string_view s(reinterpret_cast<const char*>(at), width);
  const size_t end = s.find_last_not_of(pad);
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

struct ReferenceKey {
  static constexpr size_t kWidth = 3 + 16;
  static constexpr size_t kBlockWidth = 3;  // the block's part: year and letter
  static void put(uint8_t* at, BlockKey block, const Fingerprint& fingerprint) {
    runtime::writeBe16(at, uint16_t(block.year));
    at[2] = uint8_t(block.letter);
    runtime::writeBe32(at + 3, uint32_t(fingerprint.high >> 32));
    runtime::writeBe32(at + 7, uint32_t(fingerprint.high));
    runtime::writeBe32(at + 11, uint32_t(fingerprint.low >> 32));
    runtime::writeBe32(at + 15, uint32_t(fingerprint.low));
  }
};

struct RecordEntry {
  static constexpr size_t kRecordAt = ReferenceKey::kWidth;
  static constexpr size_t kHashAt = kRecordAt + 4;
  static constexpr size_t kWidth = kHashAt + 8;
  static void put(uint8_t* at, uint32_t record, uint64_t storedHash) {
    runtime::writeBe32(at + kRecordAt, record);
    runtime::writeBe32(at + kHashAt, uint32_t(storedHash >> 32));
    runtime::writeBe32(at + kHashAt + 4, uint32_t(storedHash));
  }
  static uint64_t storedHash(const uint8_t* at) {
    return uint64_t(runtime::readBe32(at + kHashAt)) << 32 | runtime::readBe32(at + kHashAt + 4);
  }
};

// The merge's input: a table with a character field CR and a numeric field
// RPY (and, once merged, CR_ORIG), opened exclusively so that nobody
// changes it between the passes that read it.
struct InputTable {
  std::string name;
  std::unique_ptr<table::Table> table;
  table::FieldRef cr, rpy, original;  // original: CR_ORIG, when the table has it
  table::FieldRef text;               // what clustering reads: CR_ORIG when there, else CR
  size_t textWidth = 0, crWidth = 0, rpyWidth = 0;
  uint32_t records = 0;

  // Throws a cli::Failure naming `name` when the table cannot be opened or
  // lacks a field merge needs, or has a memo field it cannot copy.
  static InputTable open(const std::string& name);
};

struct TextEntry {
  size_t yearWidth = 0, textWidth = 0;
  static constexpr size_t yearAt() { return RecordEntry::kWidth; }
  size_t textAt() const { return yearAt() + yearWidth; }
  size_t width() const { return textAt() + textWidth; }
};

struct NewTextEntry {
  size_t yearWidth = 0, crWidth = 0;
  static constexpr size_t yearAt() { return 4; }
  size_t textAt() const { return yearAt() + yearWidth; }
  size_t width() const { return textAt() + crWidth; }
};

struct ClusterRowEntry {
  size_t textWidth = 0, yearWidth = 0;
  size_t clusterWidth() const { return 4 + textWidth; }
  size_t memberAt() const { return clusterWidth(); }
  size_t recordsAt() const { return memberAt() + 1; }
  size_t textAt() const { return recordsAt() + 4; }
  size_t yearAt() const { return textAt() + textWidth; }
  size_t width() const { return yearAt() + yearWidth; }
};

}  // namespace rankfreq::analysis::merge
