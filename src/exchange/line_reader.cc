#include "exchange/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/coding.h"

namespace rankfreq::exchange {

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) {}

LineReader::LineReader(std::string_view bytes) : memory_(bytes) {}

size_t LineReader::readRaw(char* into, size_t capacity) {
  if (fd_ < 0) {
    const size_t n = std::min(capacity, memory_.size());
    std::memcpy(into, memory_.data(), n);
    memory_.remove_prefix(n);
    bytesRead_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, into, capacity);
    if (n >= 0) {
      bytesRead_ += static_cast<uint64_t>(n);
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) throw ReadFailure{errno};
  }
}

// Bytes in memory are taken in one block of their own size (at least one
// byte, so the end shows as an empty read).
size_t LineReader::blockSize() const { return fd_ < 0 ? std::max<size_t>(memory_.size(), 1) : kBlock; }

void LineReader::appendCodePoint(uint32_t cp) {
  char out[4];
  size_t n;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  buffer_.append(out, n);
}

// Decodes whole 16-bit units; an odd byte waits in pendingByte_ for the next
// block, a high surrogate in pendingHigh_ for its low half.
void LineReader::decodeUtf16(const unsigned char* bytes, size_t count, bool atEnd) {
  size_t i = 0;
  auto unit = [&](uint32_t u) {
    if (pendingHigh_ != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        appendCodePoint(0x10000 + ((pendingHigh_ - 0xD800) << 10) + (u - 0xDC00));
        pendingHigh_ = 0;
        return;
      }
      appendCodePoint(kReplacement);
      pendingHigh_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      pendingHigh_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendCodePoint(kReplacement);
    } else {
      appendCodePoint(u);
    }
  };
  if (pendingByte_ >= 0 && count > 0) {
    const uint8_t split[2] = {static_cast<uint8_t>(pendingByte_), bytes[0]};
    unit(runtime::readLe16(split));
    pendingByte_ = -1;
    i = 1;
  }
  for (; i + 1 < count; i += 2) unit(runtime::readLe16(bytes + i));
  if (i < count) pendingByte_ = bytes[i];
  if (atEnd) {
    if (pendingHigh_ != 0 || pendingByte_ >= 0) appendCodePoint(kReplacement);
    pendingHigh_ = 0;
    pendingByte_ = -1;
  }
}

void LineReader::detectEncoding() {
  started_ = true;
  // Two bytes decide; a file shorter than that is read as UTF-8.
  char head[2];
  size_t got = 0;
  while (got < 2) {
    const size_t n = readRaw(head + got, 2 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE) {
    utf16_ = true;
    raw_.resize(blockSize());
  } else {
    buffer_.append(head, got);
  }
}

bool LineReader::fill() {
  if (sourceDone_) return false;
  if (!utf16_) {
    const size_t old = buffer_.size();
    const size_t block = blockSize();
    buffer_.resize(old + block);
    const size_t n = readRaw(buffer_.data() + old, block);
    buffer_.resize(old + n);
    if (n == 0) sourceDone_ = true;
    return n > 0;
  }
  const size_t n = readRaw(raw_.data(), raw_.size());
  if (n == 0) sourceDone_ = true;
  decodeUtf16(reinterpret_cast<const unsigned char*>(raw_.data()), n, n == 0);
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (!started_) detectEncoding();
  size_t scanFrom = start_;
  for (;;) {
    const char* base = buffer_.data();
    const void* lf =
        scanFrom < buffer_.size() ? std::memchr(base + scanFrom, '\n', buffer_.size() - scanFrom) : nullptr;
    size_t end;
    size_t after;
    if (lf != nullptr) {
      end = static_cast<size_t>(static_cast<const char*>(lf) - base);
      after = end + 1;
      if (end > start_ && base[end - 1] == '\r') --end;
    } else if (sourceDone_) {
      if (start_ >= buffer_.size()) return false;
      end = after = buffer_.size();
    } else {
      // Keep only the unfinished line, then read more.
      if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      scanFrom = buffer_.size();
      fill();
      continue;
    }
    std::string_view text(base + start_, end - start_);
    start_ = after;
    ++lineNumber_;
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
      text.remove_prefix(3);
    line = text;
    return true;
  }
}

}  // namespace rankfreq::exchange
