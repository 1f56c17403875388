// A nameless temporary file written once from the start and then read back
// from the start, through one buffer. Whatever fits in the buffer never
// reaches the file, so small spills cost no disk at all. The buffer is 1 MiB
// at most (io::TestSettings::spillBufferBytes in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rankfreq::analysis {

class SpillFile {
 public:
  // Faults are cli::Failures naming `owner` (the table the work is for).
  explicit SpillFile(std::string owner);
  // With a buffer of at most `bufferBytes` (for many spills open at once).
  SpillFile(std::string owner, size_t bufferBytes);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  void write(const void* bytes, size_t count);
  // Switches from writing to reading from the start; once reading, starts
  // reading again from the start.
  void rewind();
  // Reads exactly `count` bytes; false at the end of what was written.
  bool read(void* bytes, size_t count);

 private:
  void flush();
  bool fill();
  [[noreturn]] void fail(int errnoValue);

  std::string owner_;
  size_t capacity_;
  std::string buffer_;
  int fd_ = -1;
  bool reading_ = false;
  size_t readPos_ = 0;
  uint64_t fileOffset_ = 0;  // reading: next byte of the file to fetch
  uint64_t fileSize_ = 0;    // bytes flushed to the file
};

}  // namespace rankfreq::analysis
