// The operators and conversions the program uses on values.
//
// Operand errors raise the BASE "Argument error" through the error hand-over
// (operation = the operator text, args = the operands); those errors can be
// substituted, so the hand-over's substitute value becomes the result (for
// the comparisons: true only for a logical true substitute).
#pragma once

#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rankfreq::runtime {

Value add(const Value& a, const Value& b);       // +   (numbers; or two texts: concatenation)
Value multiply(const Value& a, const Value& b);  // *
Value divide(const Value& a, const Value& b);    // /   always floating, DECIMALS decimals
Value negate(const Value& a);                    // unary -

bool equal(const Value& a, const Value& b);         // =
bool notEqual(const Value& a, const Value& b);      // <>
bool less(const Value& a, const Value& b);          // <
bool lessEqual(const Value& a, const Value& b);     // <=
bool greater(const Value& a, const Value& b);       // >
bool greaterEqual(const Value& a, const Value& b);  // >=
bool exactEqual(const Value& a, const Value& b);    // ==

// Ordering of two texts as `=`/`<`/... see them (EXACT rule applied):
// negative, zero or positive. Used by the comparisons and by index keys.
int compareText(std::string_view left, std::string_view right, bool exact);

Value VAL(const Value& text);
Value VAL(std::string_view text);
Value UPPER(const Value& text);
Value LOWER(const Value& text);

// Case mapping of the "EN" character set: bytes a-z / A-Z only, every other
// byte (those from 0x80 on included) stays. The one upper-casing rule of the
// program, whatever the locale: names, aliases, drivers, keys, switches.
void upperInPlace(char* bytes, std::size_t length);
void lowerInPlace(char* bytes, std::size_t length);
std::string upperText(std::string_view text);
inline char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace rankfreq::runtime
