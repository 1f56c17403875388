// Program-level table commands. Each works on the current work area of
// workAreas(), pushes a procedure frame with its own name at line 0 (so an
// error it raises lists "Called from NAME(0)"), and raises DBCMD 35
// "Workarea not in use" (2001) when it needs a table and the area is empty.
//
// EOF is a macro of the C library, so that command is spelled EOF_.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/block.h"
#include "runtime/value.h"
#include "table/work_area.h"

namespace rankfreq::table {

// Selection and opening
void DBSELECTAREA(const Value& area);
bool DBUSEAREA(const Value& newArea, const Value& driver, const Value& fileName, const Value& alias = Value(),
               const Value& shared = Value(), const Value& readOnly = Value(), const Value& codePage = Value(),
               const Value& connection = Value());
// SELECT(): current area number; SELECT(alias): the area holding it, else 0.
int SELECT();
int SELECT(const Value& alias);
bool USED();
void DBCLOSEAREA();
void DBCLOSEALL();

// Filter: an empty block (no fn) clears it.
void DBSETFILTER(const Block& block, const Value& text = Value());
void DBCLEARFILTER();

// Movement
void DBGOTOP();
void DBGOBOTTOM();
void DBGOTO(const Value& recordNumber);
void DBSKIP(const Value& count = Value());
bool DBAPPEND(const Value& unlockAll = Value());
void DBCOMMIT();
void DBDELETE();
void DBRECALL();

// Queries (empty area: EOF_/BOF true, numbers 0, flags false)
bool EOF_();
bool BOF();
bool FOUND();
bool DELETED();
int64_t RECNO();
int64_t LASTREC();
int64_t RECCOUNT();

// Fields of the current area
// FIELDPOS: 1-based position of the named field, 0 when there is none.
int FIELDPOS(std::string_view name);
// Reads the field when the current area has it; false (nothing raised) when
// the area is empty or has no such field, so a bare name can fall back to a
// variable.
bool fieldGetIfPresent(std::string_view name, Value& out);
// The explicit field form: a missing field raises BASE 14 "Variable does not
// exist" (1003) with retry; on default the result is nil.
Value FIELDGET(std::string_view name);
// Field assignment by name: a missing field raises BASE 14 (1003, retry);
// a write the driver rejected and the handler did not default is followed by
// the same error. Returns whether the value was stored.
bool FIELDPUT(std::string_view name, const Value& value);
// Positional forms (position 1..field count).
Value FIELDGET(int position);
bool FIELDPUT(int position, const Value& value);

// Creation
bool DBCREATE(const Value& fileName, const Structure& structure, const Value& driver = Value(),
              const Value& keepOpen = Value(), const Value& alias = Value(), const Value& delimiter = Value(),
              const Value& codePage = Value(), const Value& connection = Value());
namespace internal {
// Creates a table from a structure table (`sourceFileName`) or, without a
// source, an empty structure table; true when the current area holds a table.
// "Called from" lines name it __DBCREATE (C++ reserves names with a double
// underscore).
bool DBCREATE(const Value& fileName, const Value& sourceFileName = Value(), const Value& driver = Value(),
              const Value& newArea = Value(), const Value& alias = Value(), const Value& codePage = Value(),
              const Value& connection = Value());
}  // namespace internal
// The rows of a structure table: FIELD_NAME C 10, FIELD_TYPE C 1,
// FIELD_LEN N 3, FIELD_DEC N 3.
Structure structureTableRows();
// The structure of the current area's table as rows (name, type, length,
// decimals; a C field reports its full length). Empty when no table.
Structure DBSTRUCT();

// Files
int FERASE(const Value& fileName);
int FERROR();

}  // namespace rankfreq::table
