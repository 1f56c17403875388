/*
 * Turns bytes from a descriptor into key codes, one per call. readKey decodes from the front of
 * pending_ and leaves later bytes for the next call, so fill reads only when the buffer is empty
 * or may end inside a sequence. Mouse events then pass through doubleClick, which remembers the
 * last press.
 */
#include "console/byte_key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "console/key_codes.h"

namespace rankfreq::console {

namespace {
// Long enough for the rest of an escape sequence to arrive over a slow link,
// short enough that Esc feels immediate.
constexpr int kEscapeWaitMs = 40;
constexpr long long kDoubleClickMs = 400;

long long nowMs() {
  using namespace std::chrono;
  // The steady clock keeps a change of the system time from stretching or cutting the double-click
  // interval.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int ByteKeyReader::doubleClick(const DecodedKey& k) {
  if (k.code != key::LeftDown && k.code != key::RightDown) return k.code;
  const long long now = nowMs();
  const bool again = k.code == lastPress_ && k.mouseRow == lastPressRow_ && k.mouseCol == lastPressCol_ &&
                     now - lastPressMs_ <= kDoubleClickMs;
  lastPress_ = again ? 0 : k.code;  // a third press starts over
  lastPressRow_ = k.mouseRow;
  lastPressCol_ = k.mouseCol;
  lastPressMs_ = now;
  if (!again) return k.code;
  return k.code == key::LeftDown ? key::LeftDouble : key::RightDouble;
}

void ByteKeyReader::fill(int milliseconds) {
  if (ended_) return;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds);
  if (ready <= 0) return;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char buffer[256];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    pending_.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;
  }
}

void ByteKeyReader::wait(int milliseconds) {
  if (ended_ || !pending_.empty()) {
    // After end of input this sleeps for the full time, because polling a closed descriptor
    // returns at once and the caller's loop would spin.
    if (pending_.empty()) ::poll(nullptr, 0, milliseconds);
    return;
  }
  pollfd p{fd_, POLLIN, 0};
  ::poll(&p, 1, milliseconds);
}

int ByteKeyReader::readKey(int& mouseRow, int& mouseCol) {
  if (pending_.empty()) fill(0);
  if (pending_.empty()) return 0;
  DecodedKey k = decodeKey(pending_, ended_, options_);
  if (k.consumed == 0) {
    // Nothing consumed means the bytes may be an unfinished sequence. After one more wait they are
    // decoded as final, so a lone Esc comes out as a key.
    fill(kEscapeWaitMs);
    k = decodeKey(pending_, true, options_);
  }
  if (k.consumed == 0) k.consumed = 1;  // never stall on a byte
  pending_.erase(0, k.consumed);
  if (k.mouseRow >= 0) {
    mouseRow = k.mouseRow;
    mouseCol = k.mouseCol;
    return doubleClick(k);
  }
  return k.code;
}

}  // namespace rankfreq::console
