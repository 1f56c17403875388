// Lines of an export file, as the parsers see them.
//
// The bytes come from an open file descriptor (read in large blocks, so the
// memory used stays bounded by the longest line) or from memory. Content that
// starts with the gzip magic bytes 1F 8B is inflated first (one member or
// several); a UTF-8 byte-order mark at the start of the content is skipped.
// Content that starts with the bytes FF FE is decoded from UTF-16LE into UTF-8;
// unpaired surrogates and a dangling odd byte become U+FFFD. Every line then
// ends at LF; a CR right before the LF and a UTF-8 byte-order mark at the
// start of the line are dropped; a last line without LF still counts. A line
// longer than the record limit is Fault::RecordTooLong at its number.
//
// A reader that wants bytes rather than lines (JSON) puts the last line back
// with unread() and takes the rest with readBytes().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/input/byte_source.h"

namespace rankfreq::exchange {

// A read from the file failed; `errnoValue` says why.
struct ReadFailure {
  int errnoValue = 0;
};

class LineReader {
 public:
  // Reads from `fd` (not closed here).
  explicit LineReader(int fd, size_t maxLine = kDefaultMaxLine);
  // Reads the given bytes (kept by the caller while the reader is used).
  explicit LineReader(std::string_view bytes, size_t maxLine = kDefaultMaxLine);
  ~LineReader();

  // The next line, valid until the following call; false at the end.
  // Throws ReadFailure when the file cannot be read.
  bool next(std::string_view& line);
  // 1-based number of the line last returned.
  long lineNumber() const { return lineNumber_; }
  // Whether the file started with the UTF-16LE byte-order mark.
  bool utf16() const { return utf16_; }
  // Whether the content is inflated from gzip.
  bool gzip() const { return gzip_ != nullptr; }
  // Bytes taken from the file so far (before inflating and decoding).
  uint64_t bytesRead() const { return bytesRead_; }
  // The longest line (and record) the readers take.
  size_t maxLine() const { return maxLine_; }

  // Puts the line last returned back (once, right after next()): the next
  // line or bytes start with it again, and lineNumber() counts the lines
  // before it.
  void unread();
  // Up to `capacity` bytes of content from where the lines stopped; 0 at the
  // end. Not mixed with next() afterwards.
  size_t readBytes(char* into, size_t capacity);
  // After a parser's fault: a gzip content is inflated to its end, so that a
  // damaged stream is reported ahead of the fault (InputError thrown).
  void checkRestAfterFault();

  static constexpr size_t kDefaultMaxLine = size_t{64} << 20;

 private:
  class CountingSource;
  // Appends more decoded bytes to the buffer; false when the source is done.
  bool fill();
  size_t readContent(char* into, size_t capacity);
  size_t blockSize() const;
  void decodeUtf16(const unsigned char* bytes, size_t count, bool atEnd);
  void appendCodePoint(uint32_t cp);
  void detectEncoding();

  size_t maxLine_;
  std::unique_ptr<ByteSource> base_;      // the file or the memory
  std::unique_ptr<ByteSource> counting_;  // counts what base_ gives
  std::unique_ptr<ByteSource> gzip_;      // inflates, when the content is gzip
  ByteSource* content_ = nullptr;
  bool memory_ = false;
  bool started_ = false;
  bool sourceDone_ = false;
  bool utf16_ = false;
  std::vector<char> raw_;     // undecoded block (UTF-16LE only)
  int pendingByte_ = -1;      // odd UTF-16 byte carried to the next block
  uint32_t pendingHigh_ = 0;  // high surrogate waiting for its partner
  std::string buffer_;        // decoded bytes; [start_, buffer_.size()) not yet returned
  size_t start_ = 0;
  size_t lastStart_ = 0;      // where the line last returned began
  long lineNumber_ = 0;
  uint64_t bytesRead_ = 0;
};

}  // namespace rankfreq::exchange
