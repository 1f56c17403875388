/*
 * Packs records into a byte buffer that spills to a file, then reads the same bytes back, in the
 * same order, through the same buffer. The calls go one way: the puts, one rewind, then after each
 * nextRecord as many nextReference calls as the count it gave, since nothing in the file marks
 * where a record starts.
 */
#include "exchange/row_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/failure.h"
#include "exchange/nameless_file.h"
#include "runtime/coding.h"

namespace rankfreq::exchange {

namespace {

// The narrowing to 16 bits brings the sign back: -1 is stored as FFFF, read as 65535 and returned
// as -1.
int signedYear(uint64_t stored) { return static_cast<int16_t>(static_cast<uint16_t>(stored)); }

}  // namespace

RowSpool::RowSpool(const std::string& directory, const std::string& output)
    : output_(output), fd_(openNamelessFile(directory, output)) {
  buffer_.reserve(kBuffer);
}

RowSpool::~RowSpool() { ::close(fd_); }

void RowSpool::rewind() {
  // Bytes still in the buffer must reach the file before the offset moves, or the last rows would
  // be missing.
  flush();
  if (::lseek(fd_, 0, SEEK_SET) != 0) throw cli::Failure{output_, 0, cli::systemReason(errno)};
  buffer_.clear();
  readPos_ = 0;
}

bool RowSpool::nextRecord(uint32_t& references, std::string& identifier, int& year) {
  // Running out of bytes here is the regular end; running out inside a record throws.
  if (!fillTo(1)) return false;
  references = static_cast<uint32_t>(getNumber(4));
  getText(identifier, 2);
  year = signedYear(getNumber(2));
  return true;
}

void RowSpool::nextReference(std::string& text, int& year, bool& identified) {
  getText(text, 4);
  year = signedYear(getNumber(2));
  identified = getNumber(1) != 0;
}

void RowSpool::putNumber(uint64_t v, int bytes) {
  uint8_t encoded[8];
  runtime::writeLe(encoded, v, bytes);
  buffer_.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(bytes));
}

void RowSpool::putText(std::string_view text, int lengthBytes) {
  putNumber(text.size(), lengthBytes);
  buffer_.append(text);
}

void RowSpool::flush() {
  writeWhole(fd_, buffer_, output_);
  buffer_.clear();
}

// Makes at least `count` unread bytes available; false at the end.
bool RowSpool::fillTo(size_t count) {
  // Consumed bytes are dropped before more are read, so readPos_ can fall back to 0 and a pointer
  // into buffer_ must be taken after this call. A short read just goes round again.
  while (buffer_.size() - readPos_ < count) {
    buffer_.erase(0, readPos_);
    readPos_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + std::max(kBuffer, count));
    ssize_t n;
    do n = ::read(fd_, buffer_.data() + old, buffer_.size() - old);
    while (n < 0 && errno == EINTR);
    if (n < 0) throw cli::Failure{output_, 0, cli::systemReason(errno)};
    buffer_.resize(old + static_cast<size_t>(n));
    if (n == 0) return false;
  }
  return true;
}

uint64_t RowSpool::getNumber(int bytes) {
  if (!fillTo(static_cast<size_t>(bytes))) throw cli::Failure{output_, 0, "rows lost while writing the table"};
  const uint64_t v = runtime::readLe(reinterpret_cast<const uint8_t*>(buffer_.data()) + readPos_, bytes);
  readPos_ += static_cast<size_t>(bytes);
  return v;
}

void RowSpool::getText(std::string& out, int lengthBytes) {
  const size_t length = static_cast<size_t>(getNumber(lengthBytes));
  if (!fillTo(length)) throw cli::Failure{output_, 0, "rows lost while writing the table"};
  out.assign(buffer_, readPos_, length);
  readPos_ += length;
}

}  // namespace rankfreq::exchange
