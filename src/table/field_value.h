// Conversion between the stored bytes of a field and Values.
//
// Pure functions over one field's bytes; the work area decides when they run
// and raises the errors. No allocation for numbers, logicals and dates; a
// character read reuses the capacity of the Value it overwrites.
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
