// The display code page: screen bytes 0..255 are CP437 characters.  Bytes
// 32..126 are ASCII; 1..31 and 127 show their CP437 glyphs; 0 shows a blank.
#pragma once

#include <cstdint>
#include <string>

namespace rankfreq::console {

char32_t cp437ToUnicode(std::uint8_t byte);
// The CP437 byte (128..255) of a non-ASCII character, -1 when it has none.
int unicodeToCp437(char32_t ch);
void appendUtf8(std::string& out, char32_t ch);

}  // namespace rankfreq::console
