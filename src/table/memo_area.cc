/*
 * Adds a memo file to the table area: opens or creates it beside the table and fetches memo texts
 * through the block number stored in the record. Opening or creating sets the memo block size, and
 * reading multiplies by it to find a text, so one of the two must have succeeded first. Dbt texts
 * end at a marker byte, while the other kinds store a length in front of the text. Failures are
 * raised as driver errors and answered with false.
 */
#include "table/memo_area.h"

#include <cstring>
#include <vector>

#include "runtime/coding.h"
#include "runtime/settings.h"

namespace rankfreq::table {

using runtime::ErrorFlag;
// Memo-file headers and block heads are big-endian.
using runtime::readBe16;
using runtime::readBe32;
using runtime::writeBe16;
using runtime::writeBe32;

namespace {

constexpr uint32_t kDbtBlockSize = 512;
constexpr size_t kMemoHeaderSize = 512;
// Longest memo text read; a corrupt length cannot make us allocate more.
constexpr uint32_t kMaxMemoLength = 64u * 1024 * 1024;

}  // namespace

MemoArea::MemoArea(std::string driverName) : DbfArea(std::move(driverName)) {}

// `retry` is true only when the raised error was answered with a retry; the caller then decides
// whether to call again. An unknown memo kind offers no retry, since another attempt would meet
// the same kind.
bool MemoArea::openMemoFile(const OpenInfo&, bool& retry) {
  retry = false;
  if (memoKind() == MemoKind::None) {
    raiseDriverError(
        {.genCode = runtime::GenericCode::Open, .subCode = DbfSubCode::MemoKindUnknown, .fileName = fileName()});
    return false;
  }
  io::OpenMode mode;
  // The memo file takes the access and sharing of the table itself, so a read-only table does not
  // ask for write access here.
  mode.access = readOnly() ? io::FileAccess::ReadOnly : io::FileAccess::ReadWrite;
  mode.sharing = shared() ? io::FileSharing::DenyNone : io::FileSharing::Exclusive;
  const std::string name = memoFileName();
  memoFile() = io::File::open(name, mode);
  if (!memoFile().isOpen()) {
    runtime::ErrorOutcome o = raiseDriverError({.genCode = runtime::GenericCode::Open,
                                                .subCode = DbfSubCode::OpenMemo,
                                                .fileName = name,
                                                .osCode = io::lastFileError(),
                                                .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault});
    retry = o.retry();
    return false;
  }
  // For this kind the block size is fixed, so the header is not read.
  if (memoKind() == MemoKind::Dbt) {
    setMemoBlockSize(kDbtBlockSize);
    return true;
  }
  uint8_t header[8];
  if (memoFile().readAt(header, sizeof header, 0) != static_cast<int64_t>(sizeof header)) {
    runtime::ErrorOutcome o = raiseDriverError({.subCode = DbfSubCode::Read,
                                                .fileName = name,
                                                .osCode = io::lastFileError(),
                                                .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault});
    retry = o.retry();
    return false;
  }
  setMemoBlockSize(readBe16(header + 6));
  // A block size of 0 would place every memo at offset 0, inside the header.
  if (memoBlockSize() == 0) {
    // The read itself succeeded, so an older file error must not linger beside this corruption
    // report.
    io::setLastFileError(0);
    runtime::ErrorOutcome o = raiseDriverError(
        {.subCode = DbfSubCode::Corruption, .fileName = name, .flags = ErrorFlag::CanRetry | ErrorFlag::CanDefault});
    retry = o.retry();
    return false;
  }
  return true;
}

bool MemoArea::createMemoFile(const OpenInfo&) {
  io::OpenMode mode;
  mode.creation = io::FileCreation::CreateOrTruncate;
  const std::string name = memoFileName();
  memoFile() = io::File::open(name, mode);
  if (!memoFile().isOpen()) {
    raiseDriverError({.genCode = runtime::GenericCode::Create,
                      .subCode = DbfSubCode::Create,
                      .fileName = name,
                      .osCode = io::lastFileError()});
    return false;
  }
  int blockSize = runtime::settings().mBlockSize();
  // The size is stored in 16 bits; a setting outside 1 to 65535 falls back to 64.
  if (blockSize <= 0 || blockSize > 0xFFFF) blockSize = 64;
  setMemoBlockSize(static_cast<uint32_t>(blockSize));
  std::vector<uint8_t> header(kMemoHeaderSize, 0);
  // The header's length in blocks, rounded up, is the number of the first block after it: 8 for
  // 64-byte blocks, 1 for 1024-byte blocks.
  writeBe32(header.data(), static_cast<uint32_t>((kMemoHeaderSize + blockSize - 1) / blockSize));
  writeBe16(header.data() + 6, static_cast<uint16_t>(blockSize));
  if (memoFile().writeAt(header.data(), header.size(), 0) != static_cast<int64_t>(header.size())) {
    raiseDriverError({.subCode = DbfSubCode::Write, .fileName = name, .osCode = io::lastFileError()});
    return false;
  }
  return true;
}

// Reads the reference from the current record. In the text form anything but a digit is skipped,
// so leading spaces do no harm and an all-blank reference gives 0.
uint32_t MemoArea::memoBlock(const Field& field) const {
  const uint8_t* p = recordBytes() + field.offset;
  if (field.length == 4) return readLe32(p);
  uint32_t block = 0;
  for (uint16_t i = 0; i < field.length; ++i)
    if (p[i] >= '0' && p[i] <= '9') block = block * 10 + (p[i] - '0');
  return block;
}

// A missing reference or a memo file that is not open reads as empty text and counts as success.
// On failure `out` is left as it was.
bool MemoArea::getMemoValue(const Field& field, Value& out) {
  const uint32_t block = memoBlock(field);
  if (block == 0 || !memoFile().isOpen()) {
    out = Value::character(std::string_view());
    return true;
  }
  // Widened before multiplying, because the product can exceed 32 bits. Block 8 of 64 bytes starts
  // at 512.
  const int64_t offset = static_cast<int64_t>(block) * memoBlockSize();
  std::string text;
  if (memoKind() == MemoKind::Dbt) {
    // The text runs to the first end-of-file byte.
    uint8_t chunk[kDbtBlockSize];
    for (int64_t at = offset;; at += kDbtBlockSize) {
      int64_t got = memoFile().readAt(chunk, sizeof chunk, at);
      // Without an end marker the text stops where the file does; a failed read ends it the same
      // way, keeping what was gathered so far.
      if (got <= 0) break;
      const void* end = std::memchr(chunk, kEndOfFile, static_cast<size_t>(got));
      size_t take = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - chunk) : static_cast<size_t>(got);
      text.append(reinterpret_cast<const char*>(chunk), take);
      // This cap also stops the loop when a large file holds no marker.
      if (end || text.size() >= kMaxMemoLength) break;
    }
  } else {
    uint8_t head[8];
    if (memoFile().readAt(head, sizeof head, offset) != static_cast<int64_t>(sizeof head)) {
      raiseDriverError({.subCode = DbfSubCode::Read, .fileName = memoFileName(), .osCode = io::lastFileError()});
      return false;
    }
    // The text length is the second big-endian word of the block head; the first word is not
    // examined.
    uint32_t length = readBe32(head + 4);
    // Must come before the resize, which would otherwise allocate whatever length the file claims.
    if (length > kMaxMemoLength) {
      raiseDriverError({.subCode = DbfSubCode::Corruption, .fileName = memoFileName()});
      return false;
    }
    text.resize(length);
    // A short read counts as an error, so a truncated memo is never returned as if complete.
    if (memoFile().readAt(text.data(), length, offset + 8) != static_cast<int64_t>(length)) {
      raiseDriverError({.subCode = DbfSubCode::Read, .fileName = memoFileName(), .osCode = io::lastFileError()});
      return false;
    }
  }
  out = Value::character(std::move(text));
  return true;
}

bool MemoArea::putMemoValue(const Field& field, const Value&) {
  // Memo texts are never written by this system.
  raiseDriverError({.subCode = DbfSubCode::Unsupported, .operation = field.name});
  return false;
}

}  // namespace rankfreq::table
