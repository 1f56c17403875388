// Number to text: one rule for DBF numeric fields, numeric index keys and
// console output.
//
// A number becomes exactly `width` characters with `decimals` digits after the
// point (a negative count counts as 0), right-aligned, rounded in decimal. A
// number that does not fit, and a value that is not a number, give `width`
// asterisks and the result false. No allocation in the char* forms.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/value.h"

namespace rankfreq::runtime {

// Writes exactly `width` bytes to `out` (no terminator); returns whether the
// number fitted. `width` <= 0 writes nothing and returns false.
bool numberToText(const Value& number, int width, int decimals, char* out);
bool numberToText(std::int64_t whole, int width, int decimals, char* out);
bool numberToText(double floating, int width, int decimals, char* out);

// Convenience: the text (the flag is dropped; asterisks show a misfit).
std::string numberToText(const Value& number, int width, int decimals);

// The general text by which console output shows a value: a text is itself,
// a number takes its display width and decimals (DECIMALS when FIXED is on),
// a date follows DATEFORMAT, a logical is ".T."/".F.", nil is "NIL".
std::string generalText(const Value& value);

// Date text of a Julian day number in the given format ("mm/dd/yy" style:
// y, m, d letters, anything else copied). The empty date gives blanks.
std::string dateToText(std::int32_t julianDay, std::string_view format);

}  // namespace rankfreq::runtime
