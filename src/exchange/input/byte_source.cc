/*
 * Both reads may hand over fewer bytes than asked, so callers loop until one gives 0.
 */
#include "exchange/input/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exchange/line_reader.h"

namespace rankfreq::exchange {

size_t FileSource::read(char* into, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw ReadFailure{errno};
  }
}

size_t MemorySource::read(char* into, size_t capacity) {
  const size_t n = std::min(capacity, bytes_.size());
  if (n > 0) std::memcpy(into, bytes_.data(), n);
  // The view shrinks as bytes go out, so left() is what remains.
  bytes_.remove_prefix(n);
  return n;
}

}  // namespace rankfreq::exchange
