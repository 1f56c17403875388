// Where an export's bytes come from, below every reader: an open file, bytes
// in memory, or a gzip stream inflated from either. Readers never know which:
// a file is opened and handed over, and what they see is its content.
#pragma once

#include <cstddef>
#include <string_view>

namespace rankfreq::exchange {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `into`; 0 only at the end. Throws
  // ReadFailure when the file cannot be read and InputError (a damaged gzip
  // stream) when the content cannot be inflated.
  virtual size_t read(char* into, size_t capacity) = 0;
};

// Reads from `fd` (not closed here), retrying interrupted reads.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t read(char* into, size_t capacity) override;

 private:
  int fd_;
};

// Reads the given bytes (kept by the caller while the source is used).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  size_t read(char* into, size_t capacity) override;
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

}  // namespace rankfreq::exchange
