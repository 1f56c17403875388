// Lines of an export file, as the parsers see them.
//
// The bytes come from an open file descriptor (read in large blocks, so the
// memory used stays bounded by the longest line) or from memory. A file that
// starts with the bytes FF FE is decoded from UTF-16LE into UTF-8 first;
// unpaired surrogates and a dangling odd byte become U+FFFD. Every line then
// ends at LF; a CR right before the LF and a UTF-8 byte-order mark at the
// start of the line are dropped; a last line without LF still counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rankfreq::exchange {

// A read from the file failed; `errnoValue` says why.
struct ReadFailure {
  int errnoValue = 0;
};

class LineReader {
 public:
  // Reads from `fd` (not closed here).
  explicit LineReader(int fd);
  // Reads the given bytes (kept by the caller while the reader is used).
  explicit LineReader(std::string_view bytes);

  // The next line, valid until the following call; false at the end.
  // Throws ReadFailure when the file cannot be read.
  bool next(std::string_view& line);
  // 1-based number of the line last returned.
  long lineNumber() const { return lineNumber_; }
  // Whether the file started with the UTF-16LE byte-order mark.
  bool utf16() const { return utf16_; }
  // Bytes taken from the source so far (before decoding).
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  // Appends more decoded bytes to the buffer; false when the source is done.
  bool fill();
  size_t readRaw(char* into, size_t capacity);
  void decodeUtf16(const unsigned char* bytes, size_t count, bool atEnd);
  void appendCodePoint(uint32_t cp);
  void detectEncoding();

  int fd_ = -1;
  std::string_view memory_;
  bool started_ = false;
  bool sourceDone_ = false;
  bool utf16_ = false;
  std::vector<char> raw_;     // undecoded block (UTF-16LE only)
  int pendingByte_ = -1;      // odd UTF-16 byte carried to the next block
  uint32_t pendingHigh_ = 0;  // high surrogate waiting for its partner
  std::string buffer_;        // decoded bytes; [start_, buffer_.size()) not yet returned
  size_t start_ = 0;
  long lineNumber_ = 0;
  uint64_t bytesRead_ = 0;
};

}  // namespace rankfreq::exchange
