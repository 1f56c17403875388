// Conversion between the stored bytes of a field and Values.
//
// Pure functions over one field's bytes; the work area decides when they run
// and raises the errors. No allocation for numbers, logicals and dates; a
// character read reuses the capacity of the Value it overwrites.
//
// Stored form of each field type (binary integers little-endian):
//   TYPE     LENGTH      STORED BYTES                                     BLANK
//   C        1..65535    the text, cut or padded with spaces              spaces
//   N        1..255      decimal text right-aligned, `decimals` digits    spaces
//                        after '.'; all '*' when the number does not fit
//   F        1..255      as N; an exponent (E/e) is also read             spaces
//   L        1           'T'/'t'/'Y'/'y' read as true, anything else      space
//                        false; written 'T' or 'F'
//   D        8           YYYYMMDD digits; spaces or no real date read     spaces
//                        as the empty date
//   D        3 or 4      day number, 3 or 4 bytes                         zeros
//   I 2 4 Y  1,2,3,4,8   signed two's complement, the value times         zeros
//                        10^decimals (Y is created as I, 8 bytes, 4 dec.)
//   B 8      8           IEEE-754 double, its bit pattern as 8 bytes      zeros
//   +        4           next automatic value, unsigned                   zeros
//   ^        8           row-version counter, unsigned                    zeros
//   @ = T    8           day number (4) + milliseconds of the day (4);    zeros
//                        read as the day
//   T        4           milliseconds of the day; read as day 0           zeros
//   M P W G  10 or 4     memo block number: 10 digits as text, or 4       spaces (10)
//                        bytes; 0 means no memo                           zeros (4)
//   0        any         the hidden null-flags column, not a field        0xFF bytes
#pragma once

#include <cstdint>

#include "runtime/value.h"
#include "table/dbf_format.h"

namespace rankfreq::table {

// Parses the text of an N field: leading blanks (space, tab, CR, LF)
// skipped, optional sign, digits, one '.' starting the fraction; the first
// other character ends the number. All blanks read as 0. `allowExponent`
// also takes an E/e exponent (F fields).
struct StoredNumber {
  bool isFloating = false;
  int64_t whole = 0;
  double floating = 0.0;
};
StoredNumber parseStoredNumber(const char* text, size_t length, bool allowExponent);

// Converts a stored field into a Value. False for a type that cannot be read
// here (memo kinds and unsupported types): the caller decides.
bool readFieldValue(const Field& field, const uint8_t* bytes, runtime::Value& out);

enum class StoreResult { Stored, TypeMismatch, TooWide };
// Stores `value` into the field's bytes. A number too wide for an N/F field
// leaves asterisks in the field and answers TooWide; a mismatched kind leaves
// the field unchanged.
StoreResult storeFieldValue(const Field& field, const runtime::Value& value, uint8_t* bytes);

// The blank form of a field (spaces for C, N, F, L, 8-byte D and 10-byte
// memo references; zero bytes for binary forms; all ones for null flags).
void blankField(const Field& field, uint8_t* bytes);

// The width a stored integer of `length` bytes reports.
int integerFieldWidth(int length);

}  // namespace rankfreq::table
