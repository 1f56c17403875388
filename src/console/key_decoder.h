// Turns the bytes a terminal sends (xterm/VT sequences, UTF-8 characters,
// control bytes) into key codes.  Pure: the driver feeds it its input buffer
// and learns how many bytes one key took.
#pragma once

#include <cstddef>
#include <string_view>

namespace rankfreq::console {

struct DecodedKey {
  int code = 0;              // 0: nothing to queue (unknown sequence, or more bytes needed)
  std::size_t consumed = 0;  // 0: the bytes are the start of a longer sequence
  int mouseRow = -1;         // for mouse codes: the cell of the event
  int mouseCol = -1;
};

struct KeyDecoderOptions {
  // The byte the terminal sends for Backspace (its termios erase character);
  // the other of 8 and 127 is then Ctrl+Backspace.
  unsigned char eraseByte = 127;
  // In a text stream a line feed ends a line the way Enter does; on a
  // terminal it is Ctrl+Enter.
  bool lineFeedIsEnter = false;
};

// Decodes the key at the start of `bytes`.  With `complete` false a prefix
// of a possible sequence (a lone ESC included) asks for more bytes
// (consumed 0); with `complete` true (no more bytes came in time) it is taken
// as it is: a lone ESC is the Esc key.
DecodedKey decodeKey(std::string_view bytes, bool complete, const KeyDecoderOptions& options = {});

}  // namespace rankfreq::console
