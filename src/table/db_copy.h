// internal::DBCOPY: copies a scope of the current work area into a new table.
// "Called from" lines name it __DBCOPY (C++ reserves names with a double
// underscore).
#pragma once

#include <vector>

#include "runtime/block.h"
#include "runtime/value.h"

namespace rankfreq::table {

// Creates `fileName` (default extension .dbf) with the structure of the
// current table, or of the fields named in `fieldList` (entries may carry
// FIELD->, _FIELD-> or the source's alias-> prefixes; unknown names are left
// out), in the lowest empty area without an alias, copies each record of the
// scope into it and closes it; the source area is current again afterwards.
// Whole records are copied byte for byte (deletion flag included) when the
// destination takes every field in order and the record layouts agree; else
// field by field, a failed transfer marking the destination record deleted.
// Returns true when everything succeeded.
namespace internal {
bool DBCOPY(const runtime::Value& fileName, const std::vector<runtime::Value>& fieldList = {},
            const runtime::Block& forCondition = {}, const runtime::Block& whileCondition = {},
            const runtime::Value& next = {}, const runtime::Value& record = {}, const runtime::Value& rest = {},
            const runtime::Value& driver = {}, const runtime::Value& connection = {},
            const runtime::Value& codePage = {}, const runtime::Value& delimiter = {});
}  // namespace internal

}  // namespace rankfreq::table
