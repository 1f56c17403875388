// A gzip stream inflated on the fly: one member or several one after the
// other (read as one content, as `gzip -dc` does). Whatever is not a whole
// member - a stream cut short, a corrupt block, a wrong checksum or length,
// bytes after the last member that start no other member - is the fault
// "a damaged gzip stream", reported without a line.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "exchange/input/byte_source.h"

namespace rankfreq::exchange {

// Whether the content starting with these bytes is gzip (1F 8B).
bool looksLikeGzip(std::string_view head);

class GzipSource : public ByteSource {
 public:
  // `head` holds the first bytes already taken from `compressed`.
  GzipSource(ByteSource& compressed, std::string_view head);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  size_t read(char* into, size_t capacity) override;

 private:
  struct State;
  [[noreturn]] void damaged();

  ByteSource& compressed_;
  std::unique_ptr<State> state_;
  std::vector<unsigned char> input_;
  bool compressedDone_ = false;
  bool betweenMembers_ = false;  // the last member ended and nothing of a next one was read yet
  bool done_ = false;
};

}  // namespace rankfreq::exchange
