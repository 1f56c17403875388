/*
 * Turns raw bytes into UTF-8 lines by pulling them through a chain of sources: base_, then
 * counting_, then gzip_ when the content is compressed. The first next() or readBytes() detects
 * the encoding and sets content_, the end of the chain that is read from. After that fill()
 * appends to buffer_, decoding UTF-16 on the way, and the callers advance start_ over what they
 * take. Returned lines point into buffer_, so the next call may overwrite them.
 */
#include "exchange/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exchange/export_record.h"
#include "exchange/input/gzip_source.h"
#include "runtime/coding.h"

namespace rankfreq::exchange {

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

class LineReader::CountingSource : public ByteSource {
 public:
  CountingSource(ByteSource& source, uint64_t& count) : source_(source), count_(count) {}
  size_t read(char* into, size_t capacity) override {
    const size_t n = source_.read(into, capacity);
    // Counted below the inflater, so a gzip file adds its compressed size.
    count_ += n;
    return n;
  }

 private:
  ByteSource& source_;
  uint64_t& count_;
};

LineReader::LineReader(int fd, size_t maxLine) : maxLine_(maxLine), base_(std::make_unique<FileSource>(fd)) {
  counting_ = std::make_unique<CountingSource>(*base_, bytesRead_);
}

LineReader::LineReader(std::string_view bytes, size_t maxLine)
    : maxLine_(maxLine), base_(std::make_unique<MemorySource>(bytes)), memory_(true) {
  counting_ = std::make_unique<CountingSource>(*base_, bytesRead_);
}

LineReader::~LineReader() = default;

size_t LineReader::readContent(char* into, size_t capacity) { return content_->read(into, capacity); }

// Bytes in memory that are not inflated are taken in one block (at least one
// byte, so the end shows as an empty read).
size_t LineReader::blockSize() const {
  // The cast holds because memory_ is set only by the constructor that makes base_ a MemorySource.
  if (memory_ && !gzip_) return std::max<size_t>(static_cast<const MemorySource&>(*base_).left(), 1);
  return kBlock;
}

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
        // Each half carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex).
        appendCodePoint(0x10000 + ((pendingHigh_ - 0xD800) << 10) + (u - 0xDC00));
        pendingHigh_ = 0;
        return;
      }
      // The waiting high half is lost, but u is still handled below, since it may start a pair of
      // its own.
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
    // A lone high half and an odd byte together still give one replacement character.
    if (pendingHigh_ != 0 || pendingByte_ >= 0) appendCodePoint(kReplacement);
    pendingHigh_ = 0;
    pendingByte_ = -1;
  }
}

void LineReader::detectEncoding() {
  started_ = true;
  content_ = counting_.get();
  // Two bytes decide gzip; a shorter content is what it is.
  char head[2];
  size_t got = 0;
  // A source may give one byte at a time, so one short read does not settle it.
  while (got < 2) {
    const size_t n = counting_->read(head + got, 2 - got);
    if (n == 0) break;
    got += n;
  }
  if (looksLikeGzip(std::string_view(head, got))) {
    gzip_ = std::make_unique<GzipSource>(*counting_, std::string_view(head, got));
    content_ = gzip_.get();
  } else {
    // These bytes are already taken from the source and belong to the content.
    buffer_.append(head, got);
  }
  // Three bytes of content decide the byte-order marks.
  while (buffer_.size() < 3) {
    char more[3];
    const size_t n = readContent(more, 3 - buffer_.size());
    if (n == 0) break;
    buffer_.append(more, n);
  }
  if (buffer_.size() >= 2 && static_cast<unsigned char>(buffer_[0]) == 0xFF &&
      static_cast<unsigned char>(buffer_[1]) == 0xFE) {
    utf16_ = true;
    raw_.resize(blockSize());
    // At most one byte is left after the mark. It is copied out because decoding appends to
    // buffer_, and it then waits in pendingByte_ for its other half.
    const std::string rest = buffer_.substr(2);
    buffer_.clear();
    decodeUtf16(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), false);
  } else if (buffer_.size() >= 3 && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    buffer_.erase(0, 3);
  }
}

bool LineReader::fill() {
  if (sourceDone_) return false;
  if (!utf16_) {
    const size_t old = buffer_.size();
    const size_t block = blockSize();
    buffer_.resize(old + block);
    const size_t n = readContent(buffer_.data() + old, block);
    buffer_.resize(old + n);
    if (n == 0) sourceDone_ = true;
    return n > 0;
  }
  const size_t n = readContent(raw_.data(), raw_.size());
  if (n == 0) sourceDone_ = true;
  decodeUtf16(reinterpret_cast<const unsigned char*>(raw_.data()), n, n == 0);
  // True even on the empty read, as decoding may just have added a last replacement character; the
  // next call returns false through sourceDone_.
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
      // For "ab\r\n" at start_ 0 the LF is at 3, so after is 4 and end drops to 2. The first test
      // keeps an empty line from looking at the byte before it.
      if (end > start_ && base[end - 1] == '\r') --end;
    } else if (sourceDone_) {
      if (start_ >= buffer_.size()) return false;
      end = after = buffer_.size();
    } else {
      // Checked before each further read, so a line that never ends cannot grow buffer_ without
      // bound. The line is not counted yet, hence the + 1.
      if (buffer_.size() - start_ > maxLine_) throw InputError{Fault::RecordTooLong, lineNumber_ + 1};
      // Keep only the unfinished line, then read more.
      if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      // What is buffered holds no LF, so the next search covers only the new bytes.
      scanFrom = buffer_.size();
      fill();
      continue;
    }
    // Catches a long line whose LF arrived in the same block that took it over the limit.
    if (end - start_ > maxLine_) throw InputError{Fault::RecordTooLong, lineNumber_ + 1};
    std::string_view text(base + start_, end - start_);
    lastStart_ = start_;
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

namespace rankfreq::exchange {

void LineReader::unread() {
  // The line is still in buffer_ because only a later read erases it. A second call in a row would
  // lower lineNumber_ again without moving start_.
  start_ = lastStart_;
  --lineNumber_;
}

size_t LineReader::readBytes(char* into, size_t capacity) {
  if (!started_) detectEncoding();
  if (start_ >= buffer_.size()) {
    buffer_.clear();
    start_ = 0;
    // With nothing buffered, bytes go straight to the caller without passing through buffer_.
    if (!utf16_) return sourceDone_ ? 0 : readContent(into, capacity);
    // A block may decode to nothing, such as a single odd byte, and returning 0 then would look
    // like the end.
    while (buffer_.empty() && fill()) {
    }
  }
  const size_t n = std::min(capacity, buffer_.size() - start_);
  std::memcpy(into, buffer_.data() + start_, n);
  start_ += n;
  return n;
}

void LineReader::checkRestAfterFault() {
  if (!gzip_) return;
  std::vector<char> scratch(kBlock);
  // The inflated bytes are dropped; read() throws at damage, and otherwise the caller's own fault
  // stands.
  while (gzip_->read(scratch.data(), scratch.size()) > 0) {
  }
}

}  // namespace rankfreq::exchange
