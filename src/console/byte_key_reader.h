// Reads bytes from a descriptor without blocking and decodes them into key
// codes, telling a lone Esc from the start of a sequence by a short wait.
// Shared by the terminal and the stream drivers.
#pragma once

#include <string>

#include "console/key_decoder.h"

namespace rankfreq::console {

class ByteKeyReader {
 public:
  ByteKeyReader(int fd, KeyDecoderOptions options) : fd_(fd), options_(options) {}

  // One key code, 0 when none is complete.  Mouse events leave their cell in
  // mouseRow/mouseCol.
  int readKey(int& mouseRow, int& mouseCol);
  // The descriptor reported end of input (or a hang-up) and every byte
  // before it has been decoded.
  bool finished() const { return ended_ && pending_.empty(); }
  // Waits up to the given time for input (returns early when bytes arrive).
  void wait(int milliseconds);

 private:
  // Reads what is available now (waiting up to `milliseconds`); false at end.
  void fill(int milliseconds);

  // A second press of the same button on the same cell soon after the first
  // is a double click.
  int doubleClick(const DecodedKey& k);

  int fd_;
  KeyDecoderOptions options_;
  int lastPress_ = 0, lastPressRow_ = -1, lastPressCol_ = -1;
  long long lastPressMs_ = 0;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace rankfreq::console
