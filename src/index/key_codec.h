// Key bytes of an NTX order: how a Value becomes exactly key-width bytes whose
// unsigned byte order is the order of the values, and back.
//
//   Character  bytes as they are, cut to the width, padded with spaces
//   Numeric    number-to-text of the key's width and decimals; leading blanks
//              become '0'; a negative number's '-' becomes '0' and every
//              digit d becomes the byte 92 - d ("0"->",", "9"->"#"), so larger
//              magnitudes sort first and all negatives below "0"
//   Date       YYYYMMDD, eight spaces for the empty date
//   Logical    "T" or "F"
#pragma once

#include <cstdint>
#include <string>

#include "runtime/value.h"

namespace rankfreq::index {

enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D', Timestamp = 'T', Logical = 'L' };

struct KeyFormat {
  KeyType type = KeyType::Character;
  int width = 0;
  int decimals = 0;
};

enum class KeyFormatResult { Ok, BadType, ZeroWidth };

// Key type, width and decimals fixed by one evaluation of the key expression.
KeyFormatResult keyFormatFor(const runtime::Value& value, KeyFormat& format);

// Writes format.width bytes; false when the value's type is not the key's.
bool encodeKey(const runtime::Value& value, const KeyFormat& format, uint8_t* out);

// Search bytes for a seek: like encodeKey, except that a character value is
// neither padded nor cut below its own length (up to the key width), so a
// shorter value matches every key that begins with it. Returns the length, or
// -1 when the type does not match.
int encodeSearchKey(const runtime::Value& value, const KeyFormat& format, uint8_t* out);

// The value a stored key stands for.
runtime::Value decodeKey(const uint8_t* key, const KeyFormat& format);

// The numeric transformation on a text of `width` bytes (in place). Applying
// it to an all-asterisk overflow text changes nothing.
void transformNumericText(uint8_t* text, int width);

}  // namespace rankfreq::index
